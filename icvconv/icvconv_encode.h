// The module's UCS-4BE output encoded by the C library's iconv into a
// codeset no module writes, after the module.
#ifndef FRAMEWORK_ICVCONV_ENCODE_H
#define FRAMEWORK_ICVCONV_ENCODE_H

#include <iconv.h>
#include <stddef.h>

#include <string>
#include <vector>

namespace icvconv {

struct OutputEncoder {
    iconv_t cd = reinterpret_cast<iconv_t>(-1);
    std::vector<char> out; // the C library's output not yet written
    size_t outlen = 0;
};

// Opens the encoding into to (with the C library's transliteration where
// translit); false with errno set.
bool open_encoder(OutputEncoder &e, const std::string &to, bool translit);
void close_encoder(OutputEncoder &e);

enum class Encoded {
    done,        // all of the input is encoded
    full,        // the output wants writing first
    unencodable, // the character at the input has no counterpart in the target
    failed,      // errno set
};

// Encodes [*p, *p + *left) into e.out, advancing *p and *left.
Encoded encode(OutputEncoder &e, char **p, size_t *left);

// Encodes "?" for a character the target lacks.
void encode_replacement(OutputEncoder &e);

// The closing sequence of the target, and a fresh state for the next text.
void end_encoding(OutputEncoder &e);

} // namespace icvconv

#endif
