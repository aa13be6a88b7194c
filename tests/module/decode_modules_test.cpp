// The decoding modules BIG5-HKSCS2004%UCS-4BE, %UTF-8 and %UCS-4LE as built
// (their exports: exports_test): round trips with the whole-edition and
// the designed tables, text cut anywhere into calls with any output room,
// and the behaviour flags on decoding's own cases.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "generic_iconv/generic_iconv.h"
#include "icv_test_support.h"

namespace {

struct decoder {
    const char *file;
    bool utf8;
    bool little = false; // UCS-4 little-endian
    // Loaded once, through the shared loader.
    const icv_module &m() const { return *icv_test_load_module(file); }

    // Output bytes of the code points.
    std::string encode(const std::vector<unsigned> &cps) const
    {
        std::string s;
        for (unsigned c : cps) {
            if (!utf8) {
                for (int i = 0; i < 4; i++)
                    s += (char)(c >> (8 * (little ? i : 3 - i)));
            } else if (c < 0x80) {
                s += (char)c;
            } else if (c < 0x800) {
                s += (char)(0xC0 | c >> 6);
                s += (char)(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                s += (char)(0xE0 | c >> 12);
                s += (char)(0x80 | (c >> 6 & 0x3F));
                s += (char)(0x80 | (c & 0x3F));
            } else {
                s += (char)(0xF0 | c >> 18);
                s += (char)(0x80 | (c >> 12 & 0x3F));
                s += (char)(0x80 | (c >> 6 & 0x3F));
                s += (char)(0x80 | (c & 0x3F));
            }
        }
        return s;
    }
};

const decoder DECODERS[] = {
    {ICV_DECODE_UCS4BE_FILE, false},
    {ICV_DECODE_UTF8_FILE, true},
    {ICV_DECODE_UCS4LE_FILE, false, true},
};

// Code points of a decode table value: the sequence for a composite code.
std::vector<unsigned> expand(unsigned v)
{
    for (const compose_entry &e : big5hk_compose_tab)
        if (e.inc == v)
            return std::vector<unsigned>(e.seq, e.seq + e.len);
    return {v};
}

struct outcome {
    std::string out;
    int err = 0;       // 0, EILSEQ or EINVAL where the conversion stopped
    size_t stop = 0;   // input offset of the stop (the input size without one)
    size_t result = 0; // sum of the successful calls' results
    bool operator==(const outcome &o) const
    {
        return out == o.out && err == o.err && stop == o.stop && result == o.result;
    }
};

std::string show(const outcome &o)
{
    std::ostringstream s;
    s << icvtest::hex(o.out) << " err " << o.err << " stop " << o.stop << " result " << o.result;
    return s.str();
}

// The input handed over in pieces ending at the cuts (a character cut by a
// piece's end is carried into the next), output room drawn from rooms in
// turn (raised when a call makes no progress), then a flush.
outcome convert_pieces(const decoder &d, void *cd, const std::string &in,
                       const std::vector<size_t> &cuts, const std::vector<size_t> &rooms)
{
    outcome o;
    size_t pos = 0, cut = 0, room_i = 0;
    size_t end = cuts.empty() ? in.size() : std::min(cuts[0], in.size());
    std::vector<char> buf;
    for (;;) {
        size_t room = rooms[room_i++ % rooms.size()];
        for (;;) {
            buf.assign(room, 0);
            const char *ip = in.data() + pos;
            size_t il = end - pos;
            char *op = buf.data();
            size_t ol = room;
            size_t r = d.m().iconv(cd, &ip, &il, &op, &ol);
            const int err = errno;
            o.out.append(buf.data(), room - ol);
            const size_t used = (size_t)(ip - (in.data() + pos));
            pos += used;
            if (r != (size_t)-1) {
                o.result += r;
                break;
            }
            if (err == E2BIG) {
                if (used == 0 && ol == room)
                    room *= 2; // not even one character fitted
                continue;
            }
            if (err == EINVAL && end < in.size())
                break;
            o.err = err;
            o.stop = pos;
            return o;
        }
        if (end == in.size())
            break;
        cut++;
        end = cut < cuts.size() ? std::max(end, std::min(cuts[cut], in.size())) : in.size();
    }
    buf.assign(64, 0);
    char *op = buf.data();
    size_t ol = buf.size();
    EXPECT_EQ(d.m().iconv(cd, NULL, NULL, &op, &ol), 0u);
    o.out.append(buf.data(), buf.size() - ol);
    o.stop = in.size();
    return o;
}

outcome convert_whole(const decoder &d, void *cd, const std::string &in)
{
    return convert_pieces(d, cd, in, {}, {in.size() * 24 + 64});
}

class Decoders : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { d_ = &DECODERS[GetParam()]; }
    void *open(int flags = 0)
    {
        void *cd = d_->m().open_attr(flags, NULL);
        EXPECT_NE(cd, (void *)-1);
        cds_.push_back(cd);
        return cd;
    }
    void TearDown() override
    {
        for (void *cd : cds_)
            d_->m().close(cd);
    }
    const decoder *d_ = nullptr;
    std::vector<void *> cds_;
};

// Every code of the edition, one after another in one call, decodes to its
// entry; encoding the result with the whole-edition table gives back the
// code, or for the twelve codes of a duplicate pair the other code.
TEST_P(Decoders, EveryCodeDecodesAndEncodesBack)
{
    std::string in;
    std::vector<unsigned> want;
    for (const big5hk_ucs4_entry &e : big5hk_decode_tab) {
        in += (char)(e.big5 >> 8);
        in += (char)e.big5;
        for (unsigned c : expand(e.ucs4))
            want.push_back(c);
    }
    outcome o = convert_whole(*d_, open(), in);
    ASSERT_EQ(o.err, 0);
    ASSERT_EQ(o.out, d_->encode(want));

    std::map<unsigned, unsigned> decode;
    for (const big5hk_ucs4_entry &e : big5hk_decode_tab)
        decode[e.big5] = e.ucs4;
    std::set<unsigned> other;
    for (const big5hk_ucs4_entry &e : big5hk_decode_tab) {
        const unsigned back = big5hk_edition_code_of(e.ucs4);
        if (back != e.big5) {
            other.insert(e.big5);
            EXPECT_EQ(decode.at(back), e.ucs4) << std::hex << e.big5;
        }
    }
    EXPECT_EQ(other, (std::set<unsigned>{0xA1FE, 0xA240, 0xA2CC, 0xA2CE, 0xF9E9, 0xF9EA, 0xF9EB,
                                         0xF9F9, 0xF9FA, 0xF9FB, 0xF9FC, 0xF9FD}));
}

// Every code of the edition through the modules of both directions: decoded
// by BIG5-HKSCS2004%UTF-8 and encoded again by UTF-8%BIG5-HKSCS2004, one code
// per call and flush, gives back the code, or for the twelve codes of a duplicate pair
// the other code (which decodes to the same character).
TEST(DecodeEncode, EveryCodeRoundTripsThroughBothModules)
{
    const icv_module &dec = DECODERS[1].m();
    const icv_module &enc = *icv_test_load_module(ICV_ENCODE_UTF8_FILE);
    void *dcd = dec.open(NULL), *ecd = enc.open(NULL);
    std::set<unsigned> other;
    for (const big5hk_ucs4_entry &e : big5hk_decode_tab) {
        const std::string in{(char)(e.big5 >> 8), (char)e.big5};
        icvtest::call_result u = icvtest::convert(dec, dcd, in, 16);
        ASSERT_EQ(u.ret, 0u) << std::hex << e.big5;
        char out[8];
        const char *ip = u.out.data();
        char *op = out;
        size_t il = u.out.size(), ol = sizeof out;
        ASSERT_EQ(enc.iconv(ecd, &ip, &il, &op, &ol), 0u) << std::hex << e.big5;
        ASSERT_EQ(il, 0u);
        // A letter that may begin a sequence is held until the flush.
        ASSERT_EQ(enc.iconv(ecd, NULL, NULL, &op, &ol), 0u) << std::hex << e.big5;
        const std::string back(out, (size_t)(op - out));
        if (back != in) {
            other.insert(e.big5);
            EXPECT_EQ(icvtest::convert(dec, dcd, back, 16).out, u.out) << std::hex << e.big5;
        }
    }
    dec.close(dcd);
    enc.close(ecd);
    EXPECT_EQ(other, (std::set<unsigned>{0xA1FE, 0xA240, 0xA2CC, 0xA2CE, 0xF9E9, 0xF9EA, 0xF9EB,
                                         0xF9F9, 0xF9FA, 0xF9FB, 0xF9FC, 0xF9FD}));
}

// Every character of the designed table, encoded by the designed module and
// decoded again, gives back the text, except where decoding gives the
// standard code point: the 35 private-use entries and U+47B6.
TEST_P(Decoders, DesignedModuleTextDecodesBack)
{
    const icv_module &enc = *icv_test_module();
    const ucs4_big5hk_entry *tab =
        (const ucs4_big5hk_entry *)icv_test_module_symbol("unicode_big5hk_tab");
    ASSERT_NE(tab, nullptr);
    std::vector<unsigned> cps;
    for (size_t i = 0; i < UNICODE_BIG5HK_TAB_LEN; i++)
        cps.push_back(tab[i].ucs4);
    for (unsigned c = 1; c < 0x80; c++)
        cps.push_back(c);
    void *ecd = enc.open(NULL);
    icvtest::call_result big5 = icvtest::convert(enc, ecd, icvtest::ucs4be(cps), cps.size() * 2);
    enc.close(ecd);
    ASSERT_EQ(big5.ret, 0u);

    outcome o = convert_whole(*d_, open(), big5.out);
    ASSERT_EQ(o.err, 0);
    std::vector<unsigned> want;
    size_t changed = 0;
    for (size_t i = 0; i < cps.size(); i++) {
        const unsigned c = cps[i];
        if (c == 0x47B6 || (c >= 0xE000 && c <= 0xF8FF)) {
            const unsigned code = i < UNICODE_BIG5HK_TAB_LEN ? tab[i].big5 : 0;
            const unsigned std_cp = big5hk_decode_code(code >> 8, code & 0xFF);
            ASSERT_NE(std_cp, 0u);
            EXPECT_TRUE(std_cp < 0xE000 || std_cp > 0xF8FF);
            for (unsigned s : expand(std_cp))
                want.push_back(s);
            changed++;
        } else {
            want.push_back(c);
        }
    }
    EXPECT_EQ(changed, 36u);
    EXPECT_EQ(o.out, d_->encode(want));
}

// A text of every kind of input: ASCII, two-byte codes, the four sequences,
// a lead before ASCII, unassigned pairs, 80, FF, hex escapes, NUL.
std::string mixed_text(std::mt19937 &rng, size_t n, bool clean)
{
    static const char *pieces[] = {"A", "\x88\x62", "\xA4\x40", "\x87\x40", "\x88\xA5", "IL--41",
                                   "0", "\xFE\xFE", "\x9E\xE5", "\xA1\x40", " ",        "\x88\x66"};
    static const char *bad[] = {"\x88\x30", "\x81\x40", "\x80", "\xFF", "\xA3\xE1", "\x88"};
    std::string s;
    for (size_t i = 0; i < n; i++) {
        if (!clean && rng() % 8 == 0)
            s += bad[rng() % (sizeof bad / sizeof bad[0])];
        else
            s += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
    }
    return s;
}

TEST_P(Decoders, CutAnywhereGivesOneCallsResult)
{
    std::mt19937 rng(12);
    const int flag_sets[] = {0,
                             (int)REPLACE_INVALID,
                             (int)ILLEGAL_DISCARD,
                             (int)ILLEGAL_REPLACE_HEX,
                             (int)(ILLEGAL_REPLACE_HEX | ILLEGAL_RESTORE_HEX),
                             (int)ILLEGAL_RESTORE_HEX};
    for (int flags : flag_sets) {
        for (int round = 0; round < 60; round++) {
            const std::string in = mixed_text(rng, 3 + rng() % 20, round % 3 == 0);
            const outcome whole = convert_whole(*d_, open(flags), in);
            // Every single cut, with ample room.
            for (size_t cut = 0; cut <= in.size(); cut++) {
                outcome o = convert_pieces(*d_, open(flags), in, {cut}, {4096});
                ASSERT_EQ(show(o), show(whole))
                    << "flags " << flags << " cut " << cut << " in " << icvtest::hex(in);
            }
            // Random cuts and small rooms.
            for (int k = 0; k < 10; k++) {
                std::vector<size_t> cuts, rooms;
                for (size_t c = 0; c < in.size(); c += 1 + rng() % 4)
                    cuts.push_back(c);
                for (int r = 0; r < 5; r++)
                    rooms.push_back(1 + rng() % 30);
                outcome o = convert_pieces(*d_, open(flags), in, cuts, rooms);
                ASSERT_EQ(show(o), show(whole)) << "flags " << flags << " in " << icvtest::hex(in);
            }
            for (void *cd : cds_)
                d_->m().close(cd);
            cds_.clear();
        }
    }
}

// The test build runs the path ICV_TEST_RUN_PATH names.
TEST_P(Decoders, RunPathAsForced)
{
    const char *forced = getenv("ICV_TEST_RUN_PATH");
    if (!ICV_DECODE_RUN_PATHS || forced == NULL || *forced == '\0')
        GTEST_SKIP() << "no run path forced";
    const auto name = (const char *(*)(void))dlsym(d_->m().handle, "_icv_test_run_path");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name(), forced);
}

