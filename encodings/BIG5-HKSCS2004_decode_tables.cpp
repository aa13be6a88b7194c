// The decoding table of the whole edition and its dense index.
#include <stddef.h>
#include <stdint.h>

#include "encodings/BIG5-HKSCS2004_edition.h"

extern "C" constexpr big5hk_ucs4_entry big5hk_decode_tab[BIG5HK_DECODE_TAB_LEN] = {
#include "encodings/BIG5-HKSCS2004_decode_table.inc"
};

namespace {

constexpr unsigned dense_slot(unsigned code)
{
    return ((code >> 8) - 0x81) * BIG5HK_TRAILS + (unsigned)big5hk_trail_index(code & 0xFF);
}

// What decoding relies on, proved at compile time: codes ascend strictly,
// each is a well-formed two-byte code (lead 0x81-0xFE, valid trail), and
// each has a code point in Unicode's range other than a surrogate or private
// use, or is one of the four composite codes.
constexpr bool decode_table_is_well_formed()
{
    unsigned composites = 0;
    for (size_t i = 0; i < BIG5HK_DECODE_TAB_LEN; i++) {
        const big5hk_ucs4_entry &e = big5hk_decode_tab[i];
        if (i > 0 && big5hk_decode_tab[i - 1].big5 >= e.big5)
            return false;
        const unsigned lead = e.big5 >> 8;
        if (e.big5 > 0xFFFF || lead < 0x81 || lead > 0xFE || big5hk_trail_index(e.big5 & 0xFF) < 0)
            return false;
        if (e.ucs4 >= COMPOSITE_INC_MIN) {
            if (e.ucs4 != BIG5HK_COMPOSITE(e.big5))
                return false;
            composites++;
        } else if (e.ucs4 < 0x80 || e.ucs4 > 0x10FFFF || (e.ucs4 >= 0xD800 && e.ucs4 <= 0xDFFF)
                   || (e.ucs4 >= 0xE000 && e.ucs4 <= 0xF8FF)) {
            return false;
        }
    }
    return composites == BIG5HK_COMPOSE_TAB_LEN;
}
static_assert(sizeof big5hk_decode_tab / sizeof big5hk_decode_tab[0] == 18402);
static_assert(decode_table_is_well_formed(),
              "big5hk_decode_tab must be strictly ascending and valid");
// The 2004 additions begin the table (row 87); the last code is FEFE.
static_assert(big5hk_decode_tab[0].big5 == 0x8740 && big5hk_decode_tab[18401].big5 == 0xFEFE);

constexpr big5hk_dense_table build_dense()
{
    big5hk_dense_table t{};
    unsigned wide = 0;
    for (size_t i = 0; i < BIG5HK_DECODE_TAB_LEN; i++) {
        const unsigned v = big5hk_decode_tab[i].ucs4;
        if (v <= 0xFFFF) {
            t.code[dense_slot(big5hk_decode_tab[i].big5)] = (uint16_t)v;
        } else {
            t.code[dense_slot(big5hk_decode_tab[i].big5)] = (uint16_t)(BIG5HK_WIDE_BASE + wide);
            t.wide[wide++] = v;
        }
    }
    return t;
}

constexpr size_t wide_entries()
{
    size_t n = 0;
    for (size_t i = 0; i < BIG5HK_DECODE_TAB_LEN; i++)
        n += big5hk_decode_tab[i].ucs4 > 0xFFFF;
    return n;
}
static_assert(wide_entries() == BIG5HK_WIDE_ENTRIES && BIG5HK_WIDE_ENTRIES <= BIG5HK_WIDE_CAPACITY);

} // namespace

extern "C++" constexpr big5hk_dense_table BIG5HK_DECODE_DENSE = build_dense();

namespace {

// Every entry is found under its code, and no other slot is filled.
constexpr bool dense_matches_table()
{
    for (size_t i = 0; i < BIG5HK_DECODE_TAB_LEN; i++) {
        const unsigned code = big5hk_decode_tab[i].big5;
        if (big5hk_decode_in(BIG5HK_DECODE_DENSE, code >> 8, code & 0xFF)
            != big5hk_decode_tab[i].ucs4)
            return false;
    }
    size_t filled = 0;
    for (size_t k = 0; k < BIG5HK_DENSE_SLOTS; k++)
        filled += BIG5HK_DECODE_DENSE.code[k] != 0;
    return filled == BIG5HK_DECODE_TAB_LEN;
}
static_assert(dense_matches_table());

} // namespace
