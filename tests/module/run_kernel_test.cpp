// The run converter the module registers, called directly and through the
// conversion loop, against a model of what it must do (run_converter.h):
// convert ASCII and the characters of unicode_big5hk_tab, stop in front of
// anything else, in front of stop1, stop2 and (one-shot mode) NUL, and at the
// end of the input or of the room. Built against the shipped module and
// against the test build once per run path (module.<path>.RunKernel.*), so
// that every vector block and every tail of every path is met: stops at each
// offset within and across blocks, rooms that end on and next to a block's
// bytes. No call may read past *inbytesleft (the input ends where a page
// without access begins) nor write a byte beyond the output position it
// returns (guard bytes on both sides, checked after every call, under two
// fills).
#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_support.h"

namespace {

constexpr unsigned NONE = NO_CHAR_INC;

struct tab_entry {
    unsigned ucs4, big5;
};

// The module's table as a map, and the code points of its entries.
const std::map<unsigned, unsigned> &table()
{
    static const std::map<unsigned, unsigned> t = [] {
        std::map<unsigned, unsigned> m;
        const tab_entry *e = (const tab_entry *)icv_test_module_symbol("unicode_big5hk_tab");
        for (size_t i = 0; e != NULL && i < 18264; i++)
            m[e[i].ucs4] = e[i].big5;
        return m;
    }();
    return t;
}

std::vector<unsigned> entries()
{
    std::vector<unsigned> v;
    for (const auto &e : table())
        v.push_back(e.first);
    return v;
}

// What the run converter must do with cps (in_bytes of input, a partial
// character possibly at the end): the characters converted and their bytes.
struct expected {
    size_t chars = 0;
    std::string out;
};

expected model(const std::vector<unsigned> &cps, size_t in_bytes, size_t room, unsigned stop1,
               unsigned stop2, bool nul_stops)
{
    expected e;
    for (size_t i = 0; i < cps.size() && 4 * (i + 1) <= in_bytes; i++) {
        const unsigned c = cps[i];
        if (c == stop1 || c == stop2 || (nul_stops && c == 0))
            break;
        std::string b;
        if (c < 0x80) {
            b.push_back((char)c);
        } else {
            auto it = table().find(c);
            if (it == table().end())
                break;
            b.push_back((char)(it->second >> 8));
            b.push_back((char)it->second);
        }
        if (e.out.size() + b.size() > room)
            break;
        e.out += b;
        e.chars++;
    }
    return e;
}

// Input that ends where an inaccessible page begins.
class guarded_input {
  public:
    guarded_input()
    {
        page_ = (size_t)sysconf(_SC_PAGESIZE);
        size_ = 16 * page_;
        base_ = (unsigned char *)mmap(NULL, size_ + page_, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base_ == MAP_FAILED)
            abort();
        if (mprotect(base_ + size_, page_, PROT_NONE) != 0)
            abort();
    }
    ~guarded_input() { munmap(base_, size_ + page_); }
    guarded_input(const guarded_input &) = delete;
    guarded_input &operator=(const guarded_input &) = delete;

    // A copy of in whose last byte is the last accessible one.
    const unsigned char *place(const std::string &in)
    {
        if (in.size() > size_)
            abort();
        unsigned char *p = base_ + size_ - in.size();
        memcpy(p, in.data(), in.size());
        return p;
    }

  private:
    size_t page_, size_;
    unsigned char *base_;
};

// Output room with guard bytes in front and behind; fill k gives every
// byte of the buffer a value that depends on its place, and the two fills
// differ in every byte, so that any byte written where nothing may be is
// seen under one of them at least.
class guarded_output {
  public:
    static constexpr size_t GUARD = 64;
    guarded_output(size_t room, int fill) : room_(room), buf_(room + 2 * GUARD)
    {
        for (size_t i = 0; i < buf_.size(); i++)
            buf_[i] = pattern(i, fill);
        fill_ = fill;
    }
    unsigned char *room() { return buf_.data() + GUARD; }
    // Empty when nothing outside [room, room + written) changed, else where.
    std::string check(size_t written) const
    {
        for (size_t i = 0; i < buf_.size(); i++) {
            if (i >= GUARD && i < GUARD + written)
                continue;
            if (buf_[i] != pattern(i, fill_)) {
                std::ostringstream s;
                s << "byte " << (long)i - (long)GUARD << " of the room (" << room_ << " bytes, "
                  << written << " written) changed";
                return s.str();
            }
        }
        return std::string();
    }