// A run of n two-byte codes of one code point each, drawn from codes whose
// UTF-8 forms have two, three and four bytes and whose trail bytes look like
// ASCII or not.
std::string two_byte_run(std::mt19937 &rng, size_t n)
{
    static const char *const codes[] = {"\xA4\x40", "\xA4\x7E", "\xA4\xA1", "\xB0\xAA", "\xC5\xFE",
                                        "\xA3\x44", "\x87\x45", "\xF9\xFE", "\xA1\x40", "\xFE\xFE"};
    std::string s;
    for (size_t i = 0; i < n; i++) {
        // Mostly ideographs of the BMP, so that whole vector blocks occur.
        const size_t k = rng() % 4 != 0 ? rng() % 5 : rng() % (sizeof codes / sizeof codes[0]);
        s += codes[k];
    }
    return s;
}

// The run converter against the engine's loop alone (the hook cleared):
// identical output, stops, results and errno, over texts with ASCII runs
// long enough for the sixteen-byte blocks, with every kind of character in
// between, with the flags that add stops (restore bits) and in one-shot mode
// (NUL stops), in pieces and with small output rooms.
TEST_P(Decoders, RunConverterMatchesTheLoop)
{
    std::mt19937 rng(77);
    static const char *pieces[] = {"abcdefghijklmnopqrstuvwxyz0123",
                                   "ILN-",
                                   "IL--41",
                                   "NI--42",
                                   "\xA4\x40\xB0\xAA",
                                   "\x88\x62",
                                   "\x87\x40",
                                   "\x9E\xE5",
                                   "\x88\x30",
                                   "\x81\x40",
                                   "\x80",
                                   "\xFF",
                                   "\xFE\xFE",
                                   "" /* NUL */,
                                   "x",
                                   "\xA1\x40"};
    const int flag_sets[] = {0,
                             (int)REPLACE_INVALID,
                             (int)(ILLEGAL_RESTORE_HEX | REPLACE_INVALID),
                             (int)(NON_ID_RESTORE_HEX | ILLEGAL_DISCARD),
                             (int)IGNORE_NULL,
                             (int)ILLEGAL_REPLACE_HEX};
    for (int flags : flag_sets) {
        for (int one_shot = 0; one_shot < 2; one_shot++) {
            for (int round = 0; round < 40; round++) {
                std::string in;
                const size_t n = 1 + rng() % 30;
                for (size_t i = 0; i < n; i++) {
                    const size_t k = rng() % (sizeof pieces / sizeof pieces[0] + 1);
                    if (k == sizeof pieces / sizeof pieces[0])
                        in += two_byte_run(rng, 1 + rng() % 70); // vector blocks
                    else
                        in += k == 13 ? std::string("\0", 1) : std::string(pieces[k]);
                }
                std::vector<size_t> cuts, rooms;
                for (size_t c = 0; c < in.size(); c += 1 + rng() % 40)
                    cuts.push_back(c);
                for (int r = 0; r < 4; r++)
                    rooms.push_back(1 + rng() % 200);
                void *fast = open(flags), *slow = open(flags);
                generic_iconv_state *f = (generic_iconv_state *)fast;
                generic_iconv_state *s = (generic_iconv_state *)slow;
                ASSERT_NE(f->run_converter, nullptr);
                s->run_converter = nullptr;
                f->via_iconvstr = s->via_iconvstr = one_shot;
                outcome a = convert_pieces(*d_, fast, in, cuts, rooms);
                outcome b = convert_pieces(*d_, slow, in, cuts, rooms);
                ASSERT_EQ(show(a), show(b))
                    << "flags " << flags << " one-shot " << one_shot << " in " << icvtest::hex(in);
            }
            for (void *cd : cds_)
                d_->m().close(cd);
            cds_.clear();
        }
    }
}

