// The contract check every fuzz target uses: a failed check prints what
// broke and aborts, so that libFuzzer keeps the input as a crash and the
// plain driver exits non-zero.
#ifndef FUZZ_FUZZ_CHECK_H
#define FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

namespace icvfuzz {

[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "contract violation at %s:%d: %s\n", file, line, what);
    std::abort();
}

} // namespace icvfuzz

#define ICV_CHECK(cond) ((cond) ? (void)0 : ::icvfuzz::fail(#cond, __FILE__, __LINE__))

#endif
