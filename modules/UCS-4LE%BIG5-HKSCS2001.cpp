// UCS-4LE to BIG5-HKSCS2001, the 2001 edition: everything the whole 2004
// edition encodes but the code points of the 123 codes it added, to the same
// bytes; those have no counterpart. The four letter-and-mark sequences read
// as one code each.
#include "encodings/UCS-4.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK2001_FROM(ucs4le_desc)
