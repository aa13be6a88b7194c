// The one-level encoding table of the whole edition
// (BIG5-HKSCS2004_edition_words.h), from the encoding list every edition
// view is built from.
#include <stddef.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_words.h"

namespace {

constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2004);
constexpr big5hk_encode_list<BIG5HK_EDITION_TAB_LEN> LIST =
    big5hk_build_encode<BIG5HK_EDITION_TAB_LEN>(SLOTS);

constexpr big5hk_edition_words build_words()
{
    big5hk_edition_words w{};
    for (const ucs4_big5hk_entry &e : LIST.entry)
        if (e.ucs4 < BIG5HK_CODE_LIMIT)
            w.code[e.ucs4] = (uint16_t)e.big5;
    return w;
}

} // namespace

extern "C++" constexpr big5hk_edition_words BIG5HK_EDITION_WORDS = build_words();

namespace {

// Every entry below the limit under its code point, nothing else; the list
// is the edition's (the same proof as the exported table's).
constexpr bool words_match_list()
{
    size_t below = 0, filled = 0;
    for (const ucs4_big5hk_entry &e : LIST.entry) {
        if (e.ucs4 >= BIG5HK_CODE_LIMIT)
            continue;
        below++;
        if (BIG5HK_EDITION_WORDS.code[e.ucs4] != e.big5 || e.big5 == 0)
            return false;
    }
    for (unsigned c = 0; c < BIG5HK_CODE_LIMIT + 2u; c++)
        filled += BIG5HK_EDITION_WORDS.code[c] != 0;
    return filled == below && BIG5HK_EDITION_WORDS.code[BIG5HK_CODE_LIMIT] == 0
           && BIG5HK_EDITION_WORDS.code[BIG5HK_CODE_LIMIT + 1] == 0;
}
static_assert(big5hk_encode_list_matches(LIST, SLOTS));
static_assert(words_match_list());

} // namespace
