// Short strings: the same set of 20-character strings converted one at a
// time, at 1, 2, 4 and 8 threads, by one-shot calls (_icv_iconvstr, with the
// transliteration library in each setting of translit_setting.h, against
// glibc's iconv_open+iconv+iconv_close) and by reused descriptors.
#include <iconv.h>
#include <stdio.h>
#include <time.h>

#include "alloc_count.h"
#include "module.h"
#include "peers.h"
#include "rows.h"
#include "table.h"
#include "threads.h"
#include "translit_setting.h"

namespace bench {

namespace {

// Times one conversion of each short string per benchmark iteration. add_short_rows cuts the
// strings from the real text, stores them for the rows and registers one group for each thread
// count. The bench functions share that read-only set and convert to a small stack buffer of their
// own. The iconvstr rows get their place in the groups first and their function later, so that all
// thread counts of one library setting are registered before the next setting.
struct Shorts {
    std::vector<Bytes> s;
    size_t bytes = 0;
};

// One iteration converts the whole set, so both totals are iterations times the set's size: 10
// iterations over 1000 strings are 10000 items and, at 80 bytes each, 800000 bytes.
void per_string(benchmark::State &st, const Shorts *sh)
{
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(sh->bytes));
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(sh->s.size()));
}

// Microseconds since an arbitrary start, so only the difference of two readings means something.
// CLOCK_MONOTONIC is not moved when the wall clock is set.
double now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// The first one-shot call after the library is installed maps it (later
// ones find it loaded, with -z nodelete); its cost, once, for the notes.
std::string *g_first_call_note = nullptr;

// Thread 0 of bench_iconvstr calls this before its loop, so the cost stays out of the timed
// iterations.
void time_first_call(const Shorts *sh)
{
    static bool done = false;
    if (done || !g_first_call_note)
        return;
    // The benchmark library may run a function several times to settle its iteration count; the
    // flag keeps the note from the first run, as later calls would find the library loaded.
    done = true;
    char out[256];
    size_t il = sh->s[0].size(), ol = sizeof out;
    const double t0 = now_us();
    g_mod.iconvstr(sh->s[0].data(), &il, out, &ol, 0);
    const double t1 = now_us();
    char note[160];
    snprintf(note, sizeof note,
             "first one-shot call after installing the library (maps it): %.1f us", t1 - t0);
    *g_first_call_note = note;
}

