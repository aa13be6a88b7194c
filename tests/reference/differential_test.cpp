// Every module pair against the plain reference converter of tests/support,
// on random inputs that mix every kind of character the module treats
// differently (ASCII and NUL, mapped characters, characters without a
// counterpart, refused input, byte-order marks, the two-character
// sequences, hex escapes whole and broken, stray trailing bytes), under
// every flag, fed in chunks of every size from 1 byte up with small and
// large output buffers, with flushes and flag changes between calls. Every
// call must give the same bytes, result, errno and consumption on both
// sides; the first difference is reported with its context.
#include "icv_test_interpose.h"
#include "icv_test_pairs.h"
#include "icv_test_support.h"
#include "reference_converter.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kSentinelErrno = 12345;

using icvtest::module_pair;

icvref::translit_fn test_translit()
{
    static void *h = dlopen(ICV_TEST_TRANSLIT_BRANCHES, RTLD_NOW | RTLD_LOCAL);
    return h ? reinterpret_cast<icvref::translit_fn>(dlsym(h, "transliterate")) : nullptr;
}

// ---------------------------------------------------------------------------
// The two sides behind one interface.

struct Outcome {
    size_t ret;
    int err;
    size_t in_used;
    std::string out;
    size_t out_size = 0; // in a report of an earlier call: out's size before it was cut
    bool operator==(const Outcome &) const = default;
};

std::string show(const Outcome &o, size_t max_out = 64)
{
    std::ostringstream s;
    s << "ret=" << (o.ret == size_t(-1) ? std::string("-1") : std::to_string(o.ret))
      << " errno=" << o.err << " in_used=" << o.in_used << " out("
      << std::max(o.out.size(), o.out_size) << ")=" << icvtest::hex(o.out.substr(0, max_out))
      << (std::max(o.out.size(), o.out_size) > max_out ? "..." : "");
    return s.str();
}

// Output buffers: exact-size ones for small rooms, so that overruns show
// under the sanitizers; large ones are kept and reused.
char *out_buffer(std::vector<char> &keep, std::vector<char> &exact, size_t room)
{
    if (room <= 65536) {
        exact.assign(room, 0);
        return exact.data();
    }
    if (keep.size() < room)
        keep.resize(room);
    return keep.data();
}

// Output room: exact-size buffers, so that overruns show under the
// sanitizers. 'mode' for flushes: 0 null output pointer address, 1 null
// output pointer, otherwise a buffer of 'room' bytes.
class Side {
  public:
    virtual ~Side() = default;
    virtual Outcome convert(const std::string &in, size_t off, size_t len, size_t room) = 0;
    virtual Outcome flush(int mode, size_t room) = 0;
    virtual void set_flags(unsigned f) = 0;
};

class ModuleSide : public Side {
  public:
    ModuleSide(const icv_module &m, unsigned flags) : m_(m)
    {
        cd_ = m_.open_attr(int(flags), nullptr);
        EXPECT_NE(cd_, reinterpret_cast<void *>(-1));
    }
    ~ModuleSide() override { m_.close(cd_); }
    Outcome convert(const std::string &in, size_t off, size_t len, size_t room) override
    {
        char *buf = out_buffer(keep_, exact_, room);
        const char *ip = in.data() + off;
        size_t il = len;
        char *op = buf;
        size_t ol = room;
        errno = kSentinelErrno;
        size_t r = m_.iconv(cd_, &ip, &il, &op, &ol);
        int e = errno;
        EXPECT_EQ(ip, in.data() + off + (len - il)) << "input pointer and count disagree";
        EXPECT_EQ(op, buf + (room - ol)) << "output pointer and count disagree";
        return {r, e, len - il, std::string(buf, room - ol)};
    }
    Outcome flush(int mode, size_t room) override
    {
        std::vector<char> buf(room);
        char *op = mode == 1 ? nullptr : buf.data();
        size_t ol = room;
        errno = kSentinelErrno;
        size_t r = m_.iconv(cd_, nullptr, nullptr, mode == 0 ? nullptr : &op, &ol);
        int e = errno;
        size_t w = mode >= 2 ? room - ol : 0;
        return {r, e, 0, std::string(buf.data(), w)};
    }
    void set_flags(unsigned f) override
    {
        int v = int(f);
        EXPECT_EQ(m_.iconvctl(cd_, 4, &v), 0);
    }

