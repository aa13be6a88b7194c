// Threads of the multi-threaded rows: each benchmark thread runs on a core
// of its own from the list given with --thread-cpus (thread i on the i-th,
// modulo the list), while the rest of the benchmark stays on the one core
// bench/run.sh pins it to.
#ifndef BENCH_THREADS_H
#define BENCH_THREADS_H

#include <benchmark/benchmark.h>
#include <sched.h>

#include <string>
#include <vector>

namespace bench {

// "14,13,12" or "7-14"; dies on anything else.
void set_thread_cpus(const std::string &list);
const std::vector<int> &thread_cpus();

// Moves the calling benchmark thread to its core for its lifetime and back
// to where it ran before at the end (thread 0 is the main thread).
class PinnedThread {
  public:
    explicit PinnedThread(const benchmark::State &st);
    ~PinnedThread();
    PinnedThread(const PinnedThread &) = delete;
    PinnedThread &operator=(const PinnedThread &) = delete;

  private:
    cpu_set_t saved_;
    bool pinned_ = false;
};

// The "allocs" counter of a row run by st.threads() threads: set by thread
// 0 alone, as calls per iteration of one thread.
void report_allocs_threads(benchmark::State &st, unsigned long before, unsigned long after);

} // namespace bench

#endif
