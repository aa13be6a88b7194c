// The page layout of every Big5-HKSCS encoding table, internal to the
// modules: code point to Big5 code in two dependent loads. The designed
// table's pages (BIG5HK_PAGES) serve the encoding's mapping and the binding's
// run converter; the whole edition's pages (BIG5-HKSCS2004_edition.h) have the
// same layout. Not part of the exported interface, which
// encodings/big5hkscs/BIG5-HKSCS2004.h declares. Each page table is built at compile
// time from its sorted table and proved against it by the functions below.
#ifndef ENCODINGS_BIG5_HKSCS2004_PAGES_H
#define ENCODINGS_BIG5_HKSCS2004_PAGES_H

#ifndef __cplusplus
#error "BIG5-HKSCS2004_pages.h is C++ (constexpr lookup)"
#endif

#include <stddef.h>
#include <stdint.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"

// Pages of 64 code points below BIG5HK_CODE_LIMIT (above the last code point
// of every edition), page index 0 for a page without entries.
#define BIG5HK_PAGE_BITS     6u
#define BIG5HK_PAGE_MASK     63u
#define BIG5HK_CODE_LIMIT    0x2FA00u
#define BIG5HK_PAGE_CAPACITY 1040u // pages of the designed table, page 0 included

template <unsigned Capacity> struct big5hk_pages {
    uint16_t page[BIG5HK_CODE_LIMIT >> BIG5HK_PAGE_BITS]; // page index of each page
    uint16_t code[Capacity << BIG5HK_PAGE_BITS];          // Big5 codes of the pages in use
};
using big5hk_page_table = big5hk_pages<BIG5HK_PAGE_CAPACITY>;

extern const big5hk_page_table BIG5HK_PAGES;

// Big5 code (lead * 256 + trail) of a code point from U+0080 up, 0 when the
// table has none.
template <unsigned Capacity>
constexpr unsigned big5hk_page_lookup(const big5hk_pages<Capacity> &t, unsigned c)
{
    if (c >= BIG5HK_CODE_LIMIT)
        return 0;
    return t.code[((unsigned)t.page[c >> BIG5HK_PAGE_BITS] << BIG5HK_PAGE_BITS)
                  | (c & BIG5HK_PAGE_MASK)];
}

constexpr unsigned big5hk_code_of(unsigned c) { return big5hk_page_lookup(BIG5HK_PAGES, c); }

// Pages a table needs, page 0 included; entries from BIG5HK_CODE_LIMIT up
// (composite codes) are looked up otherwise and need none.
constexpr size_t big5hk_pages_needed(const ucs4_big5hk_entry *tab, size_t len)
{
    bool seen[BIG5HK_CODE_LIMIT >> BIG5HK_PAGE_BITS] = {};
    size_t n = 1;
    for (size_t i = 0; i < len; i++) {
        if (tab[i].ucs4 >= BIG5HK_CODE_LIMIT)
            continue;
        n += !seen[tab[i].ucs4 >> BIG5HK_PAGE_BITS];
        seen[tab[i].ucs4 >> BIG5HK_PAGE_BITS] = true;
    }
    return n;
}

// The pages of a table sorted by code point, each page that has an entry
// stored whole, in ascending order; page 0 all zero for the rest.
template <unsigned Capacity>
constexpr big5hk_pages<Capacity> big5hk_build_pages(const ucs4_big5hk_entry *tab, size_t len)
{
    big5hk_pages<Capacity> t{};
    unsigned used = 0;
    for (size_t i = 0; i < len; i++) {
        const unsigned c = tab[i].ucs4;
        if (c >= BIG5HK_CODE_LIMIT)
            continue;
        const unsigned p = c >> BIG5HK_PAGE_BITS;
        if (t.page[p] == 0)
            t.page[p] = (uint16_t)++used;
        t.code[((unsigned)t.page[p] << BIG5HK_PAGE_BITS) | (c & BIG5HK_PAGE_MASK)] =
            (uint16_t)tab[i].big5;
    }
    return t;
}

// Every entry below the limit is found under its code point, and the pages
// hold no other code: each non-zero slot belongs to a different code point
// (a page index stands for one page only), so no code point without an
// entry finds one. Cheap enough for every compiler's constant-evaluation
// limit.
template <unsigned Capacity>
constexpr bool big5hk_pages_match(const big5hk_pages<Capacity> &t, const ucs4_big5hk_entry *tab,
                                  size_t len)
{
    size_t below_limit = 0;
    for (size_t i = 0; i < len; i++) {
        if (tab[i].ucs4 >= BIG5HK_CODE_LIMIT)
            continue;
        if (big5hk_page_lookup(t, tab[i].ucs4) != tab[i].big5)
            return false;
        below_limit++;
    }
    bool taken[Capacity] = {};
    for (size_t p = 0; p < (BIG5HK_CODE_LIMIT >> BIG5HK_PAGE_BITS); p++) {
        const unsigned index = t.page[p];
        if (index >= Capacity || (index != 0 && taken[index]))
            return false;
        taken[index] = true;
    }
    size_t codes = 0;
    for (size_t k = 0; k < (size_t{Capacity} << BIG5HK_PAGE_BITS); k++)
        codes += t.code[k] != 0;
    return codes == below_limit && big5hk_page_lookup(t, BIG5HK_CODE_LIMIT) == 0
           && big5hk_page_lookup(t, 0xFFFFFFFFu) == 0;
}

// The one-level table of the run converters: one 16-bit word per code point
// below BIG5HK_CODE_LIMIT, each ready to store as it lies in memory, first
// output byte at the lower address. ASCII is its own word, an entry of the
// table its lead byte then its trail byte, so a word stands for two bytes
// exactly when the bit 0x80 of its first byte is set (a lead byte); 0 for
// none. NUL, whose byte is 0, is BIG5HK_WORD_NUL, so that no character's word
// is 0 (its second byte is never stored). Two words of none follow: a code
// point clamped to BIG5HK_CODE_LIMIT finds none, and a 32-bit read at that
// index stays inside. 390,660 bytes, built at compile time from
// unicode_big5hk_tab and proved against it in BIG5-HKSCS2004_words.cpp,
// which only a build with the run converters links.
#define BIG5HK_WORD_NUL   0x0100u
#define BIG5HK_WORD_COUNT (BIG5HK_CODE_LIMIT + 2u)

struct big5hk_word_table {
    alignas(64) uint16_t word[BIG5HK_WORD_COUNT];
};

extern const big5hk_word_table BIG5HK_WORDS;

#endif
