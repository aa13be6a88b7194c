// UTF-16: one or two 16-bit units per code point, in three forms.
#ifndef ENCODINGS_UTF_16_H
#define ENCODINGS_UTF_16_H

#include "generic_iconv/icv_module.h"

#ifdef __cplusplus
extern "C" {
#endif

struct encoding_desc; // generic_iconv/generic_iconv.h

// The UTF-16 encodings. Their internal code is the code point itself.
//
// Reading: a unit outside D800-DFFF is its code point; a high surrogate
// (D800-DBFF) followed by a low one (DC00-DFFF) is the code point of the
// pair. A low surrogate alone, or a high one followed by anything but a low
// one, is illegal input (EILSEQ) of that one unit: the next unit is read
// again as the next character. An odd byte at the end, or a high surrogate
// the end cuts from its partner, is an incomplete character (EINVAL,
// nothing consumed). U+FEFF is consumed and yields no character wherever it
// stands, as in the UTF-8 and UCS-4 readers; the noncharacters (U+FFFE,
// U+FFFF, ...) are characters, whether the target has them decides.
//
// Writing writes every scalar value, a pair of surrogates above U+FFFF; the
// mapping from UCS-4 refuses surrogates and values above U+10FFFF (no
// counterpart in UTF-16).
//
// utf16le_desc and utf16be_desc have a fixed byte order and no byte-order
// mark. utf16_desc reads and writes as the C library's "UTF-16" does: a
// text that begins with the mark FF FE is read little-endian, with FE FF
// big-endian, the mark consumed; without one it is read little-endian. Its
// output begins with the mark FF FE and is little-endian. A flush or a
// reset ends the text: the next one has its mark read and written again.
ICV_EXPORT extern const struct encoding_desc utf16le_desc;
ICV_EXPORT extern const struct encoding_desc utf16be_desc;
ICV_EXPORT extern const struct encoding_desc utf16_desc;

#ifdef __cplusplus
}
#endif

#endif
