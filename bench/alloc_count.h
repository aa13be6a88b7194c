// Allocation counter: malloc/calloc/realloc of the whole process (the loaded
// modules included) are counted, then forwarded to the C library's.
#ifndef BENCH_ALLOC_COUNT_H
#define BENCH_ALLOC_COUNT_H

#include <benchmark/benchmark.h>

namespace bench {

// Calls of malloc/calloc/realloc so far, in every thread.
unsigned long allocs_now();

// Sets the "allocs" counter: calls per iteration between the two readings.
void report_allocs(benchmark::State &st, unsigned long before, unsigned long after);

} // namespace bench

#endif
