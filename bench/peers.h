// The converters a caller would pick instead of the module: the C library's
// iconv(3) and ICU.
#ifndef BENCH_PEERS_H
#define BENCH_PEERS_H

#include <iconv.h>
#include <stddef.h>
#include <unicode/ucnv.h>

#include <vector>

namespace bench {

// One conversion of the whole buffer from the initial state, and the flush.
// False when iconv failed or reported an inexact conversion.
bool glibc_whole(iconv_t cd, const char *in, size_t n, char *out, size_t room, size_t *written);

// ICU from `from_name` to `to_name` (UTF-32BE or UTF-8 to ibm-1375, its
// Big5-HKSCS, or back) through a UTF-16 pivot, stopping at the first
// character without an exact counterpart.
struct Icu {
    UConverter *from = nullptr; // from_name to Unicode
    UConverter *to = nullptr;   // Unicode to to_name
    std::vector<UChar> pivot = std::vector<UChar>(16384);

    explicit Icu(const char *from_name, const char *to_name = "ibm-1375");
    ~Icu();
    Icu(const Icu &) = delete;
    Icu &operator=(const Icu &) = delete;
    bool whole(const char *in, size_t n, char *out, size_t room, size_t *written);
};

} // namespace bench

#endif
