// What icvconv knows of the codeset a module reads: where its characters
// end, how a character is named in messages, and how the tool's own text
// (escapes, a replacement of invalid input) is written in it.
#ifndef FRAMEWORK_ICVCONV_CODESET_H
#define FRAMEWORK_ICVCONV_CODESET_H

#include <stddef.h>

#include <string>
#include <vector>

#include "encodings/catalogue.h"

namespace icvconv {

// A codeset as the codeset catalogue describes it, with the byte order of
// the text being read: a codeset with a mark starts in its own order until
// a text's mark settles it (begin_text, icvconv_recheck.h).
struct Codeset {
    const icv_codeset *row = nullptr;            // nullptr: not in the catalogue
    icv_byte_order order = icv_byte_order::none; // of the units of the text
};

// The codeset of a canonical module name.
Codeset codeset_of(const std::string &canonical_name);

// Whether the codeset is an edition of Big5-HKSCS; whether it is UCS-4 (one
// four-byte unit a character).
bool is_big5hkscs(Codeset cs);
bool is_ucs4(Codeset cs);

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

// Appends the byte-order mark of the codeset in the order cs.order.
void put_mark(Codeset cs, std::vector<char> &out);

// The UCS-4BE character at p.
unsigned be32(const char *p);

} // namespace icvconv

#endif