  private:
    const icv_module &m_;
    void *cd_;
    std::vector<char> keep_, exact_;
};

class ReferenceSide : public Side {
  public:
    ReferenceSide(const icvref::Codesets &cs, unsigned flags, icvref::translit_fn tr)
        : c_(cs, flags, tr)
    {
    }
    Outcome convert(const std::string &in, size_t off, size_t len, size_t room) override
    {
        char *buf = out_buffer(keep_, exact_, room);
        const char *ip = in.data() + off;
        size_t il = len;
        char *op = buf;
        size_t ol = room;
        size_t r = c_.convert(&ip, &il, &op, &ol);
        return {r, c_.err_set() ? c_.err() : kSentinelErrno, len - il, std::string(buf, room - ol)};
    }
    Outcome flush(int mode, size_t room) override
    {
        std::vector<char> buf(room);
        char *op = mode == 1 ? nullptr : buf.data();
        size_t ol = room;
        size_t r = c_.flush(mode == 0 ? nullptr : &op, &ol);
        size_t w = mode >= 2 ? room - ol : 0;
        return {r, c_.err_set() ? c_.err() : kSentinelErrno, 0, std::string(buf.data(), w)};
    }
    void set_flags(unsigned f) override { c_.set_flags(f); }

  private:
    icvref::Converter c_;
    std::vector<char> keep_, exact_;
};

// ---------------------------------------------------------------------------
// The driver: a streaming caller that offers 'chunk' bytes at a time (more
// when a character is split at the end of what it offered), drains an
// output buffer of 'room' bytes, skips refused characters and, per the
// plan's random choices, flushes or changes the flags between calls.

struct Plan {
    unsigned flags;
    size_t chunk;
    size_t room;
    uint64_t seed;
    bool meddle; // flushes, flag changes and empty calls between calls
};

std::string describe(const Plan &p)
{
    std::ostringstream s;
    s << "flags=0x" << std::hex << p.flags << std::dec << " chunk=" << p.chunk << " room=" << p.room
      << " seed=" << p.seed << (p.meddle ? " meddling" : "");
    return s.str();
}

const unsigned kFlagChoices[] = {0x0000, 0x0200, 0x0400, 0x2000, 0x2600,
                                 0x1000, 0x4000, 0x0902, 0x7F03, 0x3600};

