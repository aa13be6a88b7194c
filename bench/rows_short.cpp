// Short strings: the same set of about 20-character strings, converted one
// at a time, by one-shot calls and by reused descriptors.
#include <iconv.h>
#include <stdio.h>

#include "alloc_count.h"
#include "module.h"
#include "peers.h"
#include "rows.h"
#include "table.h"

namespace bench {

namespace {

struct Shorts {
    std::vector<Bytes> s;
    size_t bytes = 0;
};

void bench_short_iconvstr(benchmark::State &st, const Shorts *sh)
{
    char out[256];
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            size_t il = b.size(), ol = sizeof out;
            size_t r = g_mod.convstr(b.data(), &il, out, &ol, 0);
            if (r != 0 || il != 0) {
                st.SkipWithError("conversion failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sh->bytes));
}

void bench_short_ours_reused(benchmark::State &st, const Shorts *sh)
{
    void *cd = g_mod.open(nullptr);
    char out[256];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            if (!ours_whole(cd, b.data(), b.size(), out, sizeof out, &w)) {
                st.SkipWithError("conversion failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sh->bytes));
    g_mod.close(cd);
}

void bench_short_glibc_open_close(benchmark::State &st, const Shorts *sh)
{
    char out[256];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            iconv_t cd = iconv_open("BIG5-HKSCS", "UCS-4BE");
            bool ok = cd != reinterpret_cast<iconv_t>(-1)
                      && glibc_whole(cd, b.data(), b.size(), out, sizeof out, &w);
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
            if (!ok) {
                st.SkipWithError("conversion failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sh->bytes));
}

void bench_short_glibc_reused(benchmark::State &st, const Shorts *sh)
{
    iconv_t cd = iconv_open("BIG5-HKSCS", "UCS-4BE");
    char out[256];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            if (!glibc_whole(cd, b.data(), b.size(), out, sizeof out, &w)) {
                st.SkipWithError("conversion failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs(st, a0, allocs_now());
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sh->bytes));
    iconv_close(cd);
}

} // namespace

// Strings of 20 characters cut from the filtered real text.
void add_short_rows(const Input &real)
{
    Shorts sh;
    const Bytes &r = real.ucs4;
    for (size_t off = 0; off + 80 <= r.size() && sh.s.size() < 1000; off += 80 * 97) {
        sh.s.emplace_back(r.begin() + long(off), r.begin() + long(off) + 80);
        sh.bytes += 80;
    }
    const Shorts *p = keep(std::move(sh));
    char hdr[256];
    snprintf(hdr, sizeof hdr, "short: %zu strings of 20 chars from the real text", p->s.size());
    Group &g = new_group("short", hdr);
    add(g, "iconvstr", "ours, _icv_iconvstr per string", bench_short_iconvstr, p);
    add(g, "glibc_open", "glibc iconv_open+iconv+iconv_close", bench_short_glibc_open_close, p);
    add(g, "ours_reused", "ours, reused descriptor", bench_short_ours_reused, p);
    add(g, "glibc_reused", "glibc, reused iconv_t", bench_short_glibc_reused, p);
}

} // namespace bench
