// The counting malloc/calloc/realloc. They are defined in the executable,
// which exports them (ENABLE_EXPORTS), so they interpose on the C library's
// for every shared object of the process, the module included.
#include "alloc_count.h"

#include <stddef.h>

#include <atomic>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}

namespace {
std::atomic<unsigned long> g_allocs{0};
}

extern "C" void *malloc(size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
extern "C" void *realloc(void *p, size_t n)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace bench {

unsigned long allocs_now() { return g_allocs.load(std::memory_order_relaxed); }

void report_allocs(benchmark::State &st, unsigned long before, unsigned long after)
{
    st.counters["allocs"] = double(after - before) / double(st.iterations());
}

} // namespace bench
