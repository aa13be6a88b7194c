// BIG5-HKSCS2004 to UCS-4BE, the whole 2004 edition, the four codes of a
// letter and a combining mark as two code points each.
#include "encodings/UCS-4.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK_EDITION_TO(ucs4be_desc)
