// UCS-4 internals shared within the module: the layout of the private
// byte-order word and the settling step the binding's run converter needs.
// Not part of the exported interface, which encodings/UCS-4.h declares.
#ifndef ENCODINGS_UCS_4_INTERNAL_H
#define ENCODINGS_UCS_4_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

// Fields of the byte-order word (the low twelve bits have a meaning).
#define BOW_SETTLED_MASK 0x00Fu
#define BOW_ORDER_MASK   0x0F0u
#define BOW_MARK_MASK    0xF00u
#define BOW_FIELDS_MASK  0xFFFu

// Settles an unsettled byte-order word (udata: the source's private data),
// as the reader does before a character; nonzero when the word then reads
// big-endian.
int ucs4_settle_be(void *udata);

#ifdef __cplusplus
}
#endif

#endif
