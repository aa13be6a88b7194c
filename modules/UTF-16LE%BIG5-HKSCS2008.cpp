// UTF-16LE to BIG5-HKSCS2008, the 2008 edition: everything the whole 2004
// edition encodes, to the same bytes, and the 68 additions; the four
// letter-and-mark sequences read as one code each.
#include "encodings/UTF-16.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK2008_FROM(utf16le_desc)
