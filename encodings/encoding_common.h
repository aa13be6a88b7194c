// Helpers shared by the encodings: packing the bytes of one character into
// an internal code and back, the hex digit rule, and the replacement slots
// of an ASCII-compatible descriptor (the text itself is the engine's,
// generic_iconv/replacement_text.h).
#ifndef ENCODINGS_ENCODING_COMMON_H
#define ENCODINGS_ENCODING_COMMON_H

#include <assert.h>
#include <stddef.h>

#include "generic_iconv/replacement_text.h"

// The replacement data of an encoding whose internal codes for ASCII are
// the ASCII codes: the first six slots of its encoding_desc.
#define GENERIC_ASCII_REPLACEMENT_SLOTS                                                            \
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,                                                     \
    .non_id_chars_len = sizeof GENERIC_UCS4_NON_ID_CHARS,                                          \
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,                                           \
    .non_id_prefix_len = sizeof GENERIC_NON_ID_UCS4_REPLACE_PREFIX,                                \
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,                                         \
    .illegal_prefix_len = sizeof GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX

// Packs len bytes (at most four) into an internal code, first byte most
// significant.
static inline unsigned mb_to_inc(const unsigned char *mb, size_t len)
{
    assert(len <= 4);
    unsigned inc = 0;
    for (size_t i = 0; i < len; i++)
        inc = (inc << 8) | mb[i];
    return inc;
}

// Unpacks an internal code into 1 to 4 bytes, most significant first. The
// byte count is fixed by the highest non-zero byte; code 0 is one byte 0x00.
static constexpr size_t inc_to_mb(unsigned inc, unsigned char mb[4])
{
    size_t len = (inc & 0xFF000000u) ? 4 : (inc & 0x00FF0000u) ? 3 : (inc & 0x0000FF00u) ? 2 : 1;
    for (size_t i = 0; i < len; i++)
        mb[i] = (unsigned char)(inc >> (8 * (len - 1 - i)));
    return len;
}

// Value of a hex digit given as an ASCII-compatible internal code, or -1.
static constexpr int generic_ascii_hex_to_int(unsigned inc)
{
    if (inc >= 0x30 && inc <= 0x39)
        return (int)(inc - 0x30);
    if (inc >= 0x41 && inc <= 0x46)
        return (int)(inc - 0x37);
    if (inc >= 0x61 && inc <= 0x66)
        return (int)(inc - 0x57);
    return -1;
}

#endif
