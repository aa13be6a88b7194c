/*
 * Pins benchmark threads to the listed cores and averages allocation counts over the threads.
 * set_thread_cpus must finish before the benchmarks start, since their threads read g_cpus without
 * a lock. With an empty list no thread is pinned.
 */
#include "threads.h"

#include <stdlib.h>

#include "util.h"

namespace bench {

namespace {
std::vector<int> g_cpus;
}

void set_thread_cpus(const std::string &list)
{
    g_cpus.clear();
    size_t pos = 0;
    while (pos < list.size()) {
        size_t end = list.find(',', pos);
        if (end == std::string::npos)
            end = list.size();
        // An item is one core or a range: "0-3,8" gives 0, 1, 2, 3 and 8.
        const std::string item = list.substr(pos, end - pos);
        char *rest = nullptr;
        const long a = strtol(item.c_str(), &rest, 10);
        long b = a;
        if (*rest == '-')
            b = strtol(rest + 1, &rest, 10);
        if (item.empty() || *rest != '\0' || a < 0 || b < a || b >= CPU_SETSIZE)
            die("--thread-cpus: not a list of cores: " + list);
        for (long c = a; c <= b; c++)
            g_cpus.push_back(int(c));
        pos = end + 1;
    }
}

const std::vector<int> &thread_cpus() { return g_cpus; }

PinnedThread::PinnedThread(const benchmark::State &st)
{
    if (g_cpus.empty() || sched_getaffinity(0, sizeof saved_, &saved_) != 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    // More threads than cores wrap round: with 4 cores, thread 5 shares the core of thread 1.
    CPU_SET(g_cpus[size_t(st.thread_index()) % g_cpus.size()], &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
}

PinnedThread::~PinnedThread()
{
    // The thread may go on to run other benchmarks, which would inherit the single core if the
    // saved mask were not put back.
    if (pinned_)
        sched_setaffinity(0, sizeof saved_, &saved_);
}

void report_allocs_threads(benchmark::State &st, unsigned long before, unsigned long after)
{
    if (st.thread_index() == 0)
        st.counters["allocs"] =
            double(after - before) / (double(st.iterations()) * double(st.threads()));
}

} // namespace bench
