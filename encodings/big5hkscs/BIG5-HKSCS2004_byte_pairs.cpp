// The pair table of the decoding run converters (BIG5-HKSCS2004_byte_pairs.h),
// built at compile time from what every code of the edition decodes to (the
// view the decoding table is built from) and proved against it.
#include "encodings/big5hkscs/BIG5-HKSCS2004_run_tables.h"

namespace {
constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2004);
} // namespace

extern "C++" constexpr big5hk_pair_table BIG5HK_PAIRS = big5hk_build_pairs(SLOTS);

static_assert(big5hk_pairs_match(BIG5HK_PAIRS, SLOTS));
static_assert(big5hk_decoded_codes(SLOTS) == BIG5HK_DECODE_TAB_LEN);
static_assert(BIG5HK_PAIRS.cp[0xA440] == 0x4E00);