// The run converter writes nothing behind the output position a call
// returns: a run of ASCII, of ideographs (three UTF-8 bytes), of Greek
// letters (two) or of plane-2 ideographs (four), of every length up to
// three of the widest vector blocks, ended by a character of one code
// point, an illegal pair, an illegal byte, an escape or nothing, into rooms
// from one byte up; the rest of the buffer keeps its fill. (A
// two-code-point code that does not fit whole is the engine's: its output
// of a composite code may use the room it then gives back.)
TEST_P(Decoders, NothingWrittenBehindTheReturnedPosition)
{
    static const char *const units[] = {"a", "\xA4\x40", "\xA3\x44", "\x87\x45"};
    static const char *const ends[] = {"\xA4\x40", "\x88\x30", "\x80", "IL--41", ""};
    for (const char *unit : units)
        for (const char *end : ends) {
            for (size_t run = 0; run <= 48; run++) {
                std::string in;
                for (size_t i = 0; i < run; i++)
                    in += unit;
                in += end;
                for (size_t room = 1; room <= in.size() * 8 + 8; room += 1 + room / 8) {
                    void *cd = open(ILLEGAL_RESTORE_HEX);
                    std::vector<char> buf(room + 64, (char)0xEE);
                    const char *ip = in.data();
                    size_t il = in.size();
                    char *op = buf.data();
                    size_t ol = room;
                    d_->m().iconv(cd, &ip, &il, &op, &ol);
                    const size_t written = room - ol;
                    for (size_t i = written; i < buf.size(); i++)
                        ASSERT_EQ((unsigned char)buf[i], 0xEEu)
                            << "byte " << i << " behind " << written << " written, run " << run
                            << " of " << icvtest::hex(unit) << " room " << room << " in "
                            << icvtest::hex(in);
                }
            }
        }
}

