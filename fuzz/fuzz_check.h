// The contract check every fuzz target uses: a failed check prints what
// broke and aborts, so that libFuzzer keeps the input as a crash and the
// plain driver exits non-zero. Also the entry points every target defines.
#ifndef FUZZ_FUZZ_CHECK_H
#define FUZZ_FUZZ_CHECK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The entry points of a target, for libFuzzer or the plain driver.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace icvfuzz {

[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "contract violation at %s:%d: %s\n", file, line, what);
    std::abort();
}

} // namespace icvfuzz

#define ICV_CHECK(cond) ((cond) ? (void)0 : ::icvfuzz::fail(#cond, __FILE__, __LINE__))
// A place the target must never reach.
#define ICV_FAIL(what) ::icvfuzz::fail(what, __FILE__, __LINE__)

#endif