// Runs both sides through the same plan. Returns an empty string when every
// call agreed, else the first difference; *written receives all the bytes
// written.
std::string run(const module_pair &pair, const std::string &input, const Plan &plan,
                bool with_translit, std::string *written = nullptr)
{
    icvref::translit_fn tr = with_translit ? test_translit() : nullptr;
    if (with_translit && tr == nullptr)
        return "cannot load " ICV_TEST_TRANSLIT_BRANCHES;
    icv_test_set_translit_path(with_translit ? ICV_TEST_TRANSLIT_BRANCHES : nullptr);
    ModuleSide mod(pair.module(), plan.flags);
    ReferenceSide ref(pair.reference(), plan.flags, tr);
    std::mt19937_64 rng(plan.seed);
    const size_t n = input.size();
    size_t pos = 0, end = std::min(plan.chunk, n), room = plan.room;
    size_t steps = 0;
    const size_t max_steps = 8 * n + 1000;
    // The last calls, for the report: kept as records and written out only
    // when the two sides differ (formatting every call was most of the
    // test's time).
    enum What { CALL_CONVERT, CALL_FLUSH, CALL_SET_FLAGS, CALL_FINAL_FLUSH };
    struct Call {
        What what;
        size_t a, b;  // bytes and room; flush mode and room; flags; room
        Outcome seen; // its output cut to 16 bytes
    };
    std::deque<Call> log;
    auto say = [](What what, size_t a, size_t b) {
        std::ostringstream s;
        switch (what) {
        case CALL_CONVERT:
            s << "convert " << a << " bytes, room " << b;
            break;
        case CALL_FLUSH:
            s << "flush mode " << a << " room " << b;
            break;
        case CALL_SET_FLAGS:
            s << "set flags 0x" << std::hex << a;
            break;
        case CALL_FINAL_FLUSH:
            s << "final flush room " << a;
            break;
        }
        return s.str();
    };
    auto both = [&](Call c, auto &&call_mod, auto &&call_ref, Outcome *res) {
        Outcome a = call_mod();
        Outcome b = call_ref();
        if (!(a == b)) {
            std::ostringstream s;
            s << describe(plan) << "\nat input byte " << pos << ", call " << steps << ": "
              << say(c.what, c.a, c.b) << "\n  module:    " << show(a)
              << "\n  reference: " << show(b)
              << "\n  input here: " << icvtest::hex(input.substr(pos, 48)) << "\nlast calls:";
            for (const Call &l : log)
                s << "\n  " << say(l.what, l.a, l.b) << " -> " << show(l.seen, 16);
            return s.str();
        }
        c.seen = a;
        if (c.seen.out.size() > 16) {
            // show() gives the size and the first bytes: keep those.
            const size_t size = c.seen.out.size();
            c.seen.out.resize(16);
            c.seen.out_size = size;
        }
        log.push_back(std::move(c));
        if (log.size() > 8)
            log.pop_front();
        if (written)
            *written += a.out;
        *res = std::move(a);
        return std::string();
    };
    while (pos < n) {
        if (++steps > max_steps)
            return describe(plan) + ": no progress";
        Outcome o;
        size_t len = end - pos;
        std::string diff = both(
            {CALL_CONVERT, len, room, {}}, [&] { return mod.convert(input, pos, len, room); },
            [&] { return ref.convert(input, pos, len, room); }, &o);
        if (!diff.empty())
            return diff;
        pos += o.in_used;
        if (o.ret == size_t(-1)) {
            if (o.err == E2BIG) {
                // A character (or held escape) bigger than the room: grow it.
                room = (o.in_used == 0 && o.out.empty()) ? room * 2 + 1 : plan.room;
            } else if (o.err == EILSEQ) {
                // What a caller does: skip the refused input.
                uint32_t cp;
                size_t refused = 0;
                pair.reference().read(reinterpret_cast<const unsigned char *>(input.data()) + pos,
                                      n - pos, &cp, &refused);
                pos += refused;
            } else if (o.err == EINVAL) {
                if (end == n)
                    break; // stray bytes at the end of the text
                end = std::min(end + plan.chunk, n);
                continue;
            } else {
                return describe(plan) + ": unexpected errno " + std::to_string(o.err);
            }
        } else {
            room = plan.room;
        }
        if (end <= pos)
            end = std::min(pos + plan.chunk, n);
        if (plan.meddle) {
            uint32_t r = uint32_t(rng() % 100);
            if (r < 6) {
                int mode = int(rng() % 5);
                size_t froom = mode < 2 ? 0 : mode == 2 ? 0 : mode == 3 ? rng() % 8 : 64;
                diff = both(
                    {CALL_FLUSH, size_t(mode), froom, {}}, [&] { return mod.flush(mode, froom); },
                    [&] { return ref.flush(mode, froom); }, &o);
                if (!diff.empty())
                    return diff;
            } else if (r < 10) {
                unsigned f = kFlagChoices[rng() % std::size(kFlagChoices)];
                mod.set_flags(f);
                ref.set_flags(f);
                log.push_back({CALL_SET_FLAGS, f, 0, {}});
                if (log.size() > 8)
                    log.pop_front();
            } else if (r < 12) {
                diff = both(
                    {CALL_CONVERT, 0, room, {}}, [&] { return mod.convert(input, pos, 0, room); },
                    [&] { return ref.convert(input, pos, 0, room); }, &o);
                if (!diff.empty())
                    return diff;
            }
        }
    }
    // End of text: flush until it goes through.
    for (size_t froom = 2;; froom *= 4) {
        Outcome o;
        std::string diff = both(
            {CALL_FINAL_FLUSH, froom, 0, {}}, [&] { return mod.flush(2, froom); },
            [&] { return ref.flush(2, froom); }, &o);
        if (!diff.empty())
            return diff;
        if (o.ret == 0)
            break;
    }
    return std::string();
}

// Flag words: none, each bit alone, the combinations whose precedence
// matters, every bit, and bits outside the defined ones.
const unsigned kFlagSets[] = {
    0x0000, 0x0001, 0x0002, 0x0100, 0x0200, 0x0400,      0x0800,      0x1000,
    0x2000, 0x4000, 0x0102, 0x0302, 0x0600, 0x2400,      0x1200,      0x3600,
    0x1800, 0x5000, 0x4800, 0x4402, 0x7F03, 0xFFFFFFFFu, 0x80004404u,
};

