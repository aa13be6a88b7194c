// The pairs of each edition with each Unicode encoding agree: every scalar
// value (and the four letter-and-mark sequences) converts from UCS-4LE,
// UTF-16LE, ... to the bytes UTF-8%BIG5-HKSCS2004 (or 2008) gives for it,
// and every code of the edition converts to them as BIG5-HKSCS2004%UCS-4BE
// decodes it. The test encodes the Unicode side itself, independently of
// the modules. Then UTF-16's own rules: surrogates, the byte-order mark as
// the C library reads and writes it.
#include <errno.h>
#include <iconv.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "icv_test_pairs.h"

namespace {

using cps = std::vector<uint32_t>;

// A module of the build's module folder, by its pair's name.
using module = icv_module;
const module &load(const std::string &pair) { return icvtest::pair_named(pair).module(); }

// The whole text in one call with room for all of it, then a flush; the
// output, and whether the call stopped (it must not here).
std::string convert(const std::string &pair, const std::string &in)
{
    const module &m = load(pair);
    void *cd = m.open(NULL);
    EXPECT_NE(cd, (void *)-1) << pair;
    std::string out(in.size() * 4 + 16, '\0');
    const char *ip = in.data();
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    EXPECT_NE(m.iconv(cd, &ip, &il, &op, &ol), (size_t)-1) << pair << " errno " << errno;
    EXPECT_EQ(il, 0u) << pair;
    EXPECT_NE(m.iconv(cd, NULL, NULL, &op, &ol), (size_t)-1) << pair;
    m.close(cd);
    out.resize(out.size() - ol);
    return out;
}

// The Unicode encodings, written by the test.
void put16(std::string &s, uint32_t u, bool le)
{
    s += (char)(le ? u : u >> 8);
    s += (char)(le ? u >> 8 : u);
}
std::string utf16(const cps &text, bool le)
{
    std::string s;
    for (uint32_t c : text) {
        if (c < 0x10000) {
            put16(s, c, le);
        } else {
            put16(s, 0xD800 | (c - 0x10000) >> 10, le);
            put16(s, 0xDC00 | (c & 0x3FF), le);
        }
    }
    return s;
}
std::string ucs4(const cps &text, bool le)
{
    std::string s;
    for (uint32_t c : text)
        for (int i = 0; i < 4; i++)
            s += (char)(c >> (8 * (le ? i : 3 - i)));
    return s;
}
std::string utf8(const cps &text)
{
    std::string s;
    for (uint32_t c : text) {
        if (c < 0x80) {
            s += (char)c;
            continue;
        }
        const int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        s += (char)((0xF00u >> n) | (c >> (6 * (n - 1))));
        for (int i = n - 2; i >= 0; i--)
            s += (char)(0x80 | ((c >> (6 * i)) & 0x3F));
    }
    return s;
}

struct unicode_encoding {
    const char *name;
    std::string (*encode)(const cps &);
};
const unicode_encoding ENCODINGS[] = {
    {"UCS-4LE", [](const cps &t) { return ucs4(t, true); }},
    {"UTF-16LE", [](const cps &t) { return utf16(t, true); }},
    {"UTF-16BE", [](const cps &t) { return utf16(t, false); }},
    // The mark FF FE, then little-endian, as the C library writes UTF-16.
    {"UTF-16", [](const cps &t) { return "\xFF\xFE" + utf16(t, true); }},
};

// Whether the build has the module of a pair.
bool built(const std::string &pair)
{
    for (const icvtest::module_pair &p : icvtest::module_pairs())
        if (p.name == pair)
            return true;
    return false;
}

// Every scalar value but NUL, then the four sequences and a letter that
// may begin one at the end of the text. UCS-4 refuses U+FFFE and U+FFFF as
// illegal input where UTF-8 reads them as characters without a counterpart:
// those two are left out.
cps every_scalar_value()
{
    cps t;
    for (uint32_t c = 1; c <= 0x10FFFF; c++)
        if ((c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF)
            t.push_back(c);
    for (uint32_t s : {0xCA0304u, 0xCA030Cu, 0xEA0304u, 0xEA030Cu}) {
        t.push_back(s >> 16);
        t.push_back(s & 0xFFFF);
    }
    t.push_back(0xCA);
    return t;
}

// Each edition, and whether its UCS-4BE encoder is one of these pairs (for
// BIG5-HKSCS2004 it is the designed module, which covers less).
const struct {
    const char *name;
    bool ucs4be_encoder;
} EDITIONS[] = {{"BIG5-HKSCS2004", false}, {"BIG5-HKSCS2008", true}, {"BIG5-HKSCS2001", true}};
const unicode_encoding UCS4BE = {"UCS-4BE", [](const cps &t) { return ucs4(t, false); }};
const unicode_encoding UTF8 = {"UTF-8", utf8};

TEST(Pairs, EveryScalarValueEncodesAsFromUtf8)
{
    const cps text = every_scalar_value();
    for (const auto &ed : EDITIONS) {
        const std::string expected = convert(std::string("UTF-8%") + ed.name, utf8(text));
        std::vector<unicode_encoding> encodings(std::begin(ENCODINGS), std::end(ENCODINGS));
        if (ed.ucs4be_encoder)
            encodings.push_back(UCS4BE);
        for (const unicode_encoding &e : encodings) {
            if (!built(std::string(e.name) + "%" + ed.name))
                continue;
            const std::string got = convert(std::string(e.name) + "%" + ed.name, e.encode(text));
            EXPECT_TRUE(got == expected) << e.name << " to " << ed.name << ": " << got.size()
                                         << " bytes, " << expected.size() << " from UTF-8";
        }
    }
}

TEST(Pairs, EveryCodeDecodesAsToUcs4be)
{
    for (const auto &ed : EDITIONS) {
        // ASCII and every well-formed two-byte code the edition assigns
        // (those that decode to something).
        const std::string ucs4be_pair = std::string(ed.name) + "%UCS-4BE";
        std::string big5;
        for (unsigned c = 1; c < 0x80; c++)
            big5 += (char)c;
        for (unsigned lead = 0x81; lead <= 0xFE; lead++)
            for (unsigned trail = 0x40; trail <= 0xFE; trail++) {
                if (trail > 0x7E && trail < 0xA1)
                    continue;
                const std::string code = {(char)lead, (char)trail};
                const module &m = load(ucs4be_pair);
                void *cd = m.open(NULL);
                char out[8];
                const char *ip = code.data();
                size_t il = 2, ol = sizeof out;
                char *op = out;
                if (m.iconv(cd, &ip, &il, &op, &ol) != (size_t)-1)
                    big5 += code;
                m.close(cd);
            }
        const std::string be = convert(ucs4be_pair, big5);
        ASSERT_EQ(be.size() % 4, 0u);
        cps text;
        for (size_t i = 0; i < be.size(); i += 4)
            text.push_back((uint32_t)(unsigned char)be[i] << 24
                           | (uint32_t)(unsigned char)be[i + 1] << 16
                           | (uint32_t)(unsigned char)be[i + 2] << 8 | (unsigned char)be[i + 3]);
        ASSERT_GT(text.size(), 18000u);
        std::vector<unicode_encoding> encodings(std::begin(ENCODINGS), std::end(ENCODINGS));
        encodings.push_back(UTF8);
        for (const unicode_encoding &e : encodings) {
            if (!built(std::string(ed.name) + "%" + e.name))
                continue;
            const std::string got = convert(std::string(ed.name) + "%" + e.name, big5);
            EXPECT_TRUE(got == e.encode(text))
                << ed.name << " to " << e.name << ": " << got.size() << " bytes";
        }
    }
}

// One call of X%BIG5-HKSCS2004 on UTF-16 bytes: what it writes, where and
// why it stops. What it writes must be what UTF-8%BIG5-HKSCS2004 writes for
// the characters the case says the bytes hold.
TEST(Utf16, ReadsSurrogatePairsAndTheByteOrderMark)
{
    const struct {
        const char *label;
        const char *encoding;
        const char *in; // hex
        cps text;       // what the bytes read as
        int flags;
        int err;
        size_t consumed;
    } cases[] = {
        {"le", "UTF-16LE", "41 00 42 00", {'A', 'B'}, 0, 0, 4},
        {"be", "UTF-16BE", "00 41 00 42", {'A', 'B'}, 0, 0, 4},
        {"pair_le", "UTF-16LE", "60 D8 E2 DE", {0x282E2}, 0, 0, 4},
        {"pair_be", "UTF-16BE", "D8 60 DE E2", {0x282E2}, 0, 0, 4},
        {"sequence", "UTF-16LE", "CA 00 04 03 41 00", {0xCA, 0x304, 'A'}, 0, 0, 6},
        // U+FEFF is dropped wherever it stands, as from UTF-8.
        {"feff_le", "UTF-16LE", "FF FE 41 00", {'A'}, 0, 0, 4},
        {"mark_le", "UTF-16", "FF FE 41 00 42 00", {'A', 'B'}, 0, 0, 6},
        {"mark_be", "UTF-16", "FE FF 00 41 D8 60 DE E2", {'A', 0x282E2}, 0, 0, 8},
        {"no_mark", "UTF-16", "41 00 60 D8 E2 DE", {'A', 0x282E2}, 0, 0, 6},
        {"mark_only", "UTF-16", "FF FE", {}, 0, 0, 2},
        // Only the first unit is a mark: later, FF FE read big-endian is
        // the noncharacter U+FFFE, a character without a counterpart.
        {"later_mark", "UTF-16", "FE FF 00 41 FF FE 00 42", {'A', 0xFFFE, 'B'}, 0, 0, 8},
        {"later_feff", "UTF-16", "FF FE 41 00 FF FE 42 00", {'A', 'B'}, 0, 0, 8},
        {"cut_pair", "UTF-16", "FF FE 60 D8 E2", {}, 0, EINVAL, 2},
        // A surrogate without its partner is illegal input of one unit.
        {"lone_low", "UTF-16LE", "41 00 E2 DE 42 00", {'A'}, 0, EILSEQ, 2},
        {"high_then_letter", "UTF-16BE", "00 41 D8 60 00 42", {'A'}, 0, EILSEQ, 2},
        {"high_then_high", "UTF-16BE", "D8 60 D8 60 DE E2", {}, 0, EILSEQ, 0},
        {"lone_low_discarded", "UTF-16LE", "41 00 E2 DE 42 00", {'A', 'B'}, ILLEGAL_DISCARD, 0, 6},
        {"high_then_high_discarded",
         "UTF-16BE",
         "D8 60 D8 60 DE E2",
         {0x282E2},
         ILLEGAL_DISCARD,
         0,
         6},
        // Cut by the end: incomplete, nothing of the character consumed.
        {"high_at_end", "UTF-16LE", "41 00 60 D8", {'A'}, 0, EINVAL, 2},
        {"odd_byte", "UTF-16LE", "41 00 42", {'A'}, 0, EINVAL, 2},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.label);
        const module &m = load(std::string(k.encoding) + "%BIG5-HKSCS2004");
        void *cd = m.open_attr(k.flags, NULL);
        ASSERT_NE(cd, (void *)-1);
        const std::string in = icvtest::bytes(k.in);
        char out[64];
        const char *ip = in.data();
        size_t il = in.size(), ol = sizeof out;
        char *op = out;
        const size_t r = m.iconv(cd, &ip, &il, &op, &ol);
        const int err = r == (size_t)-1 ? errno : 0;
        m.close(cd);
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(in.size() - il, k.consumed);
        const std::string expected =
            k.text.empty() ? "" : convert("UTF-8%BIG5-HKSCS2004", utf8(k.text));
        EXPECT_EQ(icvtest::hex(std::string(out, sizeof out - ol)), icvtest::hex(expected));
    }
}

// The mark that begins UTF-16 output: written with the first character's
// output, nothing of either when they do not fit (an escape of several
// characters is taken back whole, the mark with it), once per text: a flush
// ends the text, and the next one begins with the mark again, as the C
// library's UTF-16 does.
TEST(Utf16, WritesTheMarkOncePerText)
{
    const module &m = load("BIG5-HKSCS2004%UTF-16");
    void *cd = m.open_attr(ILLEGAL_REPLACE_HEX, NULL);
    ASSERT_NE(cd, (void *)-1);
    const std::string escape = "IL--81IL--40"; // of the unassigned code 81 40
    const struct {
        const char *label;
        const char *in; // hex, NULL for a flush
        size_t room;
        std::string out;
        int err;
    } calls[] = {
        {"escape_without_room", "81 40", 10, "", E2BIG},
        {"escape", "81 40", 26, "\xFF\xFE" + utf16(cps(escape.begin(), escape.end()), true), 0},
        {"no_second_mark", "42", 2, std::string("B\0", 2), 0},
        {"flush", NULL, 8, "", 0},
        {"mark_without_room", "41", 3, "", E2BIG},
        {"mark_again", "41", 4,
         std::string("\xFF\xFE"
                     "A\0",
                     4),
         0},
    };
    for (const auto &c : calls) {
        SCOPED_TRACE(c.label);
        const std::string in = c.in ? icvtest::bytes(c.in) : "";
        std::vector<char> out(c.room);
        const char *ip = in.data();
        size_t il = in.size(), ol = c.room;
        char *op = out.data();
        const size_t r = c.in ? m.iconv(cd, &ip, &il, &op, &ol) : m.iconv(cd, NULL, NULL, &op, &ol);
        EXPECT_EQ(r == (size_t)-1 ? errno : 0, c.err);
        EXPECT_EQ(icvtest::hex(std::string(out.data(), c.room - ol)), icvtest::hex(c.out));
    }
    m.close(cd);
}

// Against the C library where it has UTF-16 (it may lack the 32-bit
// converter module): the whole edition decoded into UTF-16, UTF-16LE and
// UTF-16BE gives its bytes for the same text, and its bytes read back.
TEST(Utf16, AgreesWithTheCLibrary)
{
    std::string big5;
    for (unsigned c = 0x20; c < 0x80; c++)
        big5 += (char)c;
    big5 += "\x88\x62\x9D\xEF\x88\x40"; // a sequence, 嘅, U+31C0
    const std::string text = convert("BIG5-HKSCS2004%UTF-8", big5);
    for (const char *name : {"UTF-16", "UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(name);
        iconv_t cd = iconv_open(name, "UTF-8");
        if (cd == (iconv_t)-1)
            GTEST_SKIP() << "the C library has no " << name << " converter here";
        std::string lib(text.size() * 4 + 4, '\0');
        char *ip = const_cast<char *>(text.data());
        size_t il = text.size(), ol = lib.size();
        char *op = lib.data();
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
        iconv_close(cd);
        lib.resize(lib.size() - ol);
        EXPECT_EQ(icvtest::hex(convert(std::string("BIG5-HKSCS2004%") + name, big5)),
                  icvtest::hex(lib));
        EXPECT_EQ(icvtest::hex(convert(std::string(name) + "%BIG5-HKSCS2004", lib)),
                  icvtest::hex(big5));
    }
}

} // namespace