// Decoding's own cases of the illegal-input policies and of one-shot mode.
TEST_P(Decoders, FlagsOnDecodingCases)
{
    const struct {
        const char *in;
        int flags;
        std::vector<unsigned> out; // code points written
        int err;                   // where it stops, 0 for success
        size_t stop;
    } cases[] = {
        {"\x88\x30", 0, {}, EILSEQ, 0},
        {"A\x88\x30", (int)REPLACE_INVALID, {'A', '?', '0'}, 0, 3},
        {"\x88\x30", (int)ILLEGAL_DISCARD, {'0'}, 0, 2},
        {"\x81\x40Z", (int)ILLEGAL_DISCARD, {'Z'}, 0, 3},
        {"\x81\x40",
         (int)ILLEGAL_REPLACE_HEX,
         {'I', 'L', '-', '-', '8', '1', 'I', 'L', '-', '-', '4', '0'},
         0,
         2},
        {"\x80\xFF", (int)REPLACE_INVALID, {'?', '?'}, 0, 2},
        {"A\x88", 0, {'A'}, EINVAL, 1},
        {"A\x88", (int)REPLACE_INVALID, {'A'}, EINVAL, 1},
        {"IL--88IL--62", (int)ILLEGAL_RESTORE_HEX, {}, 0, 12}, // restored bytes, raw
        {"\x88\x62\x88\xA5", 0, {0xCA, 0x304, 0xEA, 0x30C}, 0, 4},
    };
    for (const auto &c : cases) {
        const std::string in = c.in;
        outcome o = convert_whole(*d_, open(c.flags), in);
        std::string want = d_->encode(c.out);
        if (c.flags == (int)ILLEGAL_RESTORE_HEX)
            want = "\x88\x62";
        EXPECT_EQ(icvtest::hex(o.out), icvtest::hex(want)) << icvtest::hex(in);
        EXPECT_EQ(o.err, c.err) << icvtest::hex(in);
        EXPECT_EQ(o.stop, c.stop) << icvtest::hex(in);
    }
    // One-shot: an incomplete tail is invalid input, replaced; a NUL ends
    // the conversion unless IGNORE_NULL.
    char buf[64];
    size_t il = 4, ol = sizeof buf;
    EXPECT_EQ(d_->m().iconvstr("A\xA4\x40\x88", &il, buf, &ol, (int)REPLACE_INVALID), 0u);
    EXPECT_EQ(std::string(buf, sizeof buf - ol), d_->encode({'A', 0x4E00, '?'}));
    il = 4;
    ol = sizeof buf;
    errno = 0;
    EXPECT_EQ(d_->m().iconvstr("A\xA4\x40\x88", &il, buf, &ol, 0), (size_t)-1);
    EXPECT_EQ(errno, EINVAL);
    il = 3;
    ol = sizeof buf;
    EXPECT_EQ(d_->m().iconvstr("A\0B", &il, buf, &ol, 0), 0u);
    EXPECT_EQ(il, 2u);
    // Output room for half of a sequence: its first code point is written,
    // the second waits for the flush.
    void *cd = open();
    icvtest::call_result r = icvtest::convert(d_->m(), cd, "\x88\x62", d_->utf8 ? 3 : 4);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.in_consumed, 2u);
    EXPECT_EQ(r.out, d_->encode({0xCA}));
    r = icvtest::flush(d_->m(), cd, 16);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, d_->encode({0x304}));
}

