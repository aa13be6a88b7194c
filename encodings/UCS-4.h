// UCS-4: one code point per four bytes, with a per-conversion byte-order word.
// The exported interface of the encoding: its descriptors.
#ifndef ENCODINGS_UCS_4_H
#define ENCODINGS_UCS_4_H

#include "generic_iconv/icv_module.h"

#ifdef __cplusplus
extern "C" {
#endif

struct encoding_desc; // generic_iconv/generic_iconv.h

// UCS-4BE, and UCS-4LE (little-endian, the C library's host order on x86):
// the same reading and writing rules, the byte order fixed by the
// descriptor. U+FEFF is dropped wherever it stands, never written.
ICV_EXPORT extern const struct encoding_desc ucs4be_desc;
ICV_EXPORT extern const struct encoding_desc ucs4le_desc;

#ifdef __cplusplus
}
#endif

#endif
