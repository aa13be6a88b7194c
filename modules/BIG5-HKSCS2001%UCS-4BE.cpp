// BIG5-HKSCS2001 to UCS-4BE, the 2001 edition: the 2004
// edition less the 123 codes it added, to standard code points, the four
// codes of a letter and a combining mark as two code points each.
#include "encodings/UCS-4.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK2001_TO(ucs4be_desc)