// The control requests and the flush, which are the engine's, through each
// decoding module: discard switched on and off between calls, the flag word
// read back, an unknown request refused; held escape characters written out
// by a flush, and a flush with too little room keeping them.
TEST_P(Decoders, ControlRequestsAndFlush)
{
    void *cd = open();
    int v = 1;
    ASSERT_EQ(d_->m().iconvctl(cd, SET_DISCARD, &v), 0);
    ASSERT_EQ(d_->m().iconvctl(cd, GET_DISCARD, &v), 0);
    EXPECT_EQ(v, 1);
    icvtest::call_result r = icvtest::convert(d_->m(), cd,
                                              "A\x81\x40"
                                              "B",
                                              64);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, d_->encode({'A', 'B'}));
    v = 0;
    ASSERT_EQ(d_->m().iconvctl(cd, SET_DISCARD, &v), 0);
    r = icvtest::convert(d_->m(), cd,
                         "A\x81\x40"
                         "B",
                         64);
    EXPECT_EQ(r.ret, (size_t)-1);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.in_consumed, 1u);
    v = (int)(ILLEGAL_RESTORE_HEX | 0x10000);
    ASSERT_EQ(d_->m().iconvctl(cd, SET_FLAGS, &v), 0);
    v = 0;
    ASSERT_EQ(d_->m().iconvctl(cd, GET_FLAGS, &v), 0);
    EXPECT_EQ(v, (int)(ILLEGAL_RESTORE_HEX | 0x10000));
    v = 1;
    ASSERT_EQ(d_->m().iconvctl(cd, SET_TRANSLITERATE, &v), 0);
    ASSERT_EQ(d_->m().iconvctl(cd, GET_TRANSLITERATE, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(d_->m().iconvctl(cd, GET_TRIVIAL, &v), 0);
    EXPECT_EQ(v, 0);
    errno = 0;
    EXPECT_EQ(d_->m().iconvctl(cd, 99, &v), -1);
    EXPECT_EQ(errno, ENOTSUP);

    // "IL-" at the end of a call is held; the next call completes the
    // escape, or a flush writes the held characters as text.
    r = icvtest::convert(d_->m(), cd, "xIL-", 64);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, d_->encode({'x'}));
    r = icvtest::convert(d_->m(), cd, "-88", 64);
    EXPECT_EQ(r.out, "\x88");
    r = icvtest::convert(d_->m(), cd, "IL-", 64);
    EXPECT_EQ(r.out, "");
    icvtest::call_result f = icvtest::flush(d_->m(), cd, 2);
    EXPECT_EQ(f.ret, (size_t)-1);
    EXPECT_EQ(f.err, E2BIG);
    f = icvtest::flush(d_->m(), cd, 64);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(f.out, d_->encode({'I', 'L', '-'}));
    f = icvtest::flush(d_->m(), cd, 64);
    EXPECT_EQ(f.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryTarget, Decoders, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int> &i) {
        return std::string(i.param == 0 ? "UCS4BE" : i.param == 1 ? "UTF8" : "UCS4LE");
    });

} // namespace
