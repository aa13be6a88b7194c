// BIG5-HKSCS2004 to UTF-16BE, the whole 2004 edition, the four codes of a
// letter and a combining mark as two code points each.
#include "encodings/UTF-16.h"
#include "modules/big5hk_edition_pairs.h"

BIG5HK_EDITION_TO(utf16be_desc)
