// Interposition layer for tests, linked into a test executable that exports
// its symbols: the module's calls of dlopen, dlsym, dlclose, calloc, malloc
// and free resolve to the definitions here, which trace them, redirect the
// transliteration library's fixed path and inject allocation failures.
#ifndef ICV_TEST_INTERPOSE_H
#define ICV_TEST_INTERPOSE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// What a dlopen of the module's fixed transliteration path loads instead:
// path, or nothing at all (the library is absent) when path is NULL, which
// is the default. The string is copied.
void icv_test_set_translit_path(const char *path);

enum icv_trace_kind {
    ICV_TRACE_DLOPEN,  // ptr: the handle returned; name: the path asked for
    ICV_TRACE_DLSYM,   // ptr: the address returned; name: the symbol
    ICV_TRACE_DLCLOSE, // ptr: the handle
    ICV_TRACE_CALLOC,  // ptr: the block (NULL when it failed); size: bytes
    ICV_TRACE_MALLOC,  // likewise
    ICV_TRACE_FREE,    // ptr: the block
};

struct icv_trace_event {
    int kind;
    const void *ptr;
    size_t size;
    char name[128];
};

// Starts recording (clearing earlier events) and stops it. Events of every
// caller are recorded while active, so tests pick out those they know.
void icv_trace_begin(void);
void icv_trace_end(void);
size_t icv_trace_count(void);
const struct icv_trace_event *icv_trace_at(size_t i);

// Nonzero when the allocation and dlsym interposers are built (not under
// sanitizers, which bring their own allocator and look up functions early).
int icv_test_allocs_interposed(void);
// Makes the n-th calloc or malloc from now fail with ENOMEM (n = 0: the
// next one); a negative n disables injection. Only one failure is injected.
void icv_test_fail_alloc_at(long n);
// Number of calloc and malloc calls since the last icv_test_fail_alloc_at.
long icv_test_alloc_calls(void);
// Live dlopen handles of the redirected library (opens minus closes).
long icv_test_translit_refs(void);

#ifdef __cplusplus
}
#endif

#endif
