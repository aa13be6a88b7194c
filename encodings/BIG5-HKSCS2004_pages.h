// The page table of BIG5-HKSCS2004, internal to the module: code point to
// Big5 code in two dependent loads. Used by the encoding's mapping and by the
// binding's run converter; not part of the exported interface, which
// encodings/BIG5-HKSCS2004.h declares. Built at compile time from
// unicode_big5hk_tab and proved against it in BIG5-HKSCS2004.cpp.
#ifndef ENCODINGS_BIG5_HKSCS2004_PAGES_H
#define ENCODINGS_BIG5_HKSCS2004_PAGES_H

#ifndef __cplusplus
#error "BIG5-HKSCS2004_pages.h is C++ (constexpr lookup)"
#endif

#include <stdint.h>

// Pages of 64 code points below BIG5HK_CODE_LIMIT (above the last entry of
// the table), page index 0 for a page without entries.
#define BIG5HK_PAGE_BITS     6u
#define BIG5HK_PAGE_MASK     63u
#define BIG5HK_CODE_LIMIT    0x2FA00u
#define BIG5HK_PAGE_CAPACITY 1040u

struct big5hk_page_table {
    uint16_t page[BIG5HK_CODE_LIMIT >> BIG5HK_PAGE_BITS];    // page index of each page
    uint16_t code[BIG5HK_PAGE_CAPACITY << BIG5HK_PAGE_BITS]; // Big5 codes of the pages in use
};

extern const big5hk_page_table BIG5HK_PAGES;

// Big5 code (lead * 256 + trail) of a code point from U+0080 up, 0 when the
// table has none.
constexpr unsigned big5hk_code_of(unsigned c)
{
    if (c >= BIG5HK_CODE_LIMIT)
        return 0;
    return BIG5HK_PAGES
        .code[((unsigned)BIG5HK_PAGES.page[c >> BIG5HK_PAGE_BITS] << BIG5HK_PAGE_BITS)
              | (c & BIG5HK_PAGE_MASK)];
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
// unicode_big5hk_tab and proved against it in BIG5-HKSCS2004.cpp.
#define BIG5HK_WORD_NUL   0x0100u
#define BIG5HK_WORD_COUNT (BIG5HK_CODE_LIMIT + 2u)

struct big5hk_word_table {
    alignas(64) uint16_t word[BIG5HK_WORD_COUNT];
};

extern const big5hk_word_table BIG5HK_WORDS;

#endif
