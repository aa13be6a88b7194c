// Helpers of the gconv bridge tests: conversions through the C library's
// iconv(3) and, for the expected bytes, through our module called directly.
#ifndef GCONV_TEST_UTIL_H
#define GCONV_TEST_UTIL_H

#include <cstddef>
#include <string>
#include <vector>

namespace gconvtest {

// Outcome of converting a whole text through iconv(3).
struct iconv_result {
    std::string out;
    size_t ret = 0;      // result of the last conversion call
    int err = 0;         // errno when that call failed, else 0
    size_t consumed = 0; // input bytes consumed when it stopped
};

// One iconv(3) call over the whole input into a buffer of room bytes, then a
// flush call when the conversion call succeeded. Aborts the test when
// iconv_open fails.
iconv_result glibc_convert(const char *to, const char *from, const std::string &in,
                           size_t room = 1 << 16);

// The whole-edition module (UCS-4LE%BIG5-HKSCS2004, the one the bridge
// writes with) called directly on UCS-4BE text, swapped, with the given
// module flags, and flushed after a call that succeeded.
struct module_result {
    std::string out;
    size_t ret; // the module's result: 4 per non-identical character
    int err;
    size_t consumed;
};
module_result module_convert(const std::string &ucs4be, int flags = 0);

// What the bridge gives for a UCS-4BE text, worked out one character at a
// time (a letter and a mark of a sequence being one) from the module called
// directly, after the C library's conventions: a character without a
// counterpart is invalid input, //IGNORE (ignore) skips invalid input and
// such characters, //TRANSLIT (translit) writes the module's
// transliteration of such a character ("?" where nothing fits). err is
// EILSEQ when the conversion stops (chars: the characters done before) and
// also, with everything converted, when //IGNORE skipped something.
struct bridge_expectation {
    std::string out;
    size_t ret = 0; // irreversible characters
    int err = 0;
    size_t chars = 0; // characters consumed
};
bridge_expectation bridge_expect(const std::string &ucs4be, bool ignore, bool translit);

// The text the C library's own BIG5-HKSCS//TRANSLIT writes under C.UTF-8
// for the code point cp when it has no code for it; "" when it has one, or
// writes "?".
std::string clib_translit_text(unsigned cp);

// Byte offset of the character with index n in a UTF-8 text.
size_t utf8_offset(const std::string &utf8, size_t n);

// UTF-8 to UCS-4BE with the C library's own converter (a data source only).
std::string utf8_to_ucs4be(const std::string &utf8);

// Hex pairs without separators, upper case ("A440").
std::string hex_compact(const std::string &s);

// Runs argv[0] (a path) with argv, feeding in on standard input; returns the
// exit status and the standard output and error.
struct run_result {
    int status;
    std::string out;
    std::string err;
};
run_result run_command(const std::vector<std::string> &argv, const std::string &in);

} // namespace gconvtest

#endif
