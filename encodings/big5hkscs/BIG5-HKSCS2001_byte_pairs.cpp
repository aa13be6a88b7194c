// The pair table of the 2001 edition's decoding run converters
// (BIG5-HKSCS2004_byte_pairs.h): the 2004 edition's less the codes the 2001
// edition lacks, built at compile time from its view and proved against it.
#include "encodings/big5hkscs/BIG5-HKSCS2004_run_tables.h"

namespace {
constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2001);
} // namespace

extern "C++" constexpr big5hk_pair_table BIG5HK2001_PAIRS = big5hk_build_pairs(SLOTS);

static_assert(big5hk_pairs_match(BIG5HK2001_PAIRS, SLOTS));
static_assert(BIG5HK2001_PAIRS.cp[0xA440] == 0x4E00);
