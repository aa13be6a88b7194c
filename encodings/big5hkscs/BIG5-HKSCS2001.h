// BIG5-HKSCS2001: the 2001 edition of Big5-HKSCS, as systems that read only
// that edition expect it. It is the 2004 edition less the 123 codes the 2004
// edition added (rows 87, 8C and 8D), with the 2004 edition's byte rules, its
// standard code points and its four letter-and-mark sequences
// (big5hk_compose_tab). Its tables are built at compile time from the stored
// facts (BIG5-HKSCS2004_edition_data.h: the designed table, what the 2004
// edition adds, the codes the 2001 edition lacks):
//
//   big5hk2001_decode_tab   Big5 code -> code point, sorted by code
//   big5hk2001_edition_tab  code point -> Big5 code, sorted by code point:
//                           the 2004 edition's encoding less the code
//                           points of the lacked codes
//
// The reading side and the writing side are separate units, so a module
// links only the direction it converts.
#ifndef ENCODINGS_BIG5_HKSCS2001_H
#define ENCODINGS_BIG5_HKSCS2001_H

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BIG5HK2001_DECODE_TAB_LEN  18279
#define BIG5HK2001_EDITION_TAB_LEN 18303

ICV_EXPORT extern const struct big5hk_ucs4_entry big5hk2001_decode_tab[BIG5HK2001_DECODE_TAB_LEN];
ICV_EXPORT extern const struct ucs4_big5hk_entry big5hk2001_edition_tab[BIG5HK2001_EDITION_TAB_LEN];

// A source-only and a target-only descriptor, as for the 2004 edition.
ICV_EXPORT extern const struct encoding_desc big5hk2001_read_desc;
ICV_EXPORT extern const struct encoding_desc big5hk2001_writer_desc;

#ifdef __cplusplus
}

// The edition's dense decoding index and encoding pages, internal to the
// module; their layouts are the 2004 edition's.
#define BIG5HK2001_WIDE_ENTRIES 1656u
extern const big5hk_dense_table<BIG5HK2001_WIDE_ENTRIES> BIG5HK2001_DECODE_DENSE;
extern const big5hk_edition_pages BIG5HK2001_EDITION_PAGES;
#endif

#endif
