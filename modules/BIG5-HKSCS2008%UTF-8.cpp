// BIG5-HKSCS2008 to UTF-8, the 2008 edition: the 2004
// edition and the 68 codes 877A-87DF, the four codes of a letter and a
// combining mark as two code points each.
#include "encodings/UTF-8.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK2008_TO(utf8_desc)
