// The decoding table of the whole 2004 edition and its dense index, built
// at compile time from the designed table read backwards and what the
// edition adds over it.
#include <stddef.h>
#include <stdint.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"

namespace {

constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2004);

static_assert(big5hk_layers_well_formed(BIG5HK_LAYERS_2004, 1),
              "BIG5HK_ADDED_2004 must be strictly ascending and valid");
static_assert(big5hk_decoded_codes(SLOTS) == BIG5HK_DECODE_TAB_LEN);
static_assert(big5hk_wide_values(SLOTS) == BIG5HK_WIDE_ENTRIES);

// The list under its exported name: a record that holds just the array, so
// that a constant expression can build it; its bytes are the array's.
using decode_list = big5hk_decode_list<BIG5HK_DECODE_TAB_LEN>;
static_assert(sizeof(decode_list) == sizeof big5hk_decode_tab);

} // namespace

extern "C++" ICV_EXPORT constexpr decode_list BIG5HK_DECODE_LIST __asm__("big5hk_decode_tab") =
    big5hk_build_decode<BIG5HK_DECODE_TAB_LEN>(SLOTS);
extern "C++" constexpr big5hk_dense_table<BIG5HK_WIDE_ENTRIES> BIG5HK_DECODE_DENSE =
    big5hk_build_dense<BIG5HK_WIDE_ENTRIES>(SLOTS);

namespace {

// Every code with a code point is listed once, in code order, and found
// under its slot; each composite code is one of the four sequences.
static_assert(big5hk_decode_list_matches(BIG5HK_DECODE_LIST, SLOTS));
static_assert(big5hk_dense_matches(BIG5HK_DECODE_DENSE, SLOTS));
// The 2004 additions begin the table (row 87); the last code is FEFE.
static_assert(BIG5HK_DECODE_LIST.entry[0].big5 == 0x8740
              && BIG5HK_DECODE_LIST.entry[BIG5HK_DECODE_TAB_LEN - 1].big5 == 0xFEFE);

constexpr size_t composites()
{
    size_t n = 0;
    for (const big5hk_ucs4_entry &e : BIG5HK_DECODE_LIST.entry)
        n += e.ucs4 >= COMPOSITE_INC_MIN;
    return n;
}
static_assert(composites() == BIG5HK_COMPOSE_TAB_LEN);

// No code decodes to a private-use code point: the designed table's 35 are
// all replaced by their standard code points.
constexpr bool no_private_use()
{
    for (const big5hk_ucs4_entry &e : BIG5HK_DECODE_LIST.entry)
        if (e.ucs4 >= 0xE000 && e.ucs4 <= 0xF8FF)
            return false;
    return true;
}
static_assert(no_private_use());

} // namespace