std::vector<size_t> chunk_sizes()
{
    std::vector<size_t> v;
    for (size_t k = 1; k <= 64; ++k)
        v.push_back(k);
    for (size_t k : {97, 128, 250, 1000, 4096, 65536})
        v.push_back(k);
    return v;
}

const size_t kRooms[] = {1, 2, 3, 5, 7, 8, 12, 15, 16, 17, 23, 24, 25, 64, 4096, 1 << 20};

// ---------------------------------------------------------------------------

// The pairs this executable compares: every module pair of the build (in
// the run-path build, every pair's test build whose path ICV_TEST_RUN_PATH
// forces); in the build without a run converter, the designed module's.
std::vector<module_pair> compared_pairs()
{
#ifdef ICV_DIFFERENTIAL_DESIGNED_ONLY
    module_pair p = icvtest::pair_named(icvtest::kDesignedPair);
    p.file = icv_test_module_file();
    return {p};
#else
    return icvtest::module_pairs();
#endif
}

class Differential : public icvtest::PairTest {};

TEST_P(Differential, EveryFlagEveryChunkSize)
{
    uint64_t seed = 1;
    for (unsigned flags : kFlagSets) {
        for (size_t chunk : chunk_sizes()) {
            Plan p{flags, chunk, kRooms[(seed * 7) % std::size(kRooms)], seed, false};
            std::mt19937_64 rng(seed++);
            // Small chunks take many calls per character: a shorter text.
            std::string in =
                icvtest::random_text(pair(), rng, chunk < 16 ? 600 : 3000, seed % 3 == 0);
            std::string diff = run(pair(), in, p, true);
            ASSERT_TRUE(diff.empty()) << diff;
        }
    }
}

TEST_P(Differential, FlushesAndFlagChangesBetweenCalls)
{
    uint64_t seed = 1000;
    for (unsigned flags : kFlagSets) {
        for (size_t chunk : {1, 3, 4, 5, 8, 23, 24, 25, 100, 4096}) {
            for (size_t room : {1, 3, 12, 24, 4096}) {
                Plan p{flags, chunk, room, seed, true};
                std::mt19937_64 rng(seed++);
                std::string in = icvtest::random_text(pair(), rng, 1500, seed % 2 == 0);
                std::string diff = run(pair(), in, p, seed % 4 != 0);
                ASSERT_TRUE(diff.empty()) << diff;
            }
        }
    }
}

TEST_P(Differential, LargeInputsInLargeCalls)
{
    uint64_t seed = 5000;
    for (unsigned flags : kFlagSets) {
        std::mt19937_64 rng(seed);
        std::string in = icvtest::random_text(pair(), rng, 1 << 18, false); // 1 MiB
        for (size_t chunk : {size_t(65536), in.size()}) {
            Plan p{flags, chunk, chunk * 6, seed++, false};
            std::string diff = run(pair(), in, p, true);
            ASSERT_TRUE(diff.empty()) << diff;
        }
    }
}

TEST_P(Differential, WithoutTransliterationLibrary)
{
    uint64_t seed = 7000;
    for (unsigned flags : {0x4000u, 0x4402u, 0x7F03u}) {
        for (size_t chunk : {1, 4, 7, 4096}) {
            Plan p{flags, chunk, 64, seed, false};
            std::mt19937_64 rng(seed++);
            std::string diff =
                run(pair(), icvtest::random_text(pair(), rng, 2000, false), p, false);
            ASSERT_TRUE(diff.empty()) << diff;
        }
    }
}

TEST_P(Differential, LongRunsInEveryBlock)
{
    uint64_t seed = 7500;
    for (unsigned flags : {0x0000u, 0x0400u, 0x2000u, 0x2400u, 0x3600u, 0x0902u, 0x7F03u}) {
        for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(1000), size_t(1) << 20}) {
            for (size_t room : {3, 17, 33, 65, 4096}) {
                Plan p{flags, chunk, room, seed, false};
                std::mt19937_64 rng(seed++);
                std::string diff = run(
                    pair(), icvtest::random_runs(pair(), rng, chunk < 16 ? 1500 : 6000), p, true);
                ASSERT_TRUE(diff.empty()) << diff;
            }
        }
    }
}

