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

// Settles an unsettled byte-order word, as the reader does before a
// character; nonzero when the word then reads big-endian. Internal to the
// module, for the binding's run converter.
int ucs4_settle_be(void *udata);

#ifdef __cplusplus
}
#endif

#endif
