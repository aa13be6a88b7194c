// Output room, through every module: output of several characters for one
// input character (hex escapes, transliterations, the two code points of a
// letter and a mark, held text written by a flush or before a restored
// byte) given every room up to its length. Whatever the room, the bytes
// before the returned output position are the start of the whole output,
// and nothing lies behind it, neither in the room nor after it.
#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/icv_module.h"
#include "icv_test_interpose.h"
#include "icv_test_support.h"

namespace {

// The codesets of the pairs this test knows; a pair with another one is
// skipped, saying so, until its codeset is added here.
enum codeset { UCS4BE, UCS4LE, UTF16BE, UTF16LE, UTF8, BIG5, UNKNOWN };

codeset codeset_of(const std::string &name)
{
    const struct {
        const char *name;
        codeset cs;
    } known[] = {
        {"UCS-4BE", UCS4BE},      {"UCS-4LE", UCS4LE}, {"UTF-16BE", UTF16BE},
        {"UTF-16LE", UTF16LE},    {"UTF-8", UTF8},     {"BIG5-HKSCS2004", BIG5},
        {"BIG5-HKSCS2008", BIG5},
    };
    for (const auto &k : known)
        if (name == k.name)
            return k.cs;
    return UNKNOWN;
}

// A module of the module folder, by its pair's name, with the codesets it
// converts between.
struct module {
    std::string pair;
    codeset from, to;
    void *h = nullptr;
    icv_module_open_attr_t *open_attr = nullptr;
    icv_module_iconv_t *iconv = nullptr;
    icv_module_close_t *close = nullptr;

