// BIG5-HKSCS2001 to UTF-8, the 2001 edition: the 2004
// edition less the 123 codes it added, to standard code points, the four
// codes of a letter and a combining mark as two code points each.
#include "encodings/UTF-8.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK2001_TO(utf8_desc)
