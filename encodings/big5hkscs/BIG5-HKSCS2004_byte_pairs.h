// The pair table of the decoding run converters, internal to the module:
// the code point of each byte pair lead * 256 + trail that is a two-byte
// code of one code point; 0 for every other pair (no lead, no trail,
// unassigned, a code of two code points). 256 KB, built at compile time
// from the edition's decoding view and proved against it
// (BIG5-HKSCS2004_byte_pairs.cpp).
#ifndef ENCODINGS_BIG5HKSCS_BIG5_HKSCS2004_BYTE_PAIRS_H
#define ENCODINGS_BIG5HKSCS_BIG5_HKSCS2004_BYTE_PAIRS_H

#ifndef __cplusplus
#error "BIG5-HKSCS2004_byte_pairs.h is C++"
#endif

#include <stdint.h>

struct big5hk_pair_table {
    alignas(64) uint32_t cp[0x10000];
};
extern const big5hk_pair_table BIG5HK_PAIRS;
// The 2001 edition's (BIG5-HKSCS2001_byte_pairs.cpp): the 2004 edition's
// less the codes it lacks. The 2008 edition's kernels use the 2004
// edition's and leave its additions to the loop.
extern const big5hk_pair_table BIG5HK2001_PAIRS;

#endif