// A text cut anywhere converts as it does whole, escapes split between
// calls included (given room, no stray bytes at its end).
TEST_P(Differential, CutAnywhereGivesTheWholeText)
{
    uint64_t seed = 8000;
    for (unsigned flags : {0x0400u, 0x2000u, 0x2400u, 0x3600u, 0x7F03u}) {
        std::mt19937_64 rng(seed);
        std::string in = icvtest::random_text(pair(), rng, 4000, false);
        std::string whole;
        ASSERT_EQ(
            run(pair(), in, Plan{flags, in.size(), in.size() * 6, seed, false}, false, &whole), "");
        for (size_t chunk = 1; chunk <= 64; ++chunk) {
            std::string cut;
            Plan p{flags, chunk, 4096, seed, false};
            ASSERT_EQ(run(pair(), in, p, false, &cut), "");
            ASSERT_EQ(icvtest::hex(cut), icvtest::hex(whole)) << describe(p);
        }
        ++seed;
    }
}

// One-shot conversion: NULs end or are skipped, incomplete tails, every
// flag word (only two bits count), output arrays from none to ample; then
// longer strings of long runs, NULs among what ends them.
TEST_P(Differential, OneShotStrings)
{
    std::mt19937_64 rng(9000);
    const int flag_words[] = {0, 1, 2, 3, 0x0100, 0x0600, 0x7F03, -1};
    for (int round = 0; round < 4000; ++round) {
        std::string in =
            round < 3000 ? icvtest::random_text(pair(), rng, 1 + static_cast<size_t>(rng() % 40),
                                                rng() % 4 == 0)
                         : icvtest::random_runs(pair(), rng, 1 + static_cast<size_t>(rng() % 400));
        int flags = flag_words[rng() % std::size(flag_words)];
        size_t room_choices[] = {0, 1, 2, 3, 24, in.size() / 4, in.size() * 6};
        size_t room = room_choices[rng() % std::size(room_choices)];
        bool null_in = rng() % 50 == 0;

        std::vector<char> a(room), b(room);
        size_t ail = in.size(), aol = room, bil = in.size(), bol = room;
        errno = kSentinelErrno;
        size_t ar = mod().iconvstr(null_in ? nullptr : in.data(), &ail, a.data(), &aol, flags);
        int ae = errno;
        int be = kSentinelErrno;
        size_t br = icvref::iconvstr(pair().reference(), null_in ? nullptr : in.data(), &bil,
                                     b.data(), &bol, flags, &be);
        std::string aout(a.data(), room - aol), bout(b.data(), room - bol);
        ASSERT_EQ(ar, br) << "round " << round << " flags " << flags << " room " << room
                          << " input " << icvtest::hex(in);
        ASSERT_EQ(ae, be) << "round " << round << " input " << icvtest::hex(in);
        ASSERT_EQ(ail, bil) << "round " << round << " input " << icvtest::hex(in);
        ASSERT_EQ(aol, bol) << "round " << round << " input " << icvtest::hex(in);
        ASSERT_EQ(icvtest::hex(aout), icvtest::hex(bout)) << "round " << round;
    }
}

// The reference itself, on cases whose answer is known independently of
// both implementations: a wrong reference would make the comparisons above
// worthless.
const icvref::Codesets &designed()
{
    return icvtest::pair_named(icvtest::kDesignedPair).reference();
}

