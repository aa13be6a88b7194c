// The whole-edition encoding table and its page-table lookup, built at
// compile time from the designed table and what the edition adds to it.
#include <stddef.h>

#include "encodings/BIG5-HKSCS2004_edition_data.h"

namespace {

constexpr big5hk_layer LAYERS[] = {{BIG5HK_ADDED_2004, BIG5HK_ADDED_2004_LEN}};
constexpr big5hk_slots SLOTS = big5hk_decode_slots(LAYERS, 1);

// The list under its exported name: a record that holds just the array, so
// that a constant expression can build it; its bytes are the array's.
using encode_list = big5hk_encode_list<BIG5HK_EDITION_TAB_LEN>;
static_assert(sizeof(encode_list) == sizeof big5hk_edition_tab);

} // namespace

extern "C++" ICV_EXPORT constexpr encode_list BIG5HK_EDITION_LIST __asm__("big5hk_edition_tab") =
    big5hk_build_encode<BIG5HK_EDITION_TAB_LEN>(SLOTS);

namespace {

// The designed table entry for entry, every code point decoding gives, each
// added one to a code that decodes to it, and nothing else.
static_assert(big5hk_encode_list_matches(BIG5HK_EDITION_LIST, SLOTS));
static_assert(big5hk_pages_needed(BIG5HK_EDITION_LIST.entry, BIG5HK_EDITION_TAB_LEN)
                  <= BIG5HK_EDITION_PAGE_CAPACITY,
              "raise BIG5HK_EDITION_PAGE_CAPACITY");

constexpr big5hk_edition_pages build_pages()
{
    big5hk_edition_pages t{};
    t.pages = big5hk_build_pages<BIG5HK_EDITION_PAGE_CAPACITY>(BIG5HK_EDITION_LIST.entry,
                                                               BIG5HK_EDITION_TAB_LEN);
    unsigned k = 0;
    for (const ucs4_big5hk_entry &e : BIG5HK_EDITION_LIST.entry)
        if (e.ucs4 >= COMPOSITE_INC_MIN && k < BIG5HK_COMPOSE_TAB_LEN)
            t.composite[k++] = e.ucs4;
    return t;
}

} // namespace

extern "C++" constexpr big5hk_edition_pages BIG5HK_EDITION_PAGES = build_pages();

namespace {

// Every entry is found under its code point, composite codes included, and
// nothing else is: the pages hold only the entries below the limit, and
// above it only the composite codes of the table give a code.
constexpr bool pages_match_table()
{
    size_t composites = 0;
    for (const ucs4_big5hk_entry &e : BIG5HK_EDITION_LIST.entry) {
        if (big5hk_edition_code_of(e.ucs4) != e.big5)
            return false;
        composites += e.ucs4 >= BIG5HK_CODE_LIMIT;
    }
    return composites == BIG5HK_COMPOSE_TAB_LEN
           && big5hk_pages_match(BIG5HK_EDITION_PAGES.pages, BIG5HK_EDITION_LIST.entry,
                                 BIG5HK_EDITION_TAB_LEN)
           && big5hk_edition_code_of(0xFFFFFFFFu) == 0
           && big5hk_edition_code_of(COMPOSITE_INC_MIN) == 0
           && big5hk_edition_code_of(BIG5HK_COMPOSITE(0x8866)) == 0;
}
static_assert(pages_match_table());

} // namespace
