// The one-level table of the run converters (BIG5-HKSCS2004_pages.h), in a
// unit of its own: only a build with the run converters links it.
#include <stddef.h>
#include <stdint.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"

namespace {

constexpr unsigned MSB = 0x80;

constexpr uint16_t word_of_entry(const ucs4_big5hk_entry &e)
{
    return (uint16_t)((e.big5 >> 8) | (e.big5 & 0xFF) << 8);
}

constexpr big5hk_word_table build_word_table()
{
    big5hk_word_table t{};
    t.word[0] = BIG5HK_WORD_NUL;
    for (unsigned c = 1; c < MSB; c++)
        t.word[c] = (uint16_t)c;
    for (size_t i = 0; i < UNICODE_BIG5HK_TAB_LEN; i++)
        t.word[BIG5HK_DESIGNED[i].ucs4] = word_of_entry(BIG5HK_DESIGNED[i]);
    return t;
}

} // namespace

extern "C++" constexpr big5hk_word_table BIG5HK_WORDS = build_word_table();

namespace {

// Every entry's word is under its code point and every ASCII character's is
// its own; together with the number of words that are not none, which is
// exactly theirs, no other code point has one. Counted in slices, each its
// own constant evaluation, to stay within every compiler's limit.
constexpr bool words_match_table()
{
    for (size_t i = 0; i < UNICODE_BIG5HK_TAB_LEN; i++)
        if (BIG5HK_WORDS.word[BIG5HK_DESIGNED[i].ucs4] != word_of_entry(BIG5HK_DESIGNED[i])
            || (BIG5HK_WORDS.word[BIG5HK_DESIGNED[i].ucs4] & MSB) == 0)
            return false;
    for (unsigned c = 0; c < MSB; c++)
        if (BIG5HK_WORDS.word[c] != (c == 0 ? BIG5HK_WORD_NUL : c))
            return false;
    return (BIG5HK_WORD_NUL & MSB) == 0 && BIG5HK_WORDS.word[BIG5HK_CODE_LIMIT] == 0
           && BIG5HK_WORDS.word[BIG5HK_CODE_LIMIT + 1] == 0;
}
static_assert(words_match_table());

constexpr size_t words_in(unsigned slice)
{
    constexpr unsigned SLICE = (BIG5HK_WORD_COUNT + 7) / 8;
    size_t n = 0;
    for (unsigned c = slice * SLICE; c < (slice + 1) * SLICE && c < BIG5HK_WORD_COUNT; c++)
        n += BIG5HK_WORDS.word[c] != 0;
    return n;
}
constexpr size_t WORDS_0 = words_in(0), WORDS_1 = words_in(1), WORDS_2 = words_in(2),
                 WORDS_3 = words_in(3), WORDS_4 = words_in(4), WORDS_5 = words_in(5),
                 WORDS_6 = words_in(6), WORDS_7 = words_in(7);
static_assert(WORDS_0 + WORDS_1 + WORDS_2 + WORDS_3 + WORDS_4 + WORDS_5 + WORDS_6 + WORDS_7
                  == MSB + UNICODE_BIG5HK_TAB_LEN,
              "the one-level table holds a word of a code point without an entry");

} // namespace
