// Test support: module files loaded the way a framework loads them, and
// small helpers for UCS-4BE input and conversion calls.
#ifndef ICV_TEST_SUPPORT_H
#define ICV_TEST_SUPPORT_H

#include <stddef.h>

#include "generic_iconv/icv_module_resolve.h"

// A loaded module file: its handle and its entry points
// (icv_module_resolve).
struct icv_module : icv_module_entry_points {
    void *handle;
};

#ifdef __cplusplus
extern "C" {
#endif

// Loads the module file at path once per process (every call with the same
// path gives the same record); aborts with a message if it cannot.
const struct icv_module *icv_test_load_module(const char *path);

// The module build this test support serves (the shipped designed module,
// or a test build of it): its file, its record, any of its symbols.
const char *icv_test_module_file(void);
// Loads the module once per process; aborts with a message if it cannot.
const struct icv_module *icv_test_module(void);
// Resolves any exported symbol of the module, or NULL.
void *icv_test_module_symbol(const char *name);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace icvtest {

// Big-endian UCS-4 bytes of the given code points.
std::string ucs4be(std::initializer_list<uint32_t> cps);
std::string ucs4be(const std::vector<uint32_t> &cps);
// UTF-8 bytes of the given code points.
std::string utf8(const std::vector<uint32_t> &cps);
// The code points of an ASCII string as UCS-4BE ("IL--41" -> six characters).
std::string ucs4be_ascii(const std::string &ascii);
// Bytes given as hex pairs ("A4 40 41") as a string.
std::string bytes(const char *hex);
// Hex pairs of a byte string, for messages.
std::string hex(const std::string &s);

// Outcome of one conversion call.
struct call_result {
    std::string out;    // bytes written by this call
    size_t ret;         // the call's result
    int err;            // errno after the call
    size_t in_left;     // input bytes left
    size_t out_left;    // output room left
    size_t in_consumed; // input bytes consumed
};

// One conversion call of module m on cd over in, with room bytes of output.
// The input and output buffers are exactly their size, so overruns show
// under the sanitizers.
call_result convert(const icv_module &m, void *cd, const std::string &in, size_t room);
// A flush call (null input) with room bytes of output; room -1 passes a
// null output pointer, -2 a null output pointer address.
call_result flush(const icv_module &m, void *cd, long room);
// The same through icv_test_module().
call_result convert(void *cd, const std::string &in, size_t room);
call_result flush(void *cd, long room);

} // namespace icvtest
#endif

#endif
