/*
 * Definitions of the loader and allocator functions stand in front of the C library's: each does
 * its own bookkeeping, calls the real function and passes the outcome to record. A thread-local
 * depth counter, raised around calls into the loader, keeps the allocations made there out of both
 * the trace and the failure count. The redirect, the trace and the injected failure are separate
 * global states, set by the icv_ functions. Under the address and thread sanitizers the allocator
 * and dlsym parts are left out, and stubs keep the callers linking.
 */
#include "icv_test_interpose.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

#include "generic_iconv/icv_module.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces the sanitizers with these macros; Clang is asked through __has_feature below.
#define ICV_NO_ALLOC_INTERPOSE 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ICV_NO_ALLOC_INTERPOSE 1
#endif
#endif

namespace {

constexpr size_t MAX_EVENTS = 4096;
// A fixed array, since record runs inside malloc and must not allocate.
icv_trace_event g_events[MAX_EVENTS];
std::atomic<size_t> g_event_count{0};
std::atomic<bool> g_tracing{false};
// Set while an interposer records, so that allocations made inside the real
// functions are not recorded as the caller's.
thread_local int t_inside = 0;

// Copies stop one byte short of the end, so the last byte keeps its initial zero and ends even a
// truncated path.
char g_translit_path[4096];
std::atomic<bool> g_translit_set{false};
std::atomic<void *> g_translit_handle{NULL};
std::atomic<long> g_translit_refs{0};

std::atomic<long> g_fail_at{-1};
std::atomic<long> g_alloc_calls{0};

void record(int kind, const void *ptr, size_t size, const char *name)
{
    if (!g_tracing.load(std::memory_order_relaxed) || t_inside)
        return;
    // Each caller takes its own slot, so threads do not write the same event. The counter runs on
    // past the array, which is why icv_trace_count caps it.
    size_t i = g_event_count.fetch_add(1);
    if (i >= MAX_EVENTS)
        return;
    g_events[i].kind = kind;
    g_events[i].ptr = ptr;
    g_events[i].size = size;
    g_events[i].name[0] = 0;
    if (name) {
        strncpy(g_events[i].name, name, sizeof g_events[i].name - 1);
        g_events[i].name[sizeof g_events[i].name - 1] = 0;
    }
}

typedef void *(*dlopen_fn)(const char *, int);
typedef void *(*dlsym_fn)(void *, const char *);
typedef int (*dlclose_fn)(void *);

#ifdef ICV_NO_ALLOC_INTERPOSE
dlsym_fn real_dlsym() { return dlsym; }
#else
// Plain dlsym would find the definition in this executable, so the real one is fetched by version
// with dlvsym, trying each tag until one exists.
dlsym_fn real_dlsym()
{
    static dlsym_fn fn = NULL;
    if (!fn) {
        const char *versions[] = {"GLIBC_2.34", "GLIBC_2.2.5", "GLIBC_2.0"};
        for (const char *v : versions)
            if ((fn = (dlsym_fn)dlvsym(RTLD_NEXT, "dlsym", v)) != NULL)
                break;
    }
    return fn;
}
#endif

template <typename F> F next_fn(const char *name) { return (F)real_dlsym()(RTLD_NEXT, name); }

} // namespace

