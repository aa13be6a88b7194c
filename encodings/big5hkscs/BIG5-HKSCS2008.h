// BIG5-HKSCS2008: the 2008 edition of Big5-HKSCS, the last with Big5 codes.
// It is the whole 2004 edition (BIG5-HKSCS2004_edition.h) and the 68 codes
// 877A-87DF, with the 2004 edition's byte rules and its four letter-and-mark
// sequences (big5hk_compose_tab). Its tables are built at compile time from
// the stored facts (BIG5-HKSCS2004_edition_data.h: the designed table, what
// the 2004 edition adds, what the 2008 edition adds):
//
//   big5hk2008_decode_tab   Big5 code -> code point, sorted by code
//   big5hk2008_edition_tab  code point -> Big5 code, sorted by code point:
//                           the 2004 edition's encoding and the 68
//
// The reading side (decode table, reader) and the writing side (edition
// table, writer) are separate units, so a module links only the direction
// it converts.
#ifndef ENCODINGS_BIG5_HKSCS2008_H
#define ENCODINGS_BIG5_HKSCS2008_H

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BIG5HK2008_DECODE_TAB_LEN  18470
#define BIG5HK2008_EDITION_TAB_LEN 18494

ICV_EXPORT extern const struct big5hk_ucs4_entry big5hk2008_decode_tab[BIG5HK2008_DECODE_TAB_LEN];
ICV_EXPORT extern const struct ucs4_big5hk_entry big5hk2008_edition_tab[BIG5HK2008_EDITION_TAB_LEN];

// A source-only and a target-only descriptor, as for the 2004 edition.
ICV_EXPORT extern const struct encoding_desc big5hk2008_read_desc;
ICV_EXPORT extern const struct encoding_desc big5hk2008_writer_desc;

#ifdef __cplusplus
}

// The edition's dense decoding index and encoding pages, internal to the
// module; their layouts are the 2004 edition's.
#define BIG5HK2008_WIDE_ENTRIES 1717u
extern const big5hk_dense_table<BIG5HK2008_WIDE_ENTRIES> BIG5HK2008_DECODE_DENSE;
extern const big5hk_edition_pages BIG5HK2008_EDITION_PAGES;
#endif

#endif
