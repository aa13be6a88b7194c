// BIG5-HKSCS2004 to UCS-4BE, the whole 2004 edition, the four codes of a
// letter and a combining mark as two code points each.
#include "encodings/UCS-4.h"
#include "modules/BIG5-HKSCS2004%UCS-4BE_run.h"
#include "modules/big5hk_edition_pairs.h"

constexpr icv_pair PAIR = BIG5HK_EDITION_TO(ucs4be_desc, icv_only_run<big5hk_ucs4be_run>);

ICV_PAIR_MODULE(PAIR)