void bench_iconvstr(benchmark::State &st, const Shorts *sh, Setting s)
{
    PinnedThread pin(st);
    // The setting belongs to the process, so one thread enters it. The others wait at the start of
    // the timed loop until all threads have arrived there, so none converts before the setting is
    // in place.
    if (st.thread_index() == 0) {
        std::string err;
        if (!enter_setting(s, &err))
            st.SkipWithError(err.c_str());
        else if (s == Setting::installed)
            time_first_call(sh);
    }
    char out[256];
    // Counted from here, so allocations made while entering the setting are not charged to the
    // calls.
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            // The call updates both counts, so they are set anew for each string.
            size_t il = b.size(), ol = sizeof out;
            size_t r = g_mod.iconvstr(b.data(), &il, out, &ol, 0);
            // Stricter than a test for an error: a nonzero result or unread input also ends the
            // row.
            if (r != 0 || il != 0) {
                st.SkipWithError("conversion failed");
                return;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs_threads(st, a0, allocs_now());
    per_string(st, sh);
}

// Each thread runs this function itself and so opens its own descriptor, once, outside the timing
// and the allocation count.
void bench_ours_reused(benchmark::State &st, const Shorts *sh)
{
    PinnedThread pin(st);
    void *cd = g_mod.open(nullptr);
    char out[256];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            if (!ours_whole(cd, b.data(), b.size(), out, sizeof out, &w)) {
                st.SkipWithError("conversion failed");
                break;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs_threads(st, a0, allocs_now());
    per_string(st, sh);
    g_mod.close(cd);
}

// Opening and closing stand inside the loop, so their time and allocations are part of each call,
// as they are for a one-shot conversion.
void bench_glibc_open_close(benchmark::State &st, const Shorts *sh)
{
    PinnedThread pin(st);
    char out[256];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            iconv_t cd = iconv_open("BIG5-HKSCS", "UCS-4BE");
            bool ok = cd != reinterpret_cast<iconv_t>(-1)
                      && glibc_whole(cd, b.data(), b.size(), out, sizeof out, &w);
            // Closed before the result is looked at, so a failed conversion does not leak the
            // descriptor. A failed open returns -1, which must not be passed to iconv_close.
            if (cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(cd);
            if (!ok) {
                st.SkipWithError("conversion failed");
                break;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs_threads(st, a0, allocs_now());
    per_string(st, sh);
}

void bench_glibc_reused(benchmark::State &st, const Shorts *sh)
{
    PinnedThread pin(st);
    iconv_t cd = iconv_open("BIG5-HKSCS", "UCS-4BE");
    char out[256];
    size_t w = 0;
    unsigned long a0 = allocs_now();
    for (auto _ : st) {
        for (const Bytes &b : sh->s) {
            if (!glibc_whole(cd, b.data(), b.size(), out, sizeof out, &w)) {
                st.SkipWithError("conversion failed");
                break;
            }
            benchmark::DoNotOptimize(out);
        }
    }
    report_allocs_threads(st, a0, allocs_now());
    per_string(st, sh);
    iconv_close(cd);
}

// The row's key: add_short_rows passes it to place and later to run, and both must get the same
// string for the function to meet its label.
const char *setting_row(Setting s)
{
    switch (s) {
    case Setting::absent:
        return "iconvstr_absent";
    case Setting::unpinned:
        return "iconvstr_unpinned";
    case Setting::installed:
        return "iconvstr_installed";
    case Setting::held:
        return "iconvstr_held";
    }
    return "?";
}

} // namespace

void add_short_rows(const Input &real)
{
    // Strings of 20 characters cut from the filtered real text.
    Shorts sh;
    const Bytes &r = real.ucs4;
    // The step is 97 strings long, which spreads the samples over the text: they start at bytes 0,
    // 7760, 15520 and so on. Offsets are multiples of 4, so no character is split. A text under
    // about 7.7 MB gives fewer than 1000 strings.
    for (size_t off = 0; off + 80 <= r.size() && sh.s.size() < 1000; off += 80 * 97) {
        sh.s.emplace_back(r.begin() + long(off), r.begin() + long(off) + 80);
        sh.bytes += 80;
    }
    // The rows run after this function has returned, so they need a set that outlives the local
    // one.
    const Shorts *p = keep(std::move(sh));

    const Setting settings[] = {Setting::absent, Setting::unpinned, Setting::installed,
                                Setting::held};
    std::vector<Group *> groups;
    for (int t : {1, 2, 4, 8}) {
        char name[32], hdr[256];
        snprintf(name, sizeof name, "short_%dt", t);
        snprintf(hdr, sizeof hdr,
                 "short, %d thread%s: %zu strings of 20 chars from the real text, one at a time"
                 " (us/call per thread)",
                 t, t > 1 ? "s" : "", p->s.size());
        Group &g = new_group(name, hdr);
        g.per_call = true;
        if (t == 1)
            g.notes.push_back(
                "iconvstr = _icv_iconvstr per string; not held = at the fixed path, loaded by"
                " no one but the module's own calls; held = the process has it open too");
        groups.push_back(&g);
        add(g, "glibc_open", "glibc iconv_open+iconv+iconv_close", bench_glibc_open_close, p)
            ->Threads(t);
        for (Setting s : settings) {
            std::string why;
            // Only the position and label are fixed here, between the glibc and the reused rows;
            // the function follows in the last loop. A setting that is not available gets one
            // note, in the first group, not four.
            if (setting_available(s, &why))
                place(g, setting_row(s), std::string("ours iconvstr, ") + setting_label(s));
            else if (t == 1)
                g.notes.push_back(std::string("ours iconvstr, ") + setting_label(s) + ": skipped, "
                                  + why);
        }
        add(g, "glibc_reused", "glibc, reused iconv_t", bench_glibc_reused, p)->Threads(t);
        add(g, "ours_reused", "ours, reused descriptor", bench_ours_reused, p)->Threads(t);
    }
    // Added after the other notes of this function, because a further one could move the strings
    // and leave the pointer dangling. It stays empty if the first call is never timed.
    groups[0]->notes.emplace_back();
    g_first_call_note = &groups[0]->notes.back();
    // The settings run in their order across all thread counts: a library
    // linked -z nodelete cannot be made absent again once loaded.
    for (Setting s : settings) {
        std::string why;
        if (!setting_available(s, &why))
            continue;
        // The groups were made for 1, 2, 4 and 8 threads in that order, so index 3 gives 1 << 3 =
        // 8 threads.
        for (size_t i = 0; i < groups.size(); i++)
            run(*groups[i], setting_row(s), bench_iconvstr, p, s)->Threads(1 << i);
    }
}

} // namespace bench