    bool load()
    {
        if (h == nullptr)
            h = dlopen((std::string(ICV_MODULE_DIR) + "/" + pair + ".so").c_str(),
                       RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr)
            return false;
        open_attr = (icv_module_open_attr_t *)dlsym(h, "_icv_open_attr");
        iconv = (icv_module_iconv_t *)dlsym(h, "_icv_iconv");
        close = (icv_module_close_t *)dlsym(h, "_icv_close");
        return open_attr && iconv && close;
    }
};

// Every pair of the module folder (ICV_MODULE_PAIRS, separated by commas).
std::vector<module> &modules()
{
    static std::vector<module> list = [] {
        std::vector<module> l;
        const std::string pairs = ICV_MODULE_PAIRS;
        for (size_t pos = 0; pos < pairs.size();) {
            size_t end = pairs.find(',', pos);
            if (end == std::string::npos)
                end = pairs.size();
            const std::string pair = pairs.substr(pos, end - pos);
            const size_t sep = pair.find('%');
            l.push_back({pair, codeset_of(pair.substr(0, sep)), codeset_of(pair.substr(sep + 1))});
            pos = end + 1;
        }
        return l;
    }();
    return list;
}

// Code points in a codeset (Big5: ASCII only).
std::string encode(codeset cs, const std::vector<uint32_t> &cps)
{
    if (cs == UCS4LE) {
        std::string s;
        for (uint32_t c : cps)
            for (int i = 0; i < 4; i++)
                s += (char)(c >> (8 * i));
        return s;
    }
    if (cs == UTF16BE || cs == UTF16LE) {
        std::string s;
        auto unit = [&](uint32_t u) {
            s += (char)(cs == UTF16BE ? u >> 8 : u);
            s += (char)(cs == UTF16BE ? u : u >> 8);
        };
        for (uint32_t c : cps) {
            if (c < 0x10000) {
                unit(c);
            } else {
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
        }
        return s;
    }
    return cs == UCS4BE ? icvtest::ucs4be(cps) : icvtest::utf8(cps);
}

std::string encode(codeset cs, const char *ascii)
{
    std::vector<uint32_t> cps;
    for (const char *p = ascii; *p; p++)
        cps.push_back((unsigned char)*p);
    return encode(cs, cps);
}

using icvtest::hex;

// One hex escape ("IL--" or "NI--" and two digits) per byte.
std::string escapes(const char *prefix, const std::string &bytes)
{
    std::string s;
    char digits[3];
    for (unsigned char b : bytes) {
        snprintf(digits, sizeof digits, "%02X", b);
        s += std::string(prefix) + digits;
    }
    return s;
}

// One kind of output of several characters: the flags, text converted
// before (with room to spare), then the input of the call under test (or
// a flush), and what that call writes with room to spare.
struct output_case {
    const char *what;
    unsigned flags;
    const char *translit; // the transliteration library, or NULL
    // Input and whole output per codeset, from the module's codesets; an
    // empty input means the case does not apply to the module.
    std::string (*before)(const module &);
    std::string (*input)(const module &);
    bool flush;
    std::string (*output)(const module &);
};

std::string none(const module &) { return ""; }

// Illegal input: a character of the source codeset that is never valid,
// after an A (UTF-8: and before a B, the end of its maximal subpart).
std::string illegal_char(const module &m)
{
    switch (m.from) {
    case UCS4BE:
    case UCS4LE:
        return encode(m.from, {0xD800});
    case UTF16BE:
    case UTF16LE:
        // A lone low surrogate: illegal, one unit.
        return m.from == UTF16LE ? std::string("\x00\xDC", 2) : std::string("\xDC\x00", 2);
    case UTF8:
        return "\xF0\x90\x80";
    case BIG5:
        return "\x81\x40"; // a user-defined code: illegal, both bytes
    case UNKNOWN:
        break;
    }
    return "";
}
std::string after(const module &m) { return m.from == UTF8 ? "B" : ""; }
std::string illegal(const module &m)
{
    return encode(m.from, "A") + illegal_char(m) + encode(m.from, after(m).c_str());
}
std::string illegal_escaped(const module &m)
{
    return encode(m.to, ("A" + escapes("IL--", illegal_char(m)) + after(m)).c_str());
}
std::string illegal_replaced(const module &m) { return encode(m.to, ("A?" + after(m)).c_str()); }

// U+0E01, which Big5-HKSCS lacks; decoding has no such character.
std::string thai(const module &m) { return m.to == BIG5 ? encode(m.from, {'A', 0x0E01}) : ""; }
std::string thai_escaped(const module &m)
{
    return encode(m.to, ("A" + escapes("NI--", encode(m.from, {0x0E01}))).c_str());
}
std::string thai_translit(const module &m) { return encode(m.to, "Atx"); }

// A code of a letter and a combining mark, decoding only.
std::string letter_mark(const module &m) { return m.from == BIG5 ? "A\x88\x62" : ""; }
std::string letter_mark_out(const module &m) { return encode(m.to, {'A', 0xCA, 0x304}); }

// An escape cut short by the end of the input, held; the flush writes it as
// text.
std::string cut_escape(const module &m) { return encode(m.from, "IL--4"); }
std::string cut_escape_text(const module &m) { return encode(m.to, "IL--4"); }

// A held I that turns out to be text, then an escape: the text and the
// restored byte are written together.
std::string held_i(const module &m) { return encode(m.from, "II"); }
std::string escape(const module &m) { return encode(m.from, "IL--41"); }
std::string text_and_byte(const module &m) { return encode(m.to, "I") + "A"; }

const output_case CASES[] = {
    {"IL-- escapes", ILLEGAL_REPLACE_HEX, nullptr, none, illegal, false, illegal_escaped},
    {"replacement of illegal input", REPLACE_INVALID, nullptr, none, illegal, false,
     illegal_replaced},
    {"NI-- escapes", NON_ID_REPLACE_HEX, nullptr, none, thai, false, thai_escaped},
    {"transliteration", NON_ID_TRANSLITERATE, ICV_TEST_TRANSLIT_THAI, none, thai, false,
     thai_translit},
    {"letter and mark", 0, nullptr, none, letter_mark, false, letter_mark_out},
    {"held escape text at a flush", ILLEGAL_RESTORE_HEX, nullptr, cut_escape, nullptr, true,
     cut_escape_text},
    {"held text before a restored byte", ILLEGAL_RESTORE_HEX, nullptr, held_i, escape, false,
     text_and_byte},
};

class OutputRoom : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override
    {
        m_ = &modules()[(size_t)GetParam()];
        if (m_->from == UNKNOWN || m_->to == UNKNOWN)
            GTEST_SKIP() << m_->pair << ": a codeset this test does not know";
        ASSERT_TRUE(m_->load()) << m_->pair << ": " << dlerror();
    }
    void TearDown() override { icv_test_set_translit_path(NULL); }
    module *m_ = nullptr;
};

struct outcome {
    std::string out; // the bytes before the returned position
    size_t ret;
    int err;
    size_t consumed;
    std::string rest; // what a flush with room to spare writes after
};

// One call on cd (in null: a flush) into room bytes of a buffer filled with
// guard bytes, with more of them behind it; fails the test when one of them
// changed behind the returned position.
outcome guarded(const module &m, void *cd, const std::string *in, size_t room, unsigned char guard)
{
    std::vector<char> buf(room + 16, (char)guard);
    const char *ip = in ? in->data() : NULL;
    size_t il = in ? in->size() : 0;
    char *op = buf.data();
    size_t ol = room;
    errno = 0;
    outcome o;
    o.ret = in ? m.iconv(cd, &ip, &il, &op, &ol) : m.iconv(cd, NULL, NULL, &op, &ol);
    o.err = errno;
    o.consumed = in ? in->size() - il : 0;
    o.out.assign(buf.data(), room - ol);
    for (size_t i = room - ol; i < buf.size(); i++)
        if ((unsigned char)buf[i] != guard) {
            ADD_FAILURE() << "byte " << i << " behind the returned position " << room - ol
                          << " written: " << hex(std::string(buf.data(), buf.size()));
            break;
        }
    return o;
}

// The call (or flush) of a case on a fresh descriptor, then a flush with
// room to spare.
outcome case_call(const module &m, const output_case &c, size_t room, unsigned char guard)
{
    void *cd = m.open_attr((int)c.flags, NULL);
    EXPECT_NE(cd, (void *)-1);
    std::vector<char> spare(4096);
    const std::string before = c.before(m);
    if (!before.empty()) {
        const char *ip = before.data();
        size_t il = before.size();
        char *op = spare.data();
        size_t ol = spare.size();
        EXPECT_NE(m.iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
    }
    const std::string in = c.flush ? std::string() : c.input(m);
    outcome o = guarded(m, cd, c.flush ? NULL : &in, room, guard);
    char *op = spare.data();
    size_t ol = spare.size();
    EXPECT_EQ(m.iconv(cd, NULL, NULL, &op, &ol), 0u);
    o.rest.assign(spare.data(), spare.size() - ol);
    m.close(cd);
    return o;
}

// Every room from 0 to the length of the whole output, with two guard
// values (a byte written behind the position can equal one of them). A
// call that writes less than the whole fails with E2BIG, unless it holds
// the rest for a flush.
TEST_P(OutputRoom, NothingLiesBehindTheReturnedPosition)
{
    const module &m = *m_;
    int applied = 0;
    for (const output_case &c : CASES) {
        if (!c.flush && c.input(m).empty())
            continue;
        applied++;
        icv_test_set_translit_path(c.translit);
        const std::string whole = c.output(m);
        for (size_t room = 0; room <= whole.size(); room++) {
            SCOPED_TRACE(std::string(c.what) + ", room " + std::to_string(room));
            for (unsigned char guard : {(unsigned char)0x5A, (unsigned char)0xA5}) {
                outcome o = case_call(m, c, room, guard);
                ASSERT_LE(o.out.size(), room);
                EXPECT_EQ(hex(o.out), hex(whole.substr(0, o.out.size())));
                if (o.ret == (size_t)-1) {
                    EXPECT_EQ(o.err, E2BIG);
                    EXPECT_LT(o.out.size(), whole.size());
                } else {
                    EXPECT_EQ(hex(o.out + o.rest), hex(whole));
                }
            }
        }
    }
    EXPECT_GT(applied, 0);
}

// The four codes of a letter and a combining mark, each in a text of its
// own ("A", the code, and "B" or the end), converted by a caller that
// hands over the rest of the input with room bytes at a time and keeps what
// each call wrote, then flushes with room bytes at a time. Every room that
// holds the text's longest character gets the whole text, the second code
// point coming from the next call or the flush; a smaller room stops with
// E2BIG, nothing consumed and nothing written, in front of the first
// character it cannot hold. A reset without output keeps the held code
// point for the flush, as it keeps other held characters.
TEST_P(OutputRoom, LetterAndMarkAtAnyRoom)
{
    const module &m = *m_;
    if (m.from != BIG5)
        GTEST_SKIP() << "no character of two code points";
    const struct {
        const char *code;
        unsigned letter, mark;
    } codes[] = {
        {"\x88\x62", 0xCA, 0x304},
        {"\x88\x64", 0xCA, 0x30C},
        {"\x88\xA3", 0xEA, 0x304},
        {"\x88\xA5", 0xEA, 0x30C},
    };
    for (const auto &code : codes)
        for (bool at_end : {false, true})
            for (bool reset : {false, true})
                for (size_t room = 0; room <= 8; room++) {
                    if (reset && !at_end)
                        continue;
                    SCOPED_TRACE(hex(code.code) + (at_end ? " at the end" : " before B")
                                 + (reset ? ", reset" : "") + ", room " + std::to_string(room));
                    std::vector<uint32_t> cps = {'A', code.letter, code.mark};
                    if (!at_end)
                        cps.push_back('B');
                    size_t longest = 0;
                    for (uint32_t c : cps)
                        longest = std::max(longest, encode(m.to, {c}).size());
                    const std::string whole = encode(m.to, cps);
                    const std::string text = std::string("A") + code.code + (at_end ? "" : "B");

                    void *cd = m.open_attr(0, NULL);
                    ASSERT_NE(cd, (void *)-1);
                    std::string got, in = text;
                    bool stuck = false;
                    while (!in.empty() && !stuck) {
                        outcome o = guarded(m, cd, &in, room, 0xA5);
                        got += o.out;
                        in.erase(0, o.consumed);
                        if (o.ret == (size_t)-1) {
                            ASSERT_EQ(o.err, E2BIG);
                            stuck = o.out.empty() && o.consumed == 0;
                        }
                    }
                    if (reset) {
                        EXPECT_EQ(m.iconv(cd, NULL, NULL, NULL, NULL), 0u);
                    }
                    for (int flushes = 0; !stuck; flushes++) {
                        ASSERT_LT(flushes, 8);
                        outcome o = guarded(m, cd, NULL, room, 0xA5);
                        got += o.out;
                        if (o.ret == 0)
                            break;
                        ASSERT_EQ(o.err, E2BIG);
                        stuck = o.out.empty();
                    }
                    m.close(cd);
                    EXPECT_EQ(stuck, room < longest);
                    if (stuck)
                        EXPECT_EQ(hex(got), hex(whole.substr(0, got.size())));
                    else
                        EXPECT_EQ(hex(got), hex(whole));
                }
}

INSTANTIATE_TEST_SUITE_P(Modules, OutputRoom, ::testing::Range(0, (int)modules().size()),
                         [](const ::testing::TestParamInfo<int> &i) {
                             std::string name = modules()[(size_t)i.param].pair;
                             for (char &c : name)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return name;
                         });

} // namespace
