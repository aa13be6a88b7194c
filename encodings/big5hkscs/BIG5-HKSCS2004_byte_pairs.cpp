// The pair table of the decoding run converters (BIG5-HKSCS2004_byte_pairs.h),
// built at compile time from what every code of the edition decodes to (the
// view the decoding table is built from) and proved against it.
#include <stddef.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_byte_pairs.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"

namespace {

constexpr big5hk_layer LAYERS[] = {{BIG5HK_ADDED_2004, BIG5HK_ADDED_2004_LEN}};
constexpr big5hk_slots SLOTS = big5hk_decode_slots(LAYERS, 1);

constexpr big5hk_pair_table build_pairs()
{
    big5hk_pair_table t{};
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++)
        if (SLOTS.value[k] < COMPOSITE_INC_MIN)
            t.cp[big5hk_code_at(k)] = SLOTS.value[k];
    return t;
}

} // namespace

extern "C++" constexpr big5hk_pair_table BIG5HK_PAIRS = build_pairs();

namespace {

// Every code of one code point is found under its pair, with that code
// point; the composite codes, the unassigned codes and every pair that is
// no code (no lead byte, no trail byte) are 0; no code point is ASCII
// (which the run converters take for a one-byte character).
constexpr bool pairs_match_decoding()
{
    size_t filled = 0, decoded = 0, composite = 0;
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++) {
        const unsigned v = SLOTS.value[k], cp = BIG5HK_PAIRS.cp[big5hk_code_at(k)];
        if (v >= COMPOSITE_INC_MIN) {
            composite++;
            if (cp != 0)
                return false;
        } else if (cp != v || (v != 0 && v < 0x80)) {
            return false;
        }
        decoded += v != 0 && v < COMPOSITE_INC_MIN;
    }
    for (size_t k = 0; k < 0x10000; k++)
        filled += BIG5HK_PAIRS.cp[k] != 0;
    return composite == BIG5HK_COMPOSE_TAB_LEN && decoded == filled
           && decoded == BIG5HK_DECODE_TAB_LEN - BIG5HK_COMPOSE_TAB_LEN;
}
static_assert(pairs_match_decoding());
static_assert(BIG5HK_PAIRS.cp[0xA440] == 0x4E00);

} // namespace
