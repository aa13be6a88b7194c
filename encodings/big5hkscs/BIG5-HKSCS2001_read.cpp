// BIG5-HKSCS2001 reading side: its decoding table and dense index, built at
// compile time from the 2004 edition less the codes the 2001 edition lacks,
// and the reader of the 2004 edition's byte rules over them.
#include "encodings/big5hkscs/BIG5-HKSCS2001.h"

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_codec.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"

namespace {

constexpr big5hk_slots SLOTS_2004 = big5hk_slots_of(BIG5HK_LAYERS_2004);
constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2001);

// The designed table read backwards: nonzero where it has an entry.
constexpr big5hk_slots DESIGNED_SLOTS = big5hk_decode_slots(nullptr, 0);

// The lacked codes ascend, lie in rows 87, 8C and 8D, and are codes of the
// 2004 edition's list that the designed table has no entry for, decoding
// there to a single code point the designed table does not encode; every
// other code decodes as in the 2004 edition. (That no other code gives such
// a code point, so that the 2001 edition encodes none of them, the writing
// side proves by its length.)
constexpr bool lacked_codes_are_2004_additions()
{
    if (!big5hk_layers_well_formed(BIG5HK_LAYERS_2001, 1))
        return false;
    for (size_t i = 0; i < BIG5HK_LACKS_2001_LEN; i++) {
        const unsigned c = BIG5HK_LACKS_2001[i], row = c >> 8;
        if ((i > 0 && BIG5HK_LACKS_2001[i - 1] >= c) || (row != 0x87 && row != 0x8C && row != 0x8D))
            return false;
        const unsigned cp = SLOTS_2004.value[big5hk_slot(c)];
        if (cp == 0 || cp >= COMPOSITE_INC_MIN || big5hk_designed_has(cp)
            || DESIGNED_SLOTS.value[big5hk_slot(c)] != 0)
            return false;
    }
    size_t next = 0; // the lacked codes ascend, as the slots do
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++) {
        const bool lacked =
            next < BIG5HK_LACKS_2001_LEN && big5hk_slot(BIG5HK_LACKS_2001[next]) == k;
        next += lacked;
        if (SLOTS.value[k] != (lacked ? 0 : SLOTS_2004.value[k]))
            return false;
    }
    return next == BIG5HK_LACKS_2001_LEN;
}
static_assert(lacked_codes_are_2004_additions());
static_assert(big5hk_decoded_codes(SLOTS) == BIG5HK_DECODE_TAB_LEN - BIG5HK_LACKS_2001_LEN);
static_assert(big5hk_decoded_codes(SLOTS) == BIG5HK2001_DECODE_TAB_LEN);
static_assert(big5hk_wide_values(SLOTS) == BIG5HK2001_WIDE_ENTRIES);

// The list under its exported name: a record that holds just the array, so
// that a constant expression can build it; its bytes are the array's.
using decode_list = big5hk_decode_list<BIG5HK2001_DECODE_TAB_LEN>;
static_assert(sizeof(decode_list) == sizeof big5hk2001_decode_tab);

} // namespace

extern "C++" ICV_EXPORT constexpr decode_list BIG5HK2001_DECODE_LIST __asm__(
    "big5hk2001_decode_tab") = big5hk_build_decode<BIG5HK2001_DECODE_TAB_LEN>(SLOTS);
extern "C++" constexpr big5hk_dense_table<BIG5HK2001_WIDE_ENTRIES> BIG5HK2001_DECODE_DENSE =
    big5hk_build_dense<BIG5HK2001_WIDE_ENTRIES>(SLOTS);

namespace {

static_assert(big5hk_decode_list_matches(BIG5HK2001_DECODE_LIST, SLOTS));
static_assert(big5hk_dense_matches(BIG5HK2001_DECODE_DENSE, SLOTS));

} // namespace

extern "C" constexpr encoding_desc big5hk2001_read_desc =
    big5hk_edition_reader<BIG5HK2001_WIDE_ENTRIES, BIG5HK2001_DECODE_DENSE>();
