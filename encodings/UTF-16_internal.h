// UTF-16 internals shared within the module: what the marked form's state
// says, for the binding's run converters. Not part of the exported
// interface, which encodings/UTF-16.h declares.
#ifndef ENCODINGS_UTF_16_INTERNAL_H
#define ENCODINGS_UTF_16_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

// The byte order the marked form's reader has settled on (udata: the
// source's private data): 1 big-endian, 0 little-endian, -1 not settled
// yet (the first character decides).
int utf16_read_order(const void *udata);

// Nonzero when the marked form's writer has written its mark (udata: the
// target's private data).
int utf16_mark_written(const void *udata);

#ifdef __cplusplus
}
#endif

#endif
