// UCS-4: one code point per four bytes, with a per-conversion byte-order word.
// The exported interface of the encoding: its descriptor.
#ifndef ENCODINGS_UCS_4_H
#define ENCODINGS_UCS_4_H

#include "generic_iconv/icv_module.h"

#ifdef __cplusplus
extern "C" {
#endif

struct encoding_desc; // generic_iconv/generic_iconv.h

ICV_EXPORT extern const struct encoding_desc ucs4be_desc;

#ifdef __cplusplus
}
#endif

#endif
