// The whole-edition encoding table and its page-table lookup.
#include <stddef.h>

#include "encodings/BIG5-HKSCS2004_edition.h"

extern "C" constexpr ucs4_big5hk_entry big5hk_edition_tab[BIG5HK_EDITION_TAB_LEN] = {
#include "encodings/BIG5-HKSCS2004_edition_table.inc"
};

namespace {

// Code points ascend strictly from U+0080 up, each below the page table's
// limit or one of the composite codes, and every Big5 code is a well-formed
// two-byte code.
constexpr bool edition_table_is_well_formed()
{
    unsigned composites = 0;
    for (size_t i = 0; i < BIG5HK_EDITION_TAB_LEN; i++) {
        const ucs4_big5hk_entry &e = big5hk_edition_tab[i];
        if (e.ucs4 < 0x80 || (i > 0 && big5hk_edition_tab[i - 1].ucs4 >= e.ucs4))
            return false;
        const unsigned lead = e.big5 >> 8;
        if (e.big5 > 0xFFFF || lead < 0x81 || lead > 0xFE || big5hk_trail_index(e.big5 & 0xFF) < 0)
            return false;
        if (e.ucs4 >= COMPOSITE_INC_MIN) {
            if (e.ucs4 != BIG5HK_COMPOSITE(e.big5))
                return false;
            composites++;
        } else if (e.ucs4 >= BIG5HK_EDITION_CODE_LIMIT) {
            return false;
        }
    }
    return composites == BIG5HK_COMPOSE_TAB_LEN;
}
static_assert(sizeof big5hk_edition_tab / sizeof big5hk_edition_tab[0] == 18426);
static_assert(edition_table_is_well_formed(),
              "big5hk_edition_tab must be strictly ascending and valid");

constexpr big5hk_edition_pages build_pages()
{
    big5hk_edition_pages t{};
    unsigned used = 0;
    for (size_t i = 0; i < BIG5HK_EDITION_TAB_LEN; i++) {
        const unsigned c = big5hk_edition_tab[i].ucs4;
        if (c >= BIG5HK_EDITION_CODE_LIMIT)
            continue; // composite codes: looked up by their low half
        const unsigned p = c >> BIG5HK_EDITION_PAGE_BITS;
        if (t.page[p] == 0)
            t.page[p] = (uint16_t)++used;
        t.code[((unsigned)t.page[p] << BIG5HK_EDITION_PAGE_BITS) | (c & BIG5HK_EDITION_PAGE_MASK)] =
            (uint16_t)big5hk_edition_tab[i].big5;
    }
    return t;
}

constexpr size_t pages_in_use()
{
    bool seen[BIG5HK_EDITION_CODE_LIMIT >> BIG5HK_EDITION_PAGE_BITS] = {};
    size_t n = 0;
    for (size_t i = 0; i < BIG5HK_EDITION_TAB_LEN; i++) {
        const unsigned c = big5hk_edition_tab[i].ucs4;
        if (c >= BIG5HK_EDITION_CODE_LIMIT)
            continue;
        n += !seen[c >> BIG5HK_EDITION_PAGE_BITS];
        seen[c >> BIG5HK_EDITION_PAGE_BITS] = true;
    }
    return n;
}
static_assert(pages_in_use() < BIG5HK_EDITION_PAGE_CAPACITY, "raise BIG5HK_EDITION_PAGE_CAPACITY");

} // namespace

extern "C++" constexpr big5hk_edition_pages BIG5HK_EDITION_PAGES = build_pages();

namespace {

// Every entry is found under its code point (composite codes included), a
// page index stands for one page only, and the pages hold no other code.
constexpr bool pages_match_table()
{
    size_t below_limit = 0;
    for (size_t i = 0; i < BIG5HK_EDITION_TAB_LEN; i++) {
        if (big5hk_edition_code_of(big5hk_edition_tab[i].ucs4) != big5hk_edition_tab[i].big5)
            return false;
        below_limit += big5hk_edition_tab[i].ucs4 < BIG5HK_EDITION_CODE_LIMIT;
    }
    bool taken[BIG5HK_EDITION_PAGE_CAPACITY] = {};
    for (size_t p = 0; p < (BIG5HK_EDITION_CODE_LIMIT >> BIG5HK_EDITION_PAGE_BITS); p++) {
        const unsigned index = BIG5HK_EDITION_PAGES.page[p];
        if (index != 0 && taken[index])
            return false;
        taken[index] = true;
    }
    size_t codes = 0;
    for (size_t k = 0; k < (size_t{BIG5HK_EDITION_PAGE_CAPACITY} << BIG5HK_EDITION_PAGE_BITS); k++)
        codes += BIG5HK_EDITION_PAGES.code[k] != 0;
    return codes == below_limit && big5hk_edition_code_of(BIG5HK_EDITION_CODE_LIMIT) == 0
           && big5hk_edition_code_of(0xFFFFFFFFu) == 0
           && big5hk_edition_code_of(COMPOSITE_INC_MIN) == 0
           && big5hk_edition_code_of(BIG5HK_COMPOSITE(0x8866)) == 0;
}
static_assert(pages_match_table());

// The designed table is part of the edition table, entry for entry: text
// the designed module converts converts to the same bytes. (A compile-time
// copy; nothing of it reaches the object file.)
constexpr ucs4_big5hk_entry DESIGNED[UNICODE_BIG5HK_TAB_LEN] = {
#include "encodings/BIG5-HKSCS2004_table.inc"
};

constexpr bool contains_designed_table()
{
    for (size_t i = 0; i < UNICODE_BIG5HK_TAB_LEN; i++)
        if (big5hk_edition_code_of(DESIGNED[i].ucs4) != DESIGNED[i].big5)
            return false;
    return true;
}
static_assert(contains_designed_table());

} // namespace
