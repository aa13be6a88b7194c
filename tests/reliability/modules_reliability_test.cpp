// The reliability checks of every module pair: every allocation of opening
// made to fail in turn (through _icv_open, _icv_open_attr and
// _icv_iconvstr, with the transliteration library absent and present),
// open/convert/close cycles that must leave nothing behind, and threads
// that must each get their single-threaded result (run under
// ThreadSanitizer by run-sanitizers.sh).
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "icv_test_interpose.h"
#include "icv_test_pairs.h"

// Weak, so its address is null when no leak checker is linked in; test the name before calling it,
// as the cycle test below does.
extern "C" int __lsan_do_recoverable_leak_check(void) __attribute__((weak));

namespace {

using icvtest::module_pair;

// A text of the pair: n random characters of every kind (illegal input
// too), the same for the same seed.
std::string text_of(const module_pair &p, uint32_t seed, size_t n)
{
    std::mt19937_64 rng(seed);
    return icvtest::random_text(p, rng, n, false);
}

// Blocks allocated and handles opened, and not released, in the trace.
struct Residue {
    size_t blocks = 0, handles = 0;
};

// Counts are kept per address because the allocator may hand the same address out again after a
// free: allocate, free, allocate, free runs 1, 0, 1, 0 and ends balanced. A failed call has a null
// pointer and is not counted. A free of an address never seen in the trace is ignored, but a close
// of an unseen handle goes to -1.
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
    // Tested against 0 rather than for being positive, so a block freed twice (-1) counts as
    // residue just as a leaked one (1) does.
    for (auto &b : blocks)
        r.blocks += b.second != 0;
    for (auto &h : handles)
        r.handles += h.second != 0;
    return r;
}

class ModuleReliability : public icvtest::PairTest {
  protected:
    // A failed ASSERT leaves the test body early, so the armed fault and the library path are
    // reset here, or they would carry over into the next test.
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
    const icv_module &m = mod();
    const std::string in = icvtest::source_text(pair(), {'A', 'b'});
    long injected = 0;
    // A null path stands for the absent library. The casts give both elements one type, which the
    // braced list needs.
    for (const char *lib : {(const char *)nullptr, (const char *)ICV_TEST_TRANSLIT_THAI}) {
        icv_test_set_translit_path(lib);
        // 0 is open, 1 is open_attr and 2 is iconvstr, which hands back no descriptor.
        for (int how = 0; how < 3; how++) {
            // Run once without a fault to count the allocations, then fail
            // each in turn; one past the last nothing fails.
            long n = -1;
            // With n = 3 the runs are at = -1 (count only), 0, 1, 2 (each must fail) and 3 (must
            // succeed). The n < 0 test lets the counting run in before n is known.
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
                    r = m.iconvstr(in.data(), &inlen, out, &outlen, 0);
                // Saved at once, since the calls that follow may overwrite errno.
                const int err = errno;
                // Read before disarming and before the descriptor is closed, so the count covers
                // just the call being tested.
                const long calls = icv_test_alloc_calls();
                icv_test_fail_alloc_at(-1);
                const bool ok = how == 2 ? r != (size_t)-1 : cd != (void *)-1;
                // Closed while the trace still runs, so that its frees and library close pair with
                // what opening took.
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
                // Checks both directions: a swallowed allocation failure is as wrong as a failure
                // at n, where no fault is reached.
                EXPECT_EQ(ok, at == n) << "allocation " << at << " of " << n;
                if (!ok) {
                    EXPECT_EQ(err, ENOMEM) << at;
                    injected++;
                }
                if (!ok && how == 2) {
                    // A failed one-shot call must leave both lengths as passed in, here in.size()
                    // and 32.
                    EXPECT_TRUE(inlen == in.size() && outlen == sizeof out) << at;
                }
                EXPECT_EQ(res.blocks, 0u) << "allocation " << at << ": blocks left";
                EXPECT_EQ(res.handles, 0u) << "allocation " << at << ": handles left";
                EXPECT_EQ(icv_test_translit_refs(), 0) << at;
            }
        }
    }
    printf("pair faults (%s): %ld allocation failures injected\n", pair().name.c_str(), injected);
}

TEST_P(ModuleReliability, OpenConvertCloseLeavesNothingBehind)
{
    const icv_module &m = mod();
    icv_test_set_translit_path(ICV_TEST_TRANSLIT_THAI);
    // One cycle before the heap is measured, so that one-time setup does not count as growth.
    m.close(m.open_attr(NON_ID_TRANSLITERATE, nullptr));
    const std::string text = text_of(pair(), 3, 40);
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
            // The residues are unsigned, so a total of zero means that each traced cycle left
            // nothing.
            traced.blocks += r.blocks;
            traced.handles += r.handles;
        }
        // Built after the trace has ended, which keeps the test's own string out of the residue.
        std::string got(out, (size_t)(op - out));
        if (i == 0)
            first = got;
        else if (got != first)
            mismatches++;
    }
    const size_t heap_after = mallinfo2().uordblks;
    // Without this, cycles that all wrote nothing would compare equal and pass.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(traced.blocks, 0u);
    EXPECT_EQ(traced.handles, 0u);
    EXPECT_EQ(icv_test_translit_refs(), 0);
    if (icv_test_allocs_interposed()) {
        // 64 KiB over 30000 cycles is about 2 bytes a cycle, so losing even 16 bytes each time
        // (480000 in all) fails, while small one-off growth does not.
        EXPECT_LT(heap_after, heap_before + 64 * 1024);
    }
    if (__lsan_do_recoverable_leak_check) {
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    }
    printf("pair cycles (%s): %ld open/convert/close cycles, heap %+ld bytes\n",
           pair().name.c_str(), kCycles, (long)heap_after - (long)heap_before);
}

