// BIG5-HKSCS2004: single bytes 0x00-0x7F and two-byte characters (lead
// 0x81-0xFE, trail 0x40-0x7E or 0xA1-0xFE), mapped through a sorted table.
// The exported interface of the encoding: its descriptor and its tables.
#ifndef ENCODINGS_BIG5_HKSCS2004_H
#define ENCODINGS_BIG5_HKSCS2004_H

#include "generic_iconv/icv_module.h"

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

struct encoding_desc; // generic_iconv/generic_iconv.h

ICV_EXPORT extern const struct encoding_desc big5hk_desc;
ICV_EXPORT extern const struct ucs4_big5hk_entry unicode_big5hk_tab[UNICODE_BIG5HK_TAB_LEN];
ICV_EXPORT extern const struct big5hk_ucs4_entry big5hk_unicode_tab[BIG5HK_UNICODE_TAB_LEN];

#ifdef __cplusplus
}
#endif

#endif
