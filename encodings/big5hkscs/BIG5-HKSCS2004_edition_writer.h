// BIG5-HKSCS2004 as a target, the whole 2004 edition: every code point that
// decoding the edition gives, and the four letter-and-mark sequences as
// composite codes, written as one or two bytes.
#ifndef ENCODINGS_BIG5_HKSCS2004_EDITION_WRITER_H
#define ENCODINGS_BIG5_HKSCS2004_EDITION_WRITER_H

#include "generic_iconv/generic_iconv.h"

#ifdef __cplusplus
extern "C" {
#endif

// A target-only descriptor: its read_char, inc_to_ucs4 and wide-character
// slots are empty, since no module reads BIG5-HKSCS2004 through it.
ICV_EXPORT extern const struct encoding_desc big5hk_edition_writer_desc;

#ifdef __cplusplus
}
#endif

#endif
