// UTF-8: one to four bytes per code point, read strictly.
#ifndef ENCODINGS_UTF_8_H
#define ENCODINGS_UTF_8_H

#include <errno.h>
#include <stddef.h>

#include "generic_iconv/generic_iconv.h"

#ifdef __cplusplus
extern "C" {
#endif

// The UTF-8 encoding. Its internal code is the code point itself.
//
// Reading accepts exactly the well-formed sequences of the Unicode standard
// (U+0000..U+10FFFF, no surrogates, shortest form only). An ill-formed
// sequence is illegal input (EILSEQ) of its maximal subpart: the bytes from
// the first one that still begin some well-formed sequence, at least one.
// So a stray continuation byte, C0, C1 or F5..FF is one byte, E0 80 is one
// byte (80 cannot follow E0) and F0 90 80 41 is three (41 is read again as
// the next character). A well-formed beginning cut by the end of the input
// is an incomplete character (EINVAL, nothing consumed). This is what the
// Unicode standard recommends and what Python's decoder reports.
//
// A byte-order mark (EF BB BF, U+FEFF), anywhere in the text, is consumed
// and yields no character, as the UCS-4 reader treats U+FEFF. The
// noncharacters (U+FFFE, U+FFFF, ...) are well-formed and read as
// characters; whether the target has them decides the rest.
//
// Writing writes every Unicode scalar value in its shortest form and never
// a byte-order mark. The mapping from UCS-4 refuses surrogates and values
// above U+10FFFF (no counterpart in UTF-8).
ICV_EXPORT extern const struct encoding_desc utf8_desc;

#ifdef __cplusplus
}

// The length of the UTF-8 form of a scalar value, 1 to 4.
constexpr size_t utf8_length(unsigned c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of a scalar value (not checked) to out, which has
// room for utf8_length(c) bytes; returns that length.
constexpr size_t utf8_put(unsigned c, unsigned char *out)
{
    if (c < 0x80) {
        out[0] = (unsigned char)c;
        return 1;
    }
    if (c < 0x800) {
        out[0] = (unsigned char)(0xC0 | (c >> 6));
        out[1] = (unsigned char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (c >> 12));
        out[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (c >> 18));
    out[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (c & 0x3F));
    return 4;
}

// Outcome of decoding one UTF-8 character at the start of a buffer.
struct utf8_decoded {
    unsigned cp; // the code point, when err is 0
    size_t len;  // bytes of the character, or of the illegal sequence
    int err;     // 0, EILSEQ (len bytes illegal) or EINVAL (cut by the end)
};

// Decodes one character from in (n bytes, n > 0) by the reading rules
// above; a byte-order mark decodes as U+FEFF. Shared by the reader and any
// run converter, so that both apply the same rules.
constexpr utf8_decoded utf8_decode(const unsigned char *in, size_t n)
{
    const unsigned b0 = in[0];
    if (b0 < 0x80)
        return {b0, 1, 0};
    // Length of the sequence a lead byte begins and the range of the byte
    // after it; the range excludes overlong forms (E0, F0), surrogates (ED)
    // and values above U+10FFFF (F4). Every later byte is 80..BF.
    size_t len;
    unsigned lo = 0x80, hi = 0xBF, cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {0, 1, EILSEQ}; // 80..C1 or F5..FF
    }
    for (size_t i = 1; i < len; i++) {
        if (i == n)
            return {0, 0, EINVAL};
        const unsigned b = in[i];
        if (b < lo || b > hi)
            return {0, i, EILSEQ};
        cp = (cp << 6) | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, len, 0};
}
#endif

#endif
