// BIG5-HKSCS2004, reading side: the whole 2004 edition decoded to standard
// code points (encodings/big5hkscs/BIG5-HKSCS2004_edition.h has the tables).
//
// Byte rules of the reader. 00-7F are single bytes. A lead byte (81-FE)
// followed by a valid trail byte (40-7E, A1-FE) is a two-byte code: the
// character of the edition, or illegal input of both bytes when the edition
// does not assign the code. A lead byte followed by any other byte is
// illegal input of the lead byte alone, so the next byte (often ASCII) is
// read again as the start of the next character. A lead byte at the end of
// the input is an incomplete character (EINVAL, nothing consumed). 80 and
// FF are illegal input of one byte.
//
// The codes 8862, 8864, 88A3 and 88A5 decode to a letter and a combining
// mark: their mapping gives the composite code BIG5HK_COMPOSITE(code),
// which the engine's output step expands through big5hk_compose_tab, bound
// in expansion mode by the binding; the target never sees it.
#ifndef ENCODINGS_BIG5_HKSCS2004_READ_H
#define ENCODINGS_BIG5_HKSCS2004_READ_H

#include "generic_iconv/generic_iconv.h"

#ifdef __cplusplus
extern "C" {
#endif

// Complete for the source role only: the target slots (output_char,
// ucs4_to_inc) are null, since writing the whole edition needs the encoding
// table, which a decoding module does not link.
ICV_EXPORT extern const struct encoding_desc big5hk_read_desc;

#ifdef __cplusplus
}
#endif

#endif
