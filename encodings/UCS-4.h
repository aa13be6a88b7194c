// UCS-4: one code point per four bytes, with a per-conversion byte-order word.
#ifndef ENCODINGS_UCS_4_H
#define ENCODINGS_UCS_4_H

#include "generic_iconv/generic_iconv.h"

#ifdef __cplusplus
extern "C" {
#endif

ICV_EXPORT extern const struct encoding_desc ucs4be_desc;

// Fields of the byte-order word (the low twelve bits have a meaning).
#define BOW_SETTLED_MASK 0x00Fu
#define BOW_ORDER_MASK   0x0F0u
#define BOW_MARK_MASK    0xF00u
#define BOW_FIELDS_MASK  0xFFFu

#ifdef __cplusplus
}
#endif

#endif
