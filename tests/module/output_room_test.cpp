// Output room, through every module: output of several characters for one
// input character (hex escapes, transliterations, the two code points of a
// letter and a mark, held text written by a flush or before a restored
// byte) given every room up to its length. Whatever the room, the bytes
// before the returned output position are the start of the whole output,
// and nothing lies behind it, neither in the room nor after it.
#include <dlfcn.h>
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/icv_module.h"
#include "icv_test_interpose.h"

namespace {

enum codeset { UCS4BE, UTF8, BIG5 };

// A module as a loader sees it, with the codesets it converts between.
struct module {
    const char *name;
    const char *file;
    codeset from, to;
    void *h = nullptr;
    icv_module_open_attr_t *open_attr = nullptr;
    icv_module_iconv_t *iconv = nullptr;
    icv_module_close_t *close = nullptr;

    bool load()
    {
        if (h == nullptr)
            h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr)
            return false;
        open_attr = (icv_module_open_attr_t *)dlsym(h, "_icv_open_attr");
        iconv = (icv_module_iconv_t *)dlsym(h, "_icv_iconv");
        close = (icv_module_close_t *)dlsym(h, "_icv_close");
        return open_attr && iconv && close;
    }
};

module MODULES[] = {
    {"UCS4BE_BIG5", ICV_MODULE_UCS4BE_BIG5, UCS4BE, BIG5},
    {"UTF8_BIG5", ICV_MODULE_UTF8_BIG5, UTF8, BIG5},
    {"BIG5_UCS4BE", ICV_MODULE_BIG5_UCS4BE, BIG5, UCS4BE},
    {"BIG5_UTF8", ICV_MODULE_BIG5_UTF8, BIG5, UTF8},
};

// Code points in a codeset (Big5: ASCII only).
std::string encode(codeset cs, const std::vector<unsigned> &cps)
{
    std::string s;
    for (unsigned c : cps) {
        if (cs == UCS4BE) {
            for (int i = 3; i >= 0; i--)
                s += (char)(c >> (8 * i));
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

std::string encode(codeset cs, const char *ascii)
{
    std::vector<unsigned> cps;
    for (const char *p = ascii; *p; p++)
        cps.push_back((unsigned char)*p);
    return encode(cs, cps);
}

std::string hex(const std::string &s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        if (!h.empty())
            h += ' ';
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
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

// Illegal input: a character of the source codeset that is never valid.
std::string illegal(const module &m)
{
    switch (m.from) {
    case UCS4BE:
        return encode(UCS4BE, {'A', 0xD800});
    case UTF8:
        return "A\xF0\x90\x80" "B"; // a maximal subpart of three bytes
    case BIG5:
        return "A\x81\x40"; // a user-defined code: illegal, both bytes
    }
    return "";
}
std::string illegal_escaped(const module &m)
{
    switch (m.from) {
    case UCS4BE:
        return encode(m.to, "AIL--00IL--00IL--D8IL--00");
    case UTF8:
        return encode(m.to, "AIL--F0IL--90IL--80B");
    case BIG5:
        return encode(m.to, "AIL--81IL--40");
    }
    return "";
}
std::string illegal_replaced(const module &m)
{
    return encode(m.to, m.from == UTF8 ? "A?B" : "A?");
}

// U+0E01, which Big5-HKSCS lacks; decoding has no such character.
std::string thai(const module &m) { return m.to == BIG5 ? encode(m.from, {'A', 0x0E01}) : ""; }
std::string thai_escaped(const module &m)
{
    return encode(m.to, m.from == UCS4BE ? "ANI--00NI--00NI--0ENI--01" : "ANI--E0NI--B8NI--81");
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
        m_ = &MODULES[GetParam()];
        ASSERT_TRUE(m_->load()) << m_->file << ": " << dlerror();
    }
    void TearDown() override { icv_test_set_translit_path(NULL); }
    module *m_ = nullptr;
};

struct outcome {
    std::string out; // the bytes before the returned position
    size_t ret;
    int err;
    std::string rest; // what a flush with room to spare writes after
};

// One call (or flush) of the case on a fresh descriptor into room bytes of
// a buffer filled with guard bytes, with more of them behind it; fails the
// test when one of them changed behind the returned position.
outcome guarded_call(const module &m, const output_case &c, size_t room, unsigned char guard)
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
    std::vector<char> buf(room + 16, (char)guard);
    const char *ip = in.data();
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = room;
    errno = 0;
    outcome o;
    o.ret = c.flush ? m.iconv(cd, NULL, NULL, &op, &ol) : m.iconv(cd, &ip, &il, &op, &ol);
    o.err = errno;
    o.out.assign(buf.data(), room - ol);
    for (size_t i = room - ol; i < buf.size(); i++)
        if ((unsigned char)buf[i] != guard) {
            ADD_FAILURE() << "byte " << i << " behind the returned position " << room - ol
                          << " written: " << hex(std::string(buf.data(), buf.size()));
            break;
        }
    op = spare.data();
    ol = spare.size();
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
                outcome o = guarded_call(m, c, room, guard);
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
INSTANTIATE_TEST_SUITE_P(Modules, OutputRoom, ::testing::Range(0, (int)std::size(MODULES)),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(MODULES[i.param].name);
                         });

} // namespace
