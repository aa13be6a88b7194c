// Byte buffers, code point conversions and the fatal error of the benchmark.
#ifndef BENCH_UTIL_H
#define BENCH_UTIL_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace bench {

using U32s = std::vector<uint32_t>;
using Bytes = std::vector<char>;

// Prints "icv_bench: msg" and exits with status 2.
[[noreturn]] void die(const std::string &msg);

Bytes to_ucs4be(const U32s &cps);
U32s from_ucs4be(const Bytes &b);
Bytes to_utf8(const U32s &cps);

// Whole file; dies when it cannot be read.
Bytes read_file(const std::string &path);

// "64 MiB", "4 KiB" or "3.52 MB".
std::string human(size_t n);

} // namespace bench

#endif
