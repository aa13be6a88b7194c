// BIG5-HKSCS2004: single bytes 0x00-0x7F and two-byte characters (lead
// 0x81-0xFE, trail 0x40-0x7E or 0xA1-0xFE), mapped through a sorted table.
#ifndef ENCODINGS_BIG5_HKSCS2004_H
#define ENCODINGS_BIG5_HKSCS2004_H

#include "generic_iconv/generic_iconv.h"

#ifdef __cplusplus
extern "C" {
#endif

// One entry of unicode_big5hk_tab: a code point and its Big5 code
// (lead byte * 256 + trail byte).
struct ucs4_big5hk_entry {
    unsigned ucs4;
    unsigned big5;
};

// One entry of big5hk_unicode_tab: a Big5 code and its code point.
struct big5hk_ucs4_entry {
    unsigned big5;
    unsigned ucs4;
};

#define UNICODE_BIG5HK_TAB_LEN 18264
#define BIG5HK_UNICODE_TAB_LEN 1

ICV_EXPORT extern const struct encoding_desc big5hk_desc;
ICV_EXPORT extern const struct ucs4_big5hk_entry unicode_big5hk_tab[UNICODE_BIG5HK_TAB_LEN];
ICV_EXPORT extern const struct big5hk_ucs4_entry big5hk_unicode_tab[BIG5HK_UNICODE_TAB_LEN];

#ifdef __cplusplus
}

#include <stdint.h>

// Lookup of unicode_big5hk_tab by code point, internal to the module: pages
// of 64 code points below BIG5HK_CODE_LIMIT (above the last entry), page
// index 0 for a page without entries. Built and proved against the table
// in BIG5-HKSCS2004.cpp.
#define BIG5HK_PAGE_BITS     6u
#define BIG5HK_PAGE_MASK     63u
#define BIG5HK_CODE_LIMIT    0x2FA00u
#define BIG5HK_PAGE_CAPACITY 1040u

struct big5hk_page_table {
    uint16_t page[BIG5HK_CODE_LIMIT >> BIG5HK_PAGE_BITS];
    uint16_t code[BIG5HK_PAGE_CAPACITY << BIG5HK_PAGE_BITS];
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
#endif

#endif
