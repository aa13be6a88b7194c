// BIG5-HKSCS2004 to UTF-16 as the C library writes it (the mark FF FE, then
// little-endian), the whole 2004 edition, the four codes of a letter and a
// combining mark as two code points each.
#include "encodings/UTF-16.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK_EDITION_TO(utf16_desc)
