// BIG5-HKSCS2008 reading side: its decoding table and dense index, built at
// compile time from the 2004 edition and what the 2008 edition adds, and
// the reader of the 2004 edition's byte rules over them.
#include "encodings/big5hkscs/BIG5-HKSCS2008.h"

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_codec.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"

namespace {

constexpr big5hk_slots SLOTS_2004 = big5hk_slots_of(BIG5HK_LAYERS_2004);
constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2008);

// The additions are the codes 877A-87DF, all of them, each new to the 2004
// edition, to a code point the 2004 edition does not encode (neither the
// designed table nor the 2004 additions have it); every code of the 2004
// edition decodes as there.
constexpr bool additions_are_new()
{
    if (!big5hk_layers_well_formed(BIG5HK_LAYERS_2008, 2) || BIG5HK_ADDED_2008[0].big5 != 0x877A
        || BIG5HK_ADDED_2008[BIG5HK_ADDED_2008_LEN - 1].big5 != 0x87DF
        || big5hk_slot(0x87DF) - big5hk_slot(0x877A) + 1 != BIG5HK_ADDED_2008_LEN)
        return false;
    for (const big5hk_ucs4_entry &e : BIG5HK_ADDED_2008) {
        if (SLOTS_2004.value[big5hk_slot(e.big5)] != 0 || e.ucs4 >= COMPOSITE_INC_MIN)
            return false;
        if (big5hk_designed_has(e.ucs4))
            return false;
        for (const big5hk_ucs4_entry &a : BIG5HK_ADDED_2004)
            if (a.ucs4 == e.ucs4)
                return false;
    }
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++)
        if (SLOTS_2004.value[k] != 0 && SLOTS.value[k] != SLOTS_2004.value[k])
            return false;
    return true;
}
static_assert(additions_are_new());
static_assert(big5hk_decoded_codes(SLOTS)
              == BIG5HK_DECODE_TAB_LEN + BIG5HK_ADDED_2008_LEN); // the 2004 edition's and the 68
static_assert(big5hk_decoded_codes(SLOTS) == BIG5HK2008_DECODE_TAB_LEN);
static_assert(big5hk_wide_values(SLOTS) == BIG5HK2008_WIDE_ENTRIES);

// The list under its exported name: a record that holds just the array, so
// that a constant expression can build it; its bytes are the array's.
using decode_list = big5hk_decode_list<BIG5HK2008_DECODE_TAB_LEN>;
static_assert(sizeof(decode_list) == sizeof big5hk2008_decode_tab);

} // namespace

extern "C++" ICV_EXPORT constexpr decode_list BIG5HK2008_DECODE_LIST __asm__(
    "big5hk2008_decode_tab") = big5hk_build_decode<BIG5HK2008_DECODE_TAB_LEN>(SLOTS);
extern "C++" constexpr big5hk_dense_table<BIG5HK2008_WIDE_ENTRIES> BIG5HK2008_DECODE_DENSE =
    big5hk_build_dense<BIG5HK2008_WIDE_ENTRIES>(SLOTS);

namespace {

static_assert(big5hk_decode_list_matches(BIG5HK2008_DECODE_LIST, SLOTS));
static_assert(big5hk_dense_matches(BIG5HK2008_DECODE_DENSE, SLOTS));

} // namespace

extern "C" constexpr encoding_desc big5hk2008_read_desc =
    big5hk_edition_reader<BIG5HK2008_WIDE_ENTRIES, BIG5HK2008_DECODE_DENSE>();
