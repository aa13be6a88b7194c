// UTF-16LE to BIG5-HKSCS2004, the whole 2004 edition with the four
// letter-and-mark sequences read as one code each, as from UTF-8.
#include "encodings/UTF-16.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK_EDITION_FROM(utf16le_desc)
