// The private-use code points of Unicode 3.0-era text in Big5-HKSCS: 1,686
// HKSCS characters that converters of that era (ICU's ibm-5471 among them)
// wrote as private-use code points, where the 2004 edition has standard
// ones (BIG5-HKSCS_pua30_table.inc, generated from ibm-5471 as a black
// box). Every edition has every one of their codes. Two views of one list,
// as the engine's legacy tables (generic_iconv.h, legacy_entry), built at
// compile time, internal to each module (not exported):
//
//   BIG5HK_PUA30_READ     code point -> Big5 code, sorted by code point:
//                         what a writer reads them as (mode 0)
//   BIG5HK_PUA30_WRITTEN  Big5 code -> code point, sorted by code: what a
//                         decoder writes for those codes (mode 1)
//
// The private-use code points the designed table keeps (8840 from U+F303,
// ...) are among them, to the same codes.
#ifndef ENCODINGS_BIG5_HKSCS_PUA30_H
#define ENCODINGS_BIG5_HKSCS_PUA30_H

#include "generic_iconv/generic_iconv.h"

#define BIG5HK_PUA30_LEN 1686u

struct big5hk_pua30_list {
    legacy_entry entry[BIG5HK_PUA30_LEN];
};
extern const big5hk_pua30_list BIG5HK_PUA30_READ;
extern const big5hk_pua30_list BIG5HK_PUA30_WRITTEN;

#endif