  private:
    static unsigned char pattern(size_t i, int fill)
    {
        const unsigned char v = (unsigned char)(i * 0x9D + 0x3B);
        return fill == 0 ? v : (unsigned char)~v;
    }
    size_t room_;
    std::vector<unsigned char> buf_;
    int fill_;
};

std::string be(const std::vector<unsigned> &cps)
{
    return icvtest::ucs4be(std::vector<uint32_t>(cps.begin(), cps.end()));
}

// Characters in front of the stop: what the vector blocks see. None of them
// is a stop of any case below ('I', 'N', NUL, the stop above ASCII).
enum class lead_in { ascii, two_byte, alternating, mixed };
const lead_in LEAD_INS[] = {lead_in::ascii, lead_in::two_byte, lead_in::alternating,
                            lead_in::mixed};
const char *name(lead_in l)
{
    switch (l) {
    case lead_in::ascii:
        return "ASCII";
    case lead_in::two_byte:
        return "two-byte";
    case lead_in::alternating:
        return "alternating";
    case lead_in::mixed:
        return "mixed";
    }
    return "?";
}

constexpr unsigned STOP_ABOVE_ASCII_INDEX = 5000; // an entry used as a stop

std::vector<unsigned> make_lead_in(lead_in kind, size_t n, uint64_t seed)
{
    static const std::vector<unsigned> e = entries();
    static const char ascii[] =
        "abcdefghjkmopqrstuvwxyz 0123456789.,;:!?-()[]{}\n\tABCDEFGHJKLMOPQRSTUVWXYZ";
    std::mt19937_64 rng(seed);
    std::vector<unsigned> v;
    for (size_t i = 0; i < n; i++) {
        const unsigned a = (unsigned char)ascii[rng() % (sizeof ascii - 1)];
        size_t k = static_cast<size_t>(rng() % e.size());
        if (k == STOP_ABOVE_ASCII_INDEX)
            k++;
        const unsigned t = e[k];
        switch (kind) {
        case lead_in::ascii:
            v.push_back(a);
            break;
        case lead_in::two_byte:
            v.push_back(t);
            break;
        case lead_in::alternating:
            v.push_back(i % 2 ? t : a);
            break;
        case lead_in::mixed:
            v.push_back(rng() % 3 ? t : a);
            break;
        }
    }
    return v;
}

// What ends the run in a case: a character, with the stops and the mode the
// run converter is called with, or the end of the input (partial bytes of a
// character at its end, or none).
struct stop_case {
    const char *label;
    bool ends;      // the input ends after the lead-in
    unsigned ch;    // else the character after it
    size_t partial; // bytes of one more character at the end of the input
    unsigned stop1, stop2;
    bool one_shot; // via_iconvstr: NUL stops
};

const stop_case STOPS[] = {
    {"U+0080, no entry", false, 0x80, 0, NONE, NONE, false},
    {"U+00A1, no entry", false, 0xA1, 0, NONE, NONE, false},
    {"U+FFFF", false, 0xFFFF, 0, NONE, NONE, false},
    {"U+FEFF, a byte-order mark", false, 0xFEFF, 0, NONE, NONE, false},
    {"U+D800, refused", false, 0xD800, 0, NONE, NONE, false},
    {"U+2FA00, the table's end", false, 0x2FA00, 0, NONE, NONE, false},
    {"U+110000, beyond Unicode", false, 0x110000, 0, NONE, NONE, false},
    {"0x80000000", false, 0x80000000u, 0, NONE, NONE, false},
    {"0xFFFFFFFF", false, 0xFFFFFFFFu, 0, NONE, NONE, false},
    {"NUL in one-shot mode", false, 0, 0, NONE, NONE, true},
    {"NUL in a stream converts", false, 0, 0, NONE, NONE, false},
    {"stop1 'I'", false, 'I', 0, 'I', NONE, false},
    {"stop2 'N'", false, 'N', 0, NONE, 'N', false},
    {"stop1 'I' in one-shot mode, stop2 set", false, 'I', 0, 'I', 'N', true},
    {"'I' without stops converts", false, 'I', 0, NONE, NONE, false},
    {"a stop above ASCII", false, 0, 0, 1, NONE, false}, // ch and stop1 set below
    {"the end of the input", true, 0, 0, NONE, NONE, false},
    {"1 byte of a character", true, 0, 1, NONE, NONE, false},
    {"3 bytes of a character", true, 0, 3, NONE, NONE, false},
    {"the end, one-shot, stops set", true, 0, 2, 'I', 'N', true},
};

struct call_outcome {
    size_t ret, in_used, out_used;
    std::string out;
    std::string guard; // empty when the guard bytes are intact
    bool record_kept, errno_kept;
};

call_outcome call_run(generic_iconv_state *st, const unsigned char *in, size_t in_bytes,
                      size_t room, int fill, unsigned stop1, unsigned stop2)
{
    guarded_output o(room, fill);
    const unsigned char *ip = in;
    unsigned char *op = o.room();
    size_t il = in_bytes, ol = room;
    const generic_iconv_state before = *st;
    errno = 12345;
    call_outcome r;
    r.ret = st->run_converter(st, &ip, &il, &op, &ol, stop1, stop2);
    r.errno_kept = errno == 12345;
    r.record_kept = memcmp(&before, st, sizeof before) == 0;
    r.in_used = (size_t)(ip - in);
    r.out_used = (size_t)(op - o.room());
    const bool consistent = r.in_used + il == in_bytes && r.out_used + ol == room
                            && r.ret == r.in_used && r.out_used <= room;
    r.out.assign((const char *)o.room(), consistent ? r.out_used : 0);
    r.guard = consistent ? o.check(r.out_used) : "pointers and counts disagree";
    return r;
}

TEST(RunKernel, StopsAtEveryOffsetWithEveryRoom)
{
    const icv_module &m = *icv_test_module();
    ASSERT_EQ(table().size(), 18264u);
    void *cd = m.open(NULL);
    ASSERT_NE(cd, (void *)-1);
    generic_iconv_state *st = (generic_iconv_state *)cd;
    ASSERT_NE(st->run_converter, nullptr) << "the module registers no run converter";
    const unsigned stop_above_ascii = entries()[STOP_ABOVE_ASCII_INDEX];
    guarded_input input;
    size_t calls = 0;
    for (const stop_case &sc0 : STOPS) {
        stop_case sc = sc0;
        if (sc.stop1 == 1)
            sc.ch = sc.stop1 = stop_above_ascii;
        st->via_iconvstr = sc.one_shot;
        for (lead_in kind : LEAD_INS) {
            // Offsets across the widest block (64 ASCII characters after a
            // block of 16) twice over.
            for (size_t at = 0; at <= 150; at++) {
                std::vector<unsigned> cps = make_lead_in(kind, at, at * 31 + (size_t)kind);
                if (!sc.ends) {
                    cps.push_back(sc.ch);
                    // More to convert behind it: a run must not go past a stop.
                    const std::vector<unsigned> more = make_lead_in(kind, 40, at);
                    cps.insert(cps.end(), more.begin(), more.end());
                }
                std::string in = be(cps);
                for (size_t i = 0; i < sc.partial; i++)
                    in.push_back((char)(0x10 + i));
                const unsigned char *ip = input.place(in);
                const expected all =
                    model(cps, in.size(), SIZE_MAX, sc.stop1, sc.stop2, sc.one_shot);
                const size_t n = all.out.size();
                std::vector<size_t> rooms = {n + 64, n, 1, 2, 3, 15, 16, 17, 31, 32, 33, 65};
                if (n >= 1)
                    rooms.push_back(n - 1);
                if (n >= 2)
                    rooms.push_back(n - 2);
                if (n >= 3)
                    rooms.push_back(n / 2 | 1);
                for (size_t room : rooms) {
                    if (room > n + 64)
                        continue;
                    const expected e = model(cps, in.size(), room, sc.stop1, sc.stop2, sc.one_shot);
                    for (int fill = 0; fill < 2; fill++) {
                        const call_outcome r =
                            call_run(st, ip, in.size(), room, fill, sc.stop1, sc.stop2);
                        calls++;
                        const std::string where = std::string(sc.label) + ", " + name(kind)
                                                  + " lead-in of " + std::to_string(at)
                                                  + " characters, room " + std::to_string(room)
                                                  + ", fill " + std::to_string(fill);
                        ASSERT_EQ(r.guard, "") << where;
                        ASSERT_EQ(r.in_used, 4 * e.chars) << where;
                        ASSERT_EQ(icvtest::hex(r.out), icvtest::hex(e.out)) << where;
                        ASSERT_TRUE(r.record_kept) << where << ": the record changed";
                        ASSERT_TRUE(r.errno_kept) << where << ": errno changed";
                    }
                }
            }
        }
    }
    st->via_iconvstr = 0;
    m.close(cd);
    EXPECT_GT(calls, 100000u);
}

// Long mixed text through the loop in calls of every room size: each call
// writes only the bytes it reports, and together they make the text.
TEST(RunKernel, GuardBytesAroundEveryCallOfTheLoop)
{
    const icv_module &m = *icv_test_module();
    std::mt19937_64 rng(77);
    std::vector<unsigned> cps;
    while (cps.size() < 6000) {
        const lead_in kind = LEAD_INS[rng() % 4];
        const std::vector<unsigned> run =
            make_lead_in(kind, 1 + static_cast<size_t>(rng() % 200), rng());
        cps.insert(cps.end(), run.begin(), run.end());
    }
    const std::string in = be(cps);
    const std::string want = model(cps, in.size(), SIZE_MAX, NONE, NONE, false).out;
    ASSERT_EQ(model(cps, in.size(), SIZE_MAX, NONE, NONE, false).chars, cps.size());
    guarded_input input;
    const unsigned char *ip0 = input.place(in);
    for (size_t room : {2, 3, 5, 16, 17, 31, 32, 33, 63, 64, 65, 100, 4097}) {
        for (int fill = 0; fill < 2; fill++) {
            void *cd = m.open(NULL);
            ASSERT_NE(cd, (void *)-1);
            const char *ip = (const char *)ip0;
            size_t il = in.size();
            std::string got;
            while (il > 0) {
                guarded_output o(room, fill);
                char *op = (char *)o.room();
                size_t ol = room;
                const size_t r = m.iconv(cd, &ip, &il, &op, &ol);
                const size_t wrote = room - ol;
                ASSERT_EQ(o.check(wrote), "") << "room " << room << ", fill " << fill;
                ASSERT_TRUE(r == 0 || (r == (size_t)-1 && errno == E2BIG)) << "room " << room;
                ASSERT_GT(wrote, 0u) << "no progress, room " << room;
                got.append((const char *)o.room(), wrote);
            }
            m.close(cd);
            ASSERT_EQ(got.size(), want.size()) << "room " << room;
            ASSERT_TRUE(got == want) << "room " << room;
        }
    }
}

// One-shot conversion: the run stops at the NUL that ends it, whatever the
// block it falls in, and the output array keeps its bytes beyond the end.
TEST(RunKernel, OneShotStopsAtNulInEveryBlock)
{
    const icv_module &m = *icv_test_module();
    for (lead_in kind : LEAD_INS) {
        for (size_t at = 0; at <= 150; at++) {
            std::vector<unsigned> cps = make_lead_in(kind, at, at + 1000);
            cps.push_back(0);
            const std::vector<unsigned> more = make_lead_in(kind, 30, at);
            cps.insert(cps.end(), more.begin(), more.end());
            const std::string in = be(cps);
            const expected e = model(cps, in.size(), SIZE_MAX, NONE, NONE, true);
            for (int fill = 0; fill < 2; fill++) {
                const size_t room = e.out.size() + 64;
                guarded_output o(room, fill);
                size_t il = in.size(), ol = room;
                const size_t r = m.iconvstr(in.data(), &il, (char *)o.room(), &ol, 0);
                const std::string where =
                    std::string(name(kind)) + ", NUL after " + std::to_string(at);
                ASSERT_EQ(r, 0u) << where;
                ASSERT_EQ(il, in.size() - 4 * e.chars) << where;
                ASSERT_EQ(room - ol, e.out.size()) << where;
                ASSERT_EQ(o.check(room - ol), "") << where;
                ASSERT_TRUE(std::string((const char *)o.room(), room - ol) == e.out) << where;
            }
        }
    }
}

} // namespace
