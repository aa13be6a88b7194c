// The reliability checks of the designed module, over the modules beside it
// (BIG5-HKSCS2004%UCS-4BE, BIG5-HKSCS2004%UTF-8, UTF-8%BIG5-HKSCS2004):
// every allocation of opening made to fail in turn (through _icv_open,
// _icv_open_attr and _icv_iconvstr, with the transliteration library absent
// and present), open/convert/close cycles that must leave nothing behind,
// and threads that must each get their single-threaded result (run under
// ThreadSanitizer by run-sanitizers.sh).
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_interpose.h"

extern "C" int __lsan_do_recoverable_leak_check(void) __attribute__((weak));

namespace {

struct module {
    const char *name;  // the test's parameter name
    const char *label; // first word of the figures line (figures.sh)
    const char *file;
    std::string (*text)(uint32_t seed, size_t n); // a text of n random pieces
    const char *probe;                            // a short text it converts
    void *h = nullptr;
    void *(*open)(const char *) = nullptr;
    void *(*open_attr)(int, void *) = nullptr;
    size_t (*iconv)(void *, const char **, size_t *, char **, size_t *) = nullptr;
    void (*close)(void *) = nullptr;
    int (*ctl)(void *, int, void *) = nullptr;
    size_t (*str)(const char *, size_t *, char *, size_t *, int) = nullptr;
};

// Big5-HKSCS text of n pieces: ASCII, characters of the edition, the four
// sequences, illegal and unassigned input.
std::string big5_text(uint32_t seed, size_t n)
{
    static const char *pieces[] = {"A",        " ",        "\xA4\x40", "\xB0\xAA", "\x87\x40",
                                   "\x88\x62", "\x88\xA5", "\xFE\xFE", "\x9E\xE5", "\x88\x30",
                                   "\x81\x40", "\x80",     "IL--41",   "\xA1\x40"};
    std::string s;
    uint64_t g = seed * 6364136223846793005ull + 1;
    for (size_t i = 0; i < n; i++) {
        g = g * 6364136223846793005ull + 1442695040888963407ull;
        s += pieces[(g >> 33) % (sizeof pieces / sizeof pieces[0])];
    }
    return s;
}

// UTF-8 text of n pieces: ASCII, characters of the edition and of the
// designed table, the four sequences and their letters alone, marks
// without a counterpart, Thai letters the translit_thai library transliterates,
// a byte-order mark, illegal and truncated sequences, a hex escape.
std::string utf8_text(uint32_t seed, size_t n)
{
    static const char *pieces[] = {"A",
                                   " ",
                                   "\xE4\xB8\x80",     // U+4E00
                                   "\xF0\xA8\x8B\xA2", // U+282E2
                                   "\xE3\x87\x80",     // U+31C0, the edition only
                                   "\xEF\x8C\x83",     // U+F303, the designed table's
                                   "\xC3\x8A\xCC\x84", // U+00CA U+0304
                                   "\xC3\xAA\xCC\x8C", // U+00EA U+030C
                                   "\xC3\x8A",         // U+00CA alone
                                   "\xCC\x84",         // U+0304 alone: no counterpart
                                   "\xE0\xB8\x81",     // U+0E01, transliterated
                                   "\xEF\xBB\xBF",
                                   "\xC0\xAF",
                                   "\xF0\x90\x80",
                                   "\xED\xA0\x80",
                                   "IL--41"};
    std::string s;
    uint64_t g = seed * 6364136223846793005ull + 1;
    for (size_t i = 0; i < n; i++) {
        g = g * 6364136223846793005ull + 1442695040888963407ull;
        s += pieces[(g >> 33) % (sizeof pieces / sizeof pieces[0])];
    }
    return s;
}

module MODULES[] = {
    {"UCS4BE", "decode", ICV_DECODE_UCS4BE_FILE, big5_text, "A\xA4\x40"},
    {"UTF8", "decode", ICV_DECODE_UTF8_FILE, big5_text, "A\xA4\x40"},
    {"UTF8_BIG5HK", "utf8", ICV_UTF8_BIG5HK_FILE, utf8_text, "A\xE4\xB8\x80"},
};

const module &loaded(int i)
{
    module &m = MODULES[i];
    if (!m.h) {
        m.h = dlopen(m.file, RTLD_NOW | RTLD_LOCAL);
        if (!m.h) {
            fprintf(stderr, "%s\n", dlerror());
            abort();
        }
        m.open = (decltype(m.open))dlsym(m.h, "_icv_open");
        m.open_attr = (decltype(m.open_attr))dlsym(m.h, "_icv_open_attr");
        m.iconv = (decltype(m.iconv))dlsym(m.h, "_icv_iconv");
        m.close = (decltype(m.close))dlsym(m.h, "_icv_close");
        m.ctl = (decltype(m.ctl))dlsym(m.h, "_icv_iconvctl");
        m.str = (decltype(m.str))dlsym(m.h, "_icv_iconvstr");
    }
    return m;
}

// Blocks allocated and handles opened, and not released, in the trace.
struct Residue {
    size_t blocks = 0, handles = 0;
};

Residue residue_of_trace()
{
    std::map<const void *, int> blocks, handles;
    for (size_t i = 0; i < icv_trace_count(); ++i) {
        const icv_trace_event *e = icv_trace_at(i);
        if ((e->kind == ICV_TRACE_CALLOC || e->kind == ICV_TRACE_MALLOC) && e->ptr)
            blocks[e->ptr]++;
        else if (e->kind == ICV_TRACE_FREE && blocks.count(e->ptr))
            blocks[e->ptr]--;
        else if (e->kind == ICV_TRACE_DLOPEN && e->ptr)
            handles[e->ptr]++;
        else if (e->kind == ICV_TRACE_DLCLOSE)
            handles[e->ptr]--;
    }
    Residue r;
    for (auto &b : blocks)
        r.blocks += b.second != 0;
    for (auto &h : handles)
        r.handles += h.second != 0;
    return r;
}

class ModuleReliability : public ::testing::TestWithParam<int> {
  protected:
    void TearDown() override
    {
        icv_test_fail_alloc_at(-1);
        icv_test_set_translit_path(nullptr);
    }
};

TEST_P(ModuleReliability, EveryAllocationOfOpeningFailsCleanly)
{
    if (!icv_test_allocs_interposed())
        GTEST_SKIP() << "allocations are not interposed in sanitizer builds";
    const module &m = loaded(GetParam());
    const std::string in = m.probe;
    long injected = 0;
    for (const char *lib : {(const char *)nullptr, (const char *)ICV_TEST_TRANSLIT_THAI}) {
        icv_test_set_translit_path(lib);
        for (int how = 0; how < 3; how++) {
            // Run once without a fault to count the allocations, then fail
            // each in turn; one past the last nothing fails.
            long n = -1;
            for (long at = -1; n < 0 || at <= n; at++) {
                char out[32];
                size_t inlen = in.size(), outlen = sizeof out;
                icv_trace_begin();
                icv_test_fail_alloc_at(at);
                errno = 0;
                void *cd = (void *)-1;
                size_t r = 0;
                if (how == 0)
                    cd = m.open(nullptr);
                else if (how == 1)
                    cd = m.open_attr(NON_ID_TRANSLITERATE, nullptr);
                else
                    r = m.str(in.data(), &inlen, out, &outlen, 0);
                const int err = errno;
                const long calls = icv_test_alloc_calls();
                icv_test_fail_alloc_at(-1);
                const bool ok = how == 2 ? r != (size_t)-1 : cd != (void *)-1;
                if (ok && how != 2)
                    m.close(cd);
                icv_trace_end();
                const Residue res = residue_of_trace();
                if (at < 0) {
                    ASSERT_TRUE(ok);
                    n = calls;
                    ASSERT_GE(n, 1);
                    continue;
                }
                EXPECT_EQ(ok, at == n) << "allocation " << at << " of " << n;
                if (!ok) {
                    EXPECT_EQ(err, ENOMEM) << at;
                    injected++;
                }
                if (!ok && how == 2) {
                    EXPECT_TRUE(inlen == in.size() && outlen == sizeof out) << at;
                }
                EXPECT_EQ(res.blocks, 0u) << "allocation " << at << ": blocks left";
                EXPECT_EQ(res.handles, 0u) << "allocation " << at << ": handles left";
                EXPECT_EQ(icv_test_translit_refs(), 0) << at;
            }
        }
    }
    printf("%s faults (%s): %ld allocation failures injected\n", m.label, m.name, injected);
}

TEST_P(ModuleReliability, OpenConvertCloseLeavesNothingBehind)
{
    const module &m = loaded(GetParam());
    icv_test_set_translit_path(ICV_TEST_TRANSLIT_THAI);
    m.close(m.open_attr(NON_ID_TRANSLITERATE, nullptr));
    const std::string text = m.text(3, 40);
    const size_t heap_before = mallinfo2().uordblks;
    std::string first;
    long mismatches = 0;
    Residue traced;
    constexpr long kCycles = 30000;
    for (long i = 0; i < kCycles; ++i) {
        const bool trace = i < 100;
        if (trace)
            icv_trace_begin();
        void *cd = m.open_attr(NON_ID_TRANSLITERATE | REPLACE_INVALID, nullptr);
        ASSERT_NE(cd, (void *)-1);
        char out[512];
        const char *ip = text.data();
        char *op = out;
        size_t il = text.size(), ol = sizeof out;
        m.iconv(cd, &ip, &il, &op, &ol);
        m.close(cd);
        if (trace) {
            icv_trace_end();
            const Residue r = residue_of_trace();
            traced.blocks += r.blocks;
            traced.handles += r.handles;
        }
        std::string got(out, (size_t)(op - out));
        if (i == 0)
            first = got;
        else if (got != first)
            mismatches++;
    }
    const size_t heap_after = mallinfo2().uordblks;
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(traced.blocks, 0u);
    EXPECT_EQ(traced.handles, 0u);
    EXPECT_EQ(icv_test_translit_refs(), 0);
    if (icv_test_allocs_interposed()) {
        EXPECT_LT(heap_after, heap_before + 64 * 1024);
    }
    if (__lsan_do_recoverable_leak_check) {
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
    printf("%s cycles (%s): %ld open/convert/close cycles, heap %+ld bytes\n", m.label, m.name,
           kCycles, (long)heap_after - (long)heap_before);
}

// One thread's work: a text fed in small pieces with small output room into
// two descriptors, with flag changes; or one-shot conversions.
std::string stream_job(const module &m, int t)
{
    const std::string text = m.text(100 + (uint32_t)t, 600);
    const unsigned flags[] = {REPLACE_INVALID, ILLEGAL_DISCARD, ILLEGAL_REPLACE_HEX,
                              REPLACE_INVALID | ILLEGAL_RESTORE_HEX};
    std::string all;
    for (int k = 0; k < 2; k++) {
        void *cd = m.open_attr((int)flags[(t + k) % 4], nullptr);
        if (cd == (void *)-1)
            return "open failed";
        size_t pos = 0, limit = 0, calls = 0;
        while (pos < text.size()) {
            limit = std::min(text.size(), std::max(limit, pos) + 1 + (pos * 7 + (size_t)t) % 13);
            char out[64];
            const size_t room = 8 + (pos + calls) % 50;
            const char *ip = text.data() + pos;
            char *op = out;
            size_t il = limit - pos, ol = room;
            size_t r = m.iconv(cd, &ip, &il, &op, &ol);
            all.append(out, (size_t)(op - out));
            all += r == (size_t)-1 ? "e" + std::to_string(errno) : std::to_string(r);
            pos = (size_t)(ip - text.data());
            if (r == (size_t)-1 && errno == EINVAL && limit == text.size())
                break;
            if (++calls % 5 == 0) {
                int on = (int)(calls / 5 % 2);
                m.ctl(cd, SET_DISCARD, &on);
            }
        }
        char tail[64];
        char *op = tail;
        size_t ol = sizeof tail;
        m.iconv(cd, nullptr, nullptr, &op, &ol);
        all.append(tail, (size_t)(op - tail)) += "|";
        m.close(cd);
    }
    return all;
}

std::string oneshot_job(const module &m, int t)
{
    std::string all;
    for (int k = 0; k < 4; ++k) {
        const std::string text = m.text(500 + (uint32_t)(t * 10 + k), 200);
        std::string out(text.size() * 24, '\0');
        size_t inlen = text.size(), outlen = out.size();
        size_t r = m.str(text.data(), &inlen, out.data(), &outlen, k);
        all += out.substr(0, out.size() - outlen) + std::to_string(r) + "|";
    }
    return all;
}

TEST_P(ModuleReliability, EveryThreadGetsItsSingleThreadedResult)
{
    const module &m = loaded(GetParam());
    constexpr int kStream = 8, kOneShot = 2, kRounds = 150;
    std::vector<std::string> want;
    for (int t = 0; t < kStream; ++t)
        want.push_back(stream_job(m, t));
    for (int t = 0; t < kOneShot; ++t)
        want.push_back(oneshot_job(m, t));
    for (size_t i = 1; i < want.size(); ++i)
        ASSERT_NE(want[i], want[i - 1]);
    std::atomic<int> mismatches{0}, rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kStream + kOneShot; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                std::string got = t < kStream ? stream_job(m, t) : oneshot_job(m, t - kStream);
                if (got != want[(size_t)t])
                    mismatches++;
                rounds++;
            }
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(rounds.load(), (kStream + kOneShot) * kRounds);
    printf("%s threads (%s): %d threads, %d rounds compared, %d mismatches\n", m.label, m.name,
           kStream + kOneShot, rounds.load(), mismatches.load());
}

INSTANTIATE_TEST_SUITE_P(Modules, ModuleReliability, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(MODULES[i.param].name);
                         });

} // namespace
