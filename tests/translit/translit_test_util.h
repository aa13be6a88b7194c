// Shared helpers of the transliteration tests: the built library, loaded
// directly, and the set of code points the module's table converts.
#ifndef TRANSLIT_TEST_UTIL_H
#define TRANSLIT_TEST_UTIL_H

#include <stddef.h>

#include <vector>

namespace translit_test {

using translit_fn = int (*)(unsigned *, size_t *, const unsigned *, size_t);

// "transliterate" of the built library (test fails fatally if missing).
translit_fn library_fn();

// Bytes the module writes for each code point it converts (ASCII: the
// byte itself, else lead * 256 + trail), or no_code. Index up to 0x10FFFF.
constexpr unsigned no_code = ~0u;
const std::vector<unsigned> &module_codes();

inline bool convertible(unsigned cp)
{
    return cp < module_codes().size() && module_codes()[cp] != no_code;
}

} // namespace translit_test

#endif
