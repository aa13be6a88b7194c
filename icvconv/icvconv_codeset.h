// What icvconv knows of the codeset a module reads: where its characters
// end, how a character is named in messages, and how the tool's own text
// (escapes, a replacement of invalid input) is written in it.
#ifndef FRAMEWORK_ICVCONV_CODESET_H
#define FRAMEWORK_ICVCONV_CODESET_H

#include <stddef.h>

#include <string>
#include <vector>

namespace icvconv {

// utf16: UTF-16 whose byte order a byte order mark tells the module.
enum class Codeset { ucs4be, ucs4le, utf16be, utf16le, utf16, utf8, big5hkscs, other };

// The codeset of a canonical module name.
Codeset codeset_of(const std::string &canonical_name);

// The length of p[0..len) up to the last character it holds whole; len
// where the codeset does not tell (the module then says where one is cut).
size_t complete_prefix(Codeset cs, const char *p, size_t len);

// The length of p[0..len) up to its first character that is no Unicode
// scalar value in the codeset (UTF-8 or UCS-4BE; len for the others): a
// 5- or 6-byte UTF-8 form, a value above U+10FFFF, a surrogate, an
// overlong form. For text the C library decoded, whose decoders pass some
// of them on.
size_t scalar_prefix(Codeset cs, const char *p, size_t len);

// Bytes of one character to try first when going one character at a time.
size_t first_try(Codeset cs);

// The character at p[0..len) for a message: its code point where the
// codeset is Unicode, else its bytes.
std::string describe(Codeset cs, const char *p, size_t len);

// Appends ASCII text as characters of the codeset (a Unicode one).
void put_text(Codeset cs, const char *ascii, std::vector<char> &out);

// Appends a unit that is invalid input in the codeset (a Unicode one), for
// which the module writes its replacement: the lone surrogate U+DC00 + byte
// in UCS-4 and UTF-16, the byte FF in UTF-8.
void put_invalid(Codeset cs, unsigned char byte, std::vector<char> &out);

// The UCS-4BE character at p.
unsigned be32(const char *p);

} // namespace icvconv

#endif
