// Output room, through every module: output of several characters for one
// input character (hex escapes, transliterations, the two code points of a
// letter and a mark, held text written by a flush or before a restored
// byte) given every room up to its length. Whatever the room, the bytes
// before the returned output position are the start of the whole output,
// and nothing lies behind it, neither in the room nor after it.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encodings/catalogue.h"
#include "icv_test_interpose.h"
#include "icv_test_pairs.h"

namespace {

using icvtest::module_pair;

// The catalogue's row of a pair's codeset.
const icv_codeset &row(const std::string &codeset) { return *icv_codeset_named(codeset.c_str()); }
bool big5(const std::string &codeset) { return !row(codeset).unicode; }

// Code points in a codeset (Big5: ASCII only), without a byte-order mark.
std::string encode(const std::string &cs, const std::vector<uint32_t> &cps)
{
    return icvtest::codeset_text(cs, cps);
}

std::string encode(const std::string &cs, const char *ascii)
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
    std::string (*before)(const module_pair &);
    std::string (*input)(const module_pair &);
    bool flush;
    std::string (*output)(const module_pair &);
};

std::string none(const module_pair &) { return ""; }

// Illegal input: a character of the source codeset that is never valid,
// after an A (UTF-8: and before a B, the end of its maximal subpart).
std::string illegal_char(const module_pair &m)
{
    switch (row(m.from).length) {
    case icv_length_rule::one_unit:
        return icvtest::raw_unit(m.from, 0xD800);
    case icv_length_rule::surrogate_pairs:
        return icvtest::raw_unit(m.from, 0xDC00); // a lone low surrogate: illegal, one unit
    case icv_length_rule::utf8_lead:
        return "\xF0\x90\x80";
    case icv_length_rule::big5_lead:
        return "\x81\x40"; // a user-defined code: illegal, both bytes
    }
    return "";
}
std::string after(const module_pair &m)
{
    return row(m.from).length == icv_length_rule::utf8_lead ? "B" : "";
}
std::string illegal(const module_pair &m)
{
    return encode(m.from, "A") + illegal_char(m) + encode(m.from, after(m).c_str());
}
std::string illegal_escaped(const module_pair &m)
{
    return encode(m.to, ("A" + escapes("IL--", illegal_char(m)) + after(m)).c_str());
}
std::string illegal_replaced(const module_pair &m)
{
    return encode(m.to, ("A?" + after(m)).c_str());
}

// U+0E01, which Big5-HKSCS lacks; decoding has no such character.
std::string thai(const module_pair &m) { return big5(m.to) ? encode(m.from, {'A', 0x0E01}) : ""; }
std::string thai_escaped(const module_pair &m)
{
    return encode(m.to, ("A" + escapes("NI--", encode(m.from, {0x0E01}))).c_str());
}
std::string thai_translit(const module_pair &m) { return encode(m.to, "Atx"); }

// A code of a letter and a combining mark, decoding only.
std::string letter_mark(const module_pair &m) { return big5(m.from) ? "A\x88\x62" : ""; }
std::string letter_mark_out(const module_pair &m) { return encode(m.to, {'A', 0xCA, 0x304}); }

// An escape cut short by the end of the input, held; the flush writes it as
// text.
std::string cut_escape(const module_pair &m) { return encode(m.from, "IL--4"); }
std::string cut_escape_text(const module_pair &m) { return encode(m.to, "IL--4"); }

// A held I that turns out to be text, then an escape: the text and the
// restored byte are written together.
std::string held_i(const module_pair &m) { return encode(m.from, "II"); }
std::string escape(const module_pair &m) { return encode(m.from, "IL--41"); }
std::string text_and_byte(const module_pair &m) { return encode(m.to, "I") + "A"; }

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

class OutputRoom : public icvtest::PairTest {
  protected:
    void TearDown() override { icv_test_set_translit_path(NULL); }
};

struct outcome {
    std::string before; // what the text converted before the call wrote
    std::string out;    // the bytes before the returned position
    size_t ret;
    int err;
    size_t consumed;
    std::string rest; // what a flush with room to spare writes after
};

// One call on cd (in null: a flush) into room bytes of a buffer filled with
// guard bytes, with more of them behind it; fails the test when one of them
// changed behind the returned position.
outcome guarded(const icv_module &m, void *cd, const std::string *in, size_t room,
                unsigned char guard)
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
outcome case_call(const module_pair &p, const output_case &c, size_t room, unsigned char guard)
{
    const icv_module &m = p.module();
    void *cd = m.open_attr((int)c.flags, NULL);
    EXPECT_NE(cd, (void *)-1);
    std::vector<char> spare(4096);
    const std::string before = c.before(p);
    std::string before_out;
    if (!before.empty()) {
        const char *ip = before.data();
        size_t il = before.size();
        char *op = spare.data();
        size_t ol = spare.size();
        EXPECT_NE(m.iconv(cd, &ip, &il, &op, &ol), (size_t)-1);
        before_out.assign(spare.data(), spare.size() - ol);
    }
    const std::string in = c.flush ? std::string() : c.input(p);
    outcome o = guarded(m, cd, c.flush ? NULL : &in, room, guard);
    o.before = before_out;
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
// the rest for a flush. A target with a byte-order mark writes it with the
// first character of the text: in the call under test when the text
// before it wrote nothing.
TEST_P(OutputRoom, NothingLiesBehindTheReturnedPosition)
{
    const module_pair &m = pair();
    int applied = 0;
    for (const output_case &c : CASES) {
        if (!c.flush && c.input(m).empty())
            continue;
        applied++;
        icv_test_set_translit_path(c.translit);
        const bool first_output = case_call(m, c, 4096, 0x5A).before.empty();
        const std::string whole = (first_output ? icvtest::written_mark(m.to) : "") + c.output(m);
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
// point for the flush, as it keeps other held characters. A target's
// byte-order mark comes with the first character of each text.
class LetterAndMark : public icvtest::PairTest {};

TEST_P(LetterAndMark, AtAnyRoom)
{
    const module_pair &p = pair();
    const icv_module &m = p.module();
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
                    const std::string mark = icvtest::written_mark(p.to);
                    size_t longest = 0;
                    for (uint32_t c : cps)
                        longest = std::max(longest, (longest == 0 ? mark.size() : 0)
                                                        + encode(p.to, {c}).size());
                    std::string whole = mark + encode(p.to, cps);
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
                        // The reset ends the text: what is still held comes
                        // as a new one, behind the target's mark again.
                        if (!stuck && got.size() < whole.size())
                            whole.insert(got.size(), mark);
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

ICV_INSTANTIATE_PAIR_TESTS(OutputRoom);
// Characters of two code points are read from Big5-HKSCS only.
INSTANTIATE_TEST_SUITE_P(Decoding, LetterAndMark,
                         ::testing::ValuesIn(icvtest::module_pairs_where([](const module_pair &p) {
                             return p.decodes();
                         })),
                         icvtest::pair_param_name);

} // namespace