// One thread's work: a text fed in small pieces with small output room into
// two descriptors, with flag changes; or one-shot conversions.
std::string stream_job(const module_pair &p, int t)
{
    const icv_module &m = p.module();
    const std::string text = text_of(p, 100 + (uint32_t)t, 600);
    const unsigned flags[] = {REPLACE_INVALID, ILLEGAL_DISCARD, ILLEGAL_REPLACE_HEX,
                              REPLACE_INVALID | ILLEGAL_RESTORE_HEX};
    std::string all;
    for (int k = 0; k < 2; k++) {
        void *cd = m.open_attr((int)flags[(t + k) % 4], nullptr);
        if (cd == (void *)-1)
            return "open failed";
        size_t pos = 0, limit = 0, calls = 0;
        while (pos < text.size()) {
            // The end moves on by 1 to 13 bytes on each call even if nothing was consumed, so a
            // cut character is completed later. For t = 0 the first call sees 1 byte; if that is
            // not consumed, the next sees 2.
            limit = std::min(text.size(), std::max(limit, pos) + 1 + (pos * 7 + (size_t)t) % 13);
            char out[64];
            // Between 8 and 57 bytes, which fits out. Including calls changes the room when a call
            // is repeated at the same position.
            const size_t room = 8 + (pos + calls) % 50;
            const char *ip = text.data() + pos;
            char *op = out;
            size_t il = limit - pos, ol = room;
            size_t r = m.iconv(cd, &ip, &il, &op, &ol);
            all.append(out, (size_t)(op - out));
            all += r == (size_t)-1 ? "e" + std::to_string(errno) : std::to_string(r);
            pos = (size_t)(ip - text.data());
            // No more input will come to complete the character, so the loop would otherwise never
            // end.
            if (r == (size_t)-1 && errno == EINVAL && limit == text.size())
                break;
            if (++calls % 5 == 0) {
                // Switches on at call 5, off at call 10, and so on.
                int on = (int)(calls / 5 % 2);
                m.iconvctl(cd, SET_DISCARD, &on);
            }
        }
        char tail[64];
        char *op = tail;
        size_t ol = sizeof tail;
        // Null input flushes what the descriptor still holds into tail.
        m.iconv(cd, nullptr, nullptr, &op, &ol);
        all.append(tail, (size_t)(op - tail)) += "|";
        m.close(cd);
    }
    return all;
}

std::string oneshot_job(const module_pair &p, int t)
{
    const icv_module &m = p.module();
    std::string all;
    for (int k = 0; k < 4; ++k) {
        // Seeds are 500 to 503 for t = 0 and 510 to 513 for t = 1, apart from the 100 to 107 of
        // the stream jobs.
        const std::string text = text_of(p, 500 + (uint32_t)(t * 10 + k), 200);
        std::string out(text.size() * 24, '\0');
        size_t inlen = text.size(), outlen = out.size();
        // k is passed as the flags, giving the four combinations of the two lowest bits.
        size_t r = m.iconvstr(text.data(), &inlen, out.data(), &outlen, k);
        all += out.substr(0, out.size() - outlen) + std::to_string(r) + "|";
    }
    return all;
}

TEST_P(ModuleReliability, EveryThreadGetsItsSingleThreadedResult)
{
    const module_pair &m = pair();
    constexpr int kStream = 8, kOneShot = 2, kRounds = 150;
    // Filled completely before any thread starts and only read afterwards, so the threads need no
    // lock for it.
    std::vector<std::string> want;
    for (int t = 0; t < kStream; ++t)
        want.push_back(stream_job(m, t));
    for (int t = 0; t < kOneShot; ++t)
        want.push_back(oneshot_job(m, t));
    // If neighbouring jobs gave equal results, a thread receiving the other's output would go
    // unnoticed.
    for (size_t i = 1; i < want.size(); ++i)
        ASSERT_NE(want[i], want[i - 1]);
    std::atomic<int> mismatches{0}, rounds{0};
    std::vector<std::thread> threads;
    // t is captured by value because it changes as the loop goes on; the rest is captured by
    // reference and outlives the threads, which are joined below.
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
    // 10 threads of 150 rounds must give 1500, which shows that every comparison took place.
    EXPECT_EQ(rounds.load(), (kStream + kOneShot) * kRounds);
    printf("pair threads (%s): %d threads, %d rounds compared, %d mismatches\n", m.name.c_str(),
           kStream + kOneShot, rounds.load(), mismatches.load());
}

ICV_INSTANTIATE_PAIR_TESTS(ModuleReliability);

} // namespace
