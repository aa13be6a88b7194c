// How the tables of the run converters are built from an edition's view and
// proved against it, at compile time: the byte pairs of the decoding
// kernels (BIG5-HKSCS2004_byte_pairs.h) and the word table of the encoding
// kernels (BIG5-HKSCS2004_edition_words.h). Each edition's units build
// theirs with these.
#ifndef ENCODINGS_BIG5HKSCS_BIG5_HKSCS2004_RUN_TABLES_H
#define ENCODINGS_BIG5HKSCS_BIG5_HKSCS2004_RUN_TABLES_H

#include <stddef.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_byte_pairs.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_words.h"

// The code point of every code of one code point under its byte pair.
constexpr big5hk_pair_table big5hk_build_pairs(const big5hk_slots &slots)
{
    big5hk_pair_table t{};
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++)
        if (slots.value[k] < COMPOSITE_INC_MIN)
            t.cp[big5hk_code_at(k)] = slots.value[k];
    return t;
}

// Every code of one code point is found under its pair, with that code
// point; the composite codes, the unassigned codes and every pair that is
// no code (no lead byte, no trail byte) are 0; no code point is ASCII
// (which the run converters take for a one-byte character); the four
// composite codes are there.
constexpr bool big5hk_pairs_match(const big5hk_pair_table &t, const big5hk_slots &slots)
{
    size_t filled = 0, decoded = 0, composite = 0;
    for (unsigned k = 0; k < BIG5HK_DENSE_SLOTS; k++) {
        const unsigned v = slots.value[k], cp = t.cp[big5hk_code_at(k)];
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
        filled += t.cp[k] != 0;
    return composite == BIG5HK_COMPOSE_TAB_LEN && decoded == filled;
}

// The first letters of the composition table's sequences, which the run
// converters leave to the engine's composition reader.
inline constexpr compose_entry BIG5HK_RUN_COMPOSE[] = {
#include "encodings/big5hkscs/BIG5-HKSCS2004_compose_table.inc"
};
static_assert(sizeof BIG5HK_RUN_COMPOSE / sizeof BIG5HK_RUN_COMPOSE[0] == BIG5HK_COMPOSE_TAB_LEN);
constexpr bool big5hk_begins_sequence(unsigned c)
{
    for (const compose_entry &e : BIG5HK_RUN_COMPOSE)
        if (e.seq[0] == c)
            return true;
    return false;
}

constexpr uint16_t big5hk_word_of_code(unsigned big5)
{
    return (uint16_t)((big5 >> 8) | (big5 & 0xFF) << 8);
}

// ASCII, NUL as BIG5HK_WORD_NUL, and every entry of an edition's encoding
// list below the limit but the sequences' first letters.
template <size_t N>
constexpr big5hk_word_table big5hk_build_run_words(const big5hk_encode_list<N> &list)
{
    big5hk_word_table w{};
    w.word[0] = BIG5HK_WORD_NUL;
    for (unsigned c = 1; c < 0x80; c++)
        w.word[c] = (uint16_t)c;
    for (const ucs4_big5hk_entry &e : list.entry)
        if (e.ucs4 < BIG5HK_CODE_LIMIT && !big5hk_begins_sequence(e.ucs4))
            w.word[e.ucs4] = big5hk_word_of_code(e.big5);
    return w;
}

// Every entry below the limit under its code point as two bytes (a lead
// byte first), but the sequences' first letters; ASCII its own; nothing
// else: no word for U+FEFF, a surrogate or the table's end.
template <size_t N>
constexpr bool big5hk_run_words_match(const big5hk_word_table &w, const big5hk_encode_list<N> &list)
{
    size_t below = 0, filled = 0, firsts = 0;
    for (const ucs4_big5hk_entry &e : list.entry) {
        if (e.ucs4 >= BIG5HK_CODE_LIMIT)
            continue;
        if (e.ucs4 < 0x80)
            return false;
        if (big5hk_begins_sequence(e.ucs4)) {
            firsts++;
            if (w.word[e.ucs4] != 0)
                return false;
            continue;
        }
        below++;
        if (w.word[e.ucs4] != big5hk_word_of_code(e.big5) || (w.word[e.ucs4] & 0x80) == 0)
            return false;
    }
    for (unsigned c = 0; c < 0x80; c++)
        if (w.word[c] != (c == 0 ? BIG5HK_WORD_NUL : c))
            return false;
    for (unsigned c = 0x80; c < BIG5HK_WORD_COUNT; c++)
        filled += w.word[c] != 0;
    bool none = w.word[0xFEFF] == 0;
    for (unsigned c = 0xD800; c < 0xE000; c++)
        none = none && w.word[c] == 0;
    return filled == below && firsts == 2 && none && w.word[BIG5HK_CODE_LIMIT] == 0
           && w.word[BIG5HK_CODE_LIMIT + 1] == 0;
}

#endif