TEST(Reference, KnownAnswers)
{
    using icvtest::ucs4be;
    using icvtest::ucs4be_ascii;
    struct Case {
        const char *name;
        unsigned flags;
        std::string in;
        size_t room;
        size_t ret;
        int err;
        std::string out;
        size_t in_used;
    };
    const Case cases[] = {
        {"ascii and an ideograph", 0, ucs4be({0x41, 0x4E00, 0x42}), 16, 0, 0,
         icvtest::bytes("41 A4 40 42"), 12},
        {"last table entry", 0, ucs4be({0x2F9D4}), 16, 0, 0, icvtest::bytes("8F F0"), 4},
        {"no counterpart", 0, ucs4be({0x0E01, 0x41}), 16, 4, 0, icvtest::bytes("3F 41"), 8},
        {"byte-order mark", 0, ucs4be({0xFEFF}), 16, 0, 0, "", 4},
        {"NUL outside one-shot", 0, ucs4be({0}), 16, 0, 0, std::string(1, '\0'), 4},
        {"surrogate", 0, ucs4be({0x41, 0xD800}), 16, size_t(-1), EILSEQ, "A", 4},
        {"surrogate as hex", 0x0200, ucs4be({0xD800}), 24, 0, 0, "IL--00IL--00IL--D8IL--00", 4},
        {"hex does not fit", 0x0200, ucs4be({0xD800}), 23, size_t(-1), E2BIG, "", 0},
        {"non-identical as hex", 0x1000, ucs4be({0x0E01}), 64, 4, 0, "NI--00NI--00NI--0ENI--01", 4},
        {"discard beats hex", 0x1800, ucs4be({0x0E01}), 64, 4, 0, "", 4},
        {"replace beats hex", 0x0202, ucs4be({0xD800}), 64, 0, 0, "?", 4},
        {"illegal bits leave non-identical alone", 0x0302, ucs4be({0x0E01}), 64, 4, 0, "?", 4},
        {"incomplete tail", 0, ucs4be({0x41}) + std::string(2, '\0'), 16, size_t(-1), EINVAL, "A",
         4},
        {"restore", 0x0400, ucs4be_ascii("IL--4a"), 16, 0, 0, "J", 24},
        {"restore needs its flag", 0x0400, ucs4be_ascii("NI--41"), 16, 0, 0, "NI--41", 24},
        {"broken escape", 0x0400, ucs4be_ascii("IIL--41"), 16, 0, 0, "IA", 28},
        {"escape with a mark inside", 0x0400, ucs4be({'I', 'L', '-', '-', 0xFEFF, '4', '1'}), 16, 0,
         0, "IL--41", 28},
        {"held prefix", 0x0400, ucs4be_ascii("IL-"), 16, 0, 0, "", 12},
        {"two bytes per ideograph", 0, ucs4be({0x41, 0x4E00, 0x42}), 3, size_t(-1), E2BIG,
         icvtest::bytes("41 A4 40"), 8},
    };
    for (const Case &c : cases) {
        ReferenceSide ref(designed(), c.flags, nullptr);
        Outcome o = ref.convert(c.in, 0, c.in.size(), c.room);
        EXPECT_EQ(o.ret, c.ret) << c.name;
        if (c.ret == size_t(-1)) {
            EXPECT_EQ(o.err, c.err) << c.name;
        }
        EXPECT_EQ(icvtest::hex(o.out), icvtest::hex(c.out)) << c.name;
        EXPECT_EQ(o.in_used, c.in_used) << c.name;
    }
    // Held characters go out at the flush, and only when it has room.
    ReferenceSide ref(designed(), 0x0400, nullptr);
    ref.convert(ucs4be_ascii("IL-"), 0, 12, 16);
    EXPECT_EQ(ref.flush(2, 2).err, E2BIG);
    EXPECT_EQ(ref.flush(0, 0).ret, 0u);
    EXPECT_EQ(ref.flush(2, 16).out, "IL-");
    EXPECT_EQ(ref.flush(2, 16).out, "");
    // A held escape that fails leaves its first character as text and the
    // search goes on at the second, as in one call: N I | L - - 4 1.
    ReferenceSide both(designed(), 0x2400, nullptr);
    EXPECT_EQ(both.convert(ucs4be_ascii("NI"), 0, 8, 16).out, "");
    EXPECT_EQ(both.convert(ucs4be_ascii("L--41"), 0, 20, 16).out, "NA");
    // An incomplete character inside a possible escape: held, EINVAL.
    ReferenceSide cut(designed(), 0x0400, nullptr);
    std::string il = ucs4be_ascii("IL") + std::string(2, '\0');
    Outcome o = cut.convert(il, 0, il.size(), 16);
    EXPECT_EQ(o.err, EINVAL);
    EXPECT_EQ(o.in_used, 8u);
    EXPECT_EQ(o.out, "");
}

