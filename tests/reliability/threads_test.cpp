// Concurrent use: eight threads each open their own descriptors and convert
// their own texts in small pieces with flag changes on the way, while two
// more threads make one-shot conversions; every thread's results must equal
// what the same work gave on one thread. Run under ThreadSanitizer by
// tests/reliability/run-sanitizers.sh, which fails on any report.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "icv_test_interpose.h"
#include "reliability_util.h"

using namespace reltest;

namespace {

constexpr int kStreamThreads = 8;
constexpr int kOneShotThreads = 2;
constexpr int kRounds = 300;

// The flag word each stream thread opens with; none has a restore bit, whose
// handling across calls depends on where the pieces end (see
// restore_across_calls_test.cpp).
const unsigned kOpenFlags[kStreamThreads] = {0,
                                             NON_ID_TRANSLITERATE,
                                             ILLEGAL_DISCARD | NON_ID_DISCARD,
                                             ILLEGAL_REPLACE_HEX | NON_ID_REPLACE_HEX,
                                             REPLACE_INVALID | NON_ID_TRANSLITERATE,
                                             ILLEGAL_DISCARD,
                                             NON_ID_REPLACE_HEX | NON_ID_TRANSLITERATE,
                                             0xFFFF0000u};

Outcome stream_job(int t)
{
    const icv_module *m = icv_test_module();
    const std::string text = mixed_text(100 + t, 1500);
    // Two descriptors at once, fed alternately in the same pieces.
    void *a = m->open_attr((int)(kOpenFlags[t] | ILLEGAL_DISCARD), nullptr);
    void *b = m->open_attr((int)kOpenFlags[t], nullptr);
    if (a == (void *)-1 || b == (void *)-1)
        return {"open failed", ""};
    Outcome oa = feed_in_pieces(a, text, 7 + t);
    Outcome ob = feed_in_pieces(b, text, 11 + t);
    m->close(a);
    m->close(b);
    return {oa.out + "|" + ob.out, oa.log + "|" + ob.log};
}

Outcome oneshot_job(int t)
{
    const icv_module *m = icv_test_module();
    Outcome o;
    for (int k = 0; k < 4; ++k) {
        const std::string text = mixed_text(500 + t * 10 + k, 400);
        std::string out(text.size(), '\0');
        size_t inlen = text.size(), outlen = out.size();
        size_t r = m->iconvstr(text.data(), &inlen, out.data(), &outlen, k); // flags 0..3
        o.out += out.substr(0, out.size() - outlen) + "|";
        o.log += std::to_string(r) + "/" + std::to_string(inlen) + " ";
    }
    return o;
}

TEST(Threads, EveryThreadGetsItsSingleThreadedResult)
{
    icv_test_set_translit_path(nullptr);
    const Outcome without_library = stream_job(1);
    icv_test_set_translit_path(ICV_TEST_TRANSLIT_THAI);
    std::vector<Outcome> want;
    for (int t = 0; t < kStreamThreads; ++t)
        want.push_back(stream_job(t));
    for (int t = 0; t < kOneShotThreads; ++t)
        want.push_back(oneshot_job(t));
    // The library is in use (thread 1 transliterates), and the jobs differ
    // from each other, so that a mix-up between threads shows.
    ASSERT_NE(without_library.out, want[1].out);
    for (size_t i = 1; i < want.size(); ++i)
        ASSERT_FALSE(want[i] == want[i - 1]);

    std::atomic<int> mismatches{0}, rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kStreamThreads + kOneShotThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                Outcome got = t < kStreamThreads ? stream_job(t) : oneshot_job(t - kStreamThreads);
                if (!(got == want[t]))
                    mismatches++;
                rounds++;
            }
        });
    for (auto &th : threads)
        th.join();
    icv_test_set_translit_path(nullptr);

    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(rounds.load(), (kStreamThreads + kOneShotThreads) * kRounds);
    EXPECT_EQ(icv_test_translit_refs(), 0);
    std::printf(
        "threads: %d stream threads (2 descriptors each) and %d one-shot threads, %d rounds each, "
        "%d rounds compared, %d mismatches\n",
        kStreamThreads, kOneShotThreads, kRounds, rounds.load(), mismatches.load());
}

} // namespace
