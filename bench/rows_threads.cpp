// Thread scaling: 1, 2, 4 and 8 threads, each converting a copy of its own
// of the same text with a descriptor of its own, on cores of their own
// (--thread-cpus).
#include <iconv.h>
#include <stdio.h>

#include <algorithm>

#include "module.h"
#include "peers.h"
#include "rows.h"
#include "table.h"
#include "threads.h"

namespace bench {

namespace {

constexpr size_t kSlice = size_t(1) << 20; // bytes of UCS-4BE per thread
constexpr int kMaxThreads = 8;

struct Slices {
    std::vector<Bytes> s;
};

void bench_ours_threads(benchmark::State &st, const Slices *sl)
{
    PinnedThread pin(st);
    const Bytes &in = sl->s[size_t(st.thread_index())];
    void *cd = g_mod.open(nullptr);
    Bytes out(in.size() / 2 + 64);
    size_t w = 0;
    for (auto _ : st) {
        if (!ours_whole(cd, in.data(), in.size(), out.data(), out.size(), &w)) {
            st.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    g_mod.close(cd);
}

void bench_glibc_threads(benchmark::State &st, const Slices *sl)
{
    PinnedThread pin(st);
    const Bytes &in = sl->s[size_t(st.thread_index())];
    iconv_t cd = iconv_open("BIG5-HKSCS", "UCS-4BE");
    Bytes out(in.size() / 2 + 64);
    size_t w = 0;
    for (auto _ : st) {
        if (!glibc_whole(cd, in.data(), in.size(), out.data(), out.size(), &w)) {
            st.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(in.size()));
    iconv_close(cd);
}

} // namespace

void add_thread_rows(const Input &real)
{
    // Each thread converts a copy of its own of the same 1 MiB cut of the
    // real text, so that every thread count converts the same mix of
    // characters and the ratio to one thread measures the threads alone.
    Slices sl;
    const Bytes &r = real.ucs4;
    const size_t n = std::min(kSlice, r.size()) & ~size_t(3);
    const size_t off = ((r.size() - n) / 2) & ~size_t(3);
    for (int i = 0; i < kMaxThreads; i++)
        sl.s.emplace_back(r.begin() + long(off), r.begin() + long(off + n));
    const Slices *p = keep(std::move(sl));
    char hdr[256];
    snprintf(hdr, sizeof hdr,
             "threads: each thread converts its own copy of a %s cut of the real text with its"
             " own descriptor; MB/s of all threads, ratio to one thread (%zu cores listed)",
             human(p->s[0].size()).c_str(), thread_cpus().size());
    Group &g = new_group("threads", hdr);
    for (int t : {1, 2, 4, 8})
        add(g, "ours_" + std::to_string(t) + "t",
            "ours, " + std::to_string(t) + " thread" + (t > 1 ? "s" : ""), bench_ours_threads, p)
            ->Threads(t);
    Group &gg = new_group("threads_glibc", "threads, glibc iconv(3) on the same cuts");
    for (int t : {1, 8})
        add(gg, "glibc_" + std::to_string(t) + "t",
            "glibc, " + std::to_string(t) + " thread" + (t > 1 ? "s" : ""), bench_glibc_threads, p)
            ->Threads(t);
    if (thread_cpus().size() < size_t(kMaxThreads))
        g.notes.push_back("fewer cores listed than threads (--thread-cpus): threads share them");
}

} // namespace bench
