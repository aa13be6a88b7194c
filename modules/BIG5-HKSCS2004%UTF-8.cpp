// BIG5-HKSCS2004 to UTF-8, the whole 2004 edition, the four codes of a
// letter and a combining mark as two code points each.
#include "encodings/UTF-8.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK_EDITION_TO(utf8_desc)