extern "C" {

void icv_test_set_translit_path(const char *path)
{
    if (path == NULL) {
        g_translit_set = false;
        return;
    }
    strncpy(g_translit_path, path, sizeof g_translit_path - 1);
    g_translit_set = true;
}

void icv_trace_begin(void)
{
    // Recording is off while the count returns to zero, and back on only afterwards.
    g_tracing = false;
    g_event_count = 0;
    g_tracing = true;
}

void icv_trace_end(void) { g_tracing = false; }

size_t icv_trace_count(void)
{
    size_t n = g_event_count.load();
    return n < MAX_EVENTS ? n : MAX_EVENTS;
}

const icv_trace_event *icv_trace_at(size_t i)
{
    return i < icv_trace_count() ? &g_events[i] : NULL;
}

long icv_test_translit_refs(void) { return g_translit_refs.load(); }

// The real functions are looked up lazily, inside the guard, so that what
// the loader allocates or frees for the lookup is not traced as the caller's.
void *dlopen(const char *file, int mode)
{
    t_inside++;
    static dlopen_fn real = next_fn<dlopen_fn>("dlopen");
    void *h;
    if (file != NULL && strcmp(file, TRANSLIT_LIB_PATH) == 0) {
        // With no path set the open fails without reaching the loader, as if the library were
        // absent.
        if (g_translit_set) {
            h = real(g_translit_path, mode);
            if (h != NULL) {
                g_translit_handle = h;
                g_translit_refs++;
            }
        } else {
            h = NULL;
        }
    } else {
        h = real(file, mode);
    }
    t_inside--;
    // Recorded after the guard is lowered, since record ignores everything while t_inside is
    // nonzero.
    record(ICV_TRACE_DLOPEN, h, 0, file);
    return h;
}

#ifndef ICV_NO_ALLOC_INTERPOSE
// Not under the sanitizers, whose runtimes look up their own functions with
// dlsym before this executable is ready to trace anything.
void *dlsym(void *handle, const char *name)
{
    t_inside++;
    void *p = real_dlsym()(handle, name);
    t_inside--;
    record(ICV_TRACE_DLSYM, p, 0, name);
    return p;
}
#endif

int dlclose(void *handle)
{
    // The C library declares the handle nonnull, so a test of handle itself
    // could be compiled away; the held handle is tested instead.
    void *held = g_translit_handle.load();
    if (held != NULL && handle == held)
        g_translit_refs--;
    // Noted before the real call, so the event precedes whatever the unloading does.
    record(ICV_TRACE_DLCLOSE, handle, 0, NULL);
    t_inside++;
    static dlclose_fn real = next_fn<dlclose_fn>("dlclose");
    int r = real(handle);
    t_inside--;
    return r;
}

#ifndef ICV_NO_ALLOC_INTERPOSE
extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void __libc_free(void *);

int icv_test_allocs_interposed(void) { return 1; }

void icv_test_fail_alloc_at(long n)
{
    // The count restarts before the new position is armed, so an old count cannot match it.
    g_alloc_calls = 0;
    g_fail_at = n;
}

long icv_test_alloc_calls(void) { return g_alloc_calls.load(); }

// Decides whether this allocation is the one to fail. After icv_test_fail_alloc_at(2), calls 0 and
// 1 succeed and the third, numbered 2, fails; the position then returns to -1, so later calls
// succeed. Calls made inside the loader are neither counted nor failed.
static bool should_fail()
{
    if (t_inside)
        return false;
    long i = g_alloc_calls.fetch_add(1);
    long f = g_fail_at.load();
    if (f >= 0 && i == f) {
        g_fail_at = -1;
        return true;
    }
    return false;
}

void *malloc(size_t size)
{
    void *p = should_fail() ? NULL : __libc_malloc(size);
    if (p == NULL)
        errno = ENOMEM;
    record(ICV_TRACE_MALLOC, p, size, NULL);
    return p;
}

void *calloc(size_t n, size_t size)
{
    void *p = should_fail() ? NULL : __libc_calloc(n, size);
    if (p == NULL)
        errno = ENOMEM;
    record(ICV_TRACE_CALLOC, p, n * size, NULL);
    return p;
}

void free(void *p)
{
    // The event goes in before the block is released; otherwise another thread could be given the
    // same address and record its malloc first.
    if (p != NULL)
        record(ICV_TRACE_FREE, p, 0, NULL);
    __libc_free(p);
}
#else
int icv_test_allocs_interposed(void) { return 0; }

void icv_test_fail_alloc_at(long n) { (void)n; }

long icv_test_alloc_calls(void) { return 0; }
#endif

} // extern "C"