// The reference's reading and writing of the other pairs, on answers known
// from the encodings' definitions and the edition: one call with ample room,
// then a flush. A pair the build does not make is skipped.
TEST(Reference, KnownAnswersOfEveryPair)
{
    using icvtest::bytes;
    const size_t FAIL = size_t(-1);
    struct Case {
        const char *pair;
        unsigned flags;
        std::string in;
        size_t ret;
        int err;
        const char *out; // hex pairs of the call's output and the flush's
        size_t in_used;
    };
    const Case cases[] = {
        {"UTF-8%BIG5-HKSCS2004", 0, "\xC3\x8A\xCC\x84", 0, 0, "88 62", 4},
        {"UTF-8%BIG5-HKSCS2004", 0,
         "\xC3\xAA\xCC\x8C"
         "\xC3\x8A"
         "A",
         0, 0, "88 A5 88 66 41", 7},
        {"UTF-8%BIG5-HKSCS2004", 0, "A\xC3\x8A", 0, 0, "41 88 66", 3}, // held, flushed
        {"UTF-8%BIG5-HKSCS2004", 0, "\xC3\x8A\xCC", FAIL, EINVAL, "", 2},
        {"UTF-8%BIG5-HKSCS2004", 0, "\xE3\x87\x80\xEF\x8C\x83", 0, 0, "88 40 88 40", 6},
        {"UTF-8%BIG5-HKSCS2004", 0, "\xE2\x95\x90", 0, 0, "A2 A4", 3}, // the designed choice
        {"UTF-8%BIG5-HKSCS2004", 0, "\xEF\xBF\xBF", 3, 0, "3F", 3},
        {"UTF-8%BIG5-HKSCS2004", 0,
         "\xF0\x90\x80"
         "A",
         FAIL, EILSEQ, "", 0},
        {"UTF-8%BIG5-HKSCS2004", 0x0002,
         "\xF0\x90\x80"
         "A\xED\xA0\x80\xC0",
         0, 0, "3F 41 3F 3F 3F 3F", 8},
        {"UTF-8%BIG5-HKSCS2004", 0x0200, "\xE0\x80", 0, 0, "49 4C 2D 2D 45 30 49 4C 2D 2D 38 30",
         2},
        {"UTF-8%BIG5-HKSCS2004", 0,
         "\xEF\xBB\xBF"
         "A",
         0, 0, "41", 4},
        {"BIG5-HKSCS2004%UCS-4BE", 0, "\xA4\x40\x88\x40", 0, 0, "00 00 4E 00 00 00 31 C0", 4},
        {"BIG5-HKSCS2004%UCS-4BE", 0, "\x88\x62", 0, 0, "00 00 00 CA 00 00 03 04", 2},
        {"BIG5-HKSCS2004%UCS-4BE", 0, "\x88\x30", FAIL, EILSEQ, "", 0},
        {"BIG5-HKSCS2004%UCS-4BE", 0x0002, "\x88\x30\x81\x40\x80", 0, 0,
         "00 00 00 3F 00 00 00 30 00 00 00 3F 00 00 00 3F", 5},
        {"BIG5-HKSCS2004%UCS-4BE", 0, "A\x88", FAIL, EINVAL, "00 00 00 41", 1},
        {"BIG5-HKSCS2004%UTF-8", 0, "\x88\xA5\xA4\x40\x9E\xE5", 0, 0,
         "C3 AA CC 8C E4 B8 80 F0 A7 BC AE", 6},
        {"UCS-4LE%BIG5-HKSCS2004", 0, bytes("00 4E 00 00 FF FE 00 00 41 00 00 00"), 0, 0,
         "A4 40 41", 12},
        {"UCS-4LE%BIG5-HKSCS2004", 0, bytes("00 D8 00 00"), FAIL, EILSEQ, "", 0},
        {"UTF-16LE%BIG5-HKSCS2004", 0, bytes("00 4E 3D D8 00 DE 41 00"), 4, 0, "A4 40 3F 41", 8},
        {"UTF-16LE%BIG5-HKSCS2004", 0, bytes("00 DC 41 00"), FAIL, EILSEQ, "", 0},
        {"UTF-16LE%BIG5-HKSCS2004", 0x0002, bytes("00 D8 41 00 00 D8"), FAIL, EINVAL, "3F 41", 4},
        {"UTF-16BE%BIG5-HKSCS2004", 0, bytes("4E 00 D8 60 DE E2"), 0, 0, "A4 40 9D F2", 6},
        {"UTF-16%BIG5-HKSCS2004", 0, bytes("FE FF 4E 00 FE FF"), 0, 0, "A4 40", 6},
        {"UTF-16%BIG5-HKSCS2004", 0, bytes("FF FE 00 4E"), 0, 0, "A4 40", 4},
        {"UTF-16%BIG5-HKSCS2004", 0, bytes("00 4E"), 0, 0, "A4 40", 2},
        {"BIG5-HKSCS2004%UTF-16LE", 0, "\xA4\x40\x88\x62", 0, 0, "00 4E CA 00 04 03", 4},
        {"BIG5-HKSCS2004%UTF-16BE", 0, "\x9E\xE5", 0, 0, "D8 5F DF 2E", 2},
        {"BIG5-HKSCS2004%UTF-16", 0,
         "\xA4\x40"
         "A",
         0, 0, "FF FE 00 4E 41 00", 3},
    };
    size_t checked = 0;
    for (const Case &c : cases) {
        bool built = false;
        for (const module_pair &p : icvtest::module_pairs())
            built = built || p.name == c.pair;
        if (!built)
            continue;
        SCOPED_TRACE(std::string(c.pair) + " " + icvtest::hex(c.in));
        ReferenceSide ref(icvtest::pair_named(c.pair).reference(), c.flags, nullptr);
        Outcome o = ref.convert(c.in, 0, c.in.size(), 256);
        EXPECT_EQ(o.ret, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(o.err, c.err);
        } else {
            o.out += ref.flush(2, 64).out;
        }
        EXPECT_EQ(icvtest::hex(o.out), c.out);
        EXPECT_EQ(o.in_used, c.in_used);
        checked++;
    }
    EXPECT_GT(checked, 0u) << "no pair of the table is built";
}

// The C library reads UTF-16 without a byte-order mark as the reference
// does (little-endian) and honours either mark.
TEST(Reference, Utf16ByteOrderAsTheCLibraryReadsIt)
{
    for (const char *hex : {"00 4E 41 00", "FE FF 4E 00 00 41", "FF FE 00 4E 41 00"}) {
        iconv_t cd = iconv_open("UCS-4BE", "UTF-16");
        ASSERT_NE(cd, (iconv_t)-1);
        std::string in = icvtest::bytes(hex), out(16, '\0');
        char *ip = in.data(), *op = out.data();
        size_t il = in.size(), ol = out.size();
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), (size_t)-1) << hex;
        EXPECT_EQ(icvtest::hex(out.substr(0, out.size() - ol)), "00 00 4E 00 00 00 00 41") << hex;
        iconv_close(cd);
    }
}

// The whole edition the reference derives (the designed table, and what
// decoding gives besides) is the table UTF-8%BIG5-HKSCS2004 exports: every
// code point above ASCII the reference writes, and nothing else.
TEST(Reference, WholeEditionIsTheExportedEditionTable)
{
    const module_pair &p = icvtest::pair_named("UTF-8%BIG5-HKSCS2004");
    size_t size = 0;
    const auto *tab = static_cast<const unsigned *>(
        icvtest::exported_data(p.module(), "big5hk_edition_tab", &size));
    if (tab == nullptr)
        GTEST_SKIP() << p.name << " exports no big5hk_edition_tab";
    std::map<uint32_t, uint32_t> exported;
    for (size_t i = 0; i < size / (2 * sizeof(unsigned)); i++)
        if (tab[2 * i] < 0xFFFF0000u) // not a value of a sequence
            exported[tab[2 * i]] = tab[2 * i + 1];
    std::map<uint32_t, uint32_t> derived;
    icvref::codeset_state st;
    for (uint32_t c = 0x80; c < 0x110000; c++) {
        std::vector<unsigned char> out;
        if (p.reference().write(c, out, st))
            derived[c] = out.size() == 2 ? uint32_t(out[0]) << 8 | out[1] : 0;
    }
    EXPECT_EQ(derived.size(), exported.size());
    size_t differ = 0;
    for (const auto &[c, code] : exported)
        if (derived.count(c) == 0 || derived[c] != code)
            if (differ++ < 10)
                ADD_FAILURE() << std::hex << "U+" << c << ": table " << code << ", reference "
                              << (derived.count(c) ? derived[c] : 0);
    EXPECT_EQ(differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pairs, Differential, ::testing::ValuesIn(compared_pairs()),
                         icvtest::pair_param_name);

} // namespace
