// The bridge as programs use it: iconv(3) of the C library with GCONV_PATH
// naming the build's gconv folder (set by CTest). Expected bytes come from
// our module called directly on the same text as UCS-4BE.
#include <ctype.h>
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "encodings/catalogue.h"
#include "gconv_test_util.h"
#include "generic_iconv/generic_iconv.h"
#include "icv_test_interpose.h"
#include "icv_test_support.h"

using namespace gconvtest;

namespace {

// Texts through the bridge: Big5 and HKSCS characters (including ones
// beyond the BMP), a byte-order mark in mid-text, characters without a
// counterpart and the NUL character.
const std::vector<std::string> TEXTS = {
    "plain ASCII\n",
    "\xe4\xb8\xad\xe6\x96\x87 Big5: \xe4\xb8\x80\xe4\xba\x8c\xe4\xb8\x89",
    // 嘅啲咗堃𨋢 (HKSCS) and U+00CA U+0304, a pair written as one Big5 code
    "\xe5\x98\x85\xe5\x95\xb2\xe5\x92\x97\xe5\xa0\x83\xf0\xa8\x8b\xa2 \xc3\x8a\xcc\x84",
    // a BOM inside the text, a snowman and an emoji without counterpart
    "A\xef\xbb\xbf"
    "B\xe2\x98\x83"
    "C\xf0\x9f\x98\x80"
    "D",
    std::string("nul\0inside", 10),
    "",
};

struct Gconv : ::testing::Test {
    static void SetUpTestSuite()
    {
        // Before any descriptor exists: the bridge keeps module descriptors
        // between calls, and each took the library as it was at its open.
        icv_test_set_translit_path(ICV_TEST_TRANSLIT_FILE);
    }
};

// Without a suffix a character without a counterpart is invalid input, as
// in the C library's own modules: the conversion stops in front of it.
TEST_F(Gconv, Utf8AndUcs4beGiveTheModulesBytes)
{
    for (const std::string &text : TEXTS) {
        SCOPED_TRACE(icvtest::hex(text));
        std::string ucs4 = utf8_to_ucs4be(text);
        bridge_expectation want = bridge_expect(ucs4, false, false);
        if (want.err == 0) {
            // Every character has a counterpart: the module's own bytes.
            module_result direct = module_convert(ucs4);
            ASSERT_NE(direct.ret, (size_t)-1);
            EXPECT_EQ(icvtest::hex(direct.out), icvtest::hex(want.out));
        }
        for (const char *from : {"UTF-8", "UCS-4BE", "UCS-4"}) {
            SCOPED_TRACE(from);
            bool utf8 = !strcmp(from, "UTF-8");
            iconv_result got = glibc_convert("BIG5-HKSCS2004", from, utf8 ? text : ucs4);
            EXPECT_EQ(icvtest::hex(got.out), icvtest::hex(want.out));
            EXPECT_EQ(got.err, want.err);
            EXPECT_EQ(got.consumed, utf8 ? utf8_offset(text, want.chars) : 4 * want.chars);
            if (want.err == 0) {
                EXPECT_EQ(got.ret, want.ret);
            }
        }
    }
}

// Every suffix on texts with characters without a counterpart, with and
// without a transliteration, and invalid input: what the bridge writes,
// where it stops and what it reports.
TEST_F(Gconv, SuffixesDecideOnCharactersWithoutCounterpart)
{
    // 們 (in the table), 们 and 这 (simplified, transliterated), the
    // snowman and an emoji (nothing fits), U+FE16 (transliterated to "?").
    const std::vector<std::string> texts = {
        "a\xe5\x80\x91\xe4\xbb\xac"
        "b\xe8\xbf\x99",
        "a\xe4\xbb\xac\xe2\x98\x83"
        "b\xf0\x9f\x98\x80"
        "c",
        "\xef\xb8\x96\xe4\xbb\xac",
    };
    const std::string invalid = icvtest::ucs4be({0x4EEC, 0xD800, 0x41, 0x2603, 0x42});
    struct Suffix {
        const char *to;
        bool ignore, translit;
    } suffixes[] = {
        {"BIG5-HKSCS2004", false, false},
        {"BIG5-HKSCS2004//IGNORE", true, false},
        {"BIG5-HKSCS2004//TRANSLIT", false, true},
        {"BIG5-HKSCS2004//TRANSLIT//IGNORE", true, true},
    };
    for (const Suffix &sfx : suffixes) {
        SCOPED_TRACE(sfx.to);
        for (const std::string &text : texts) {
            SCOPED_TRACE(icvtest::hex(text));
            bridge_expectation want = bridge_expect(utf8_to_ucs4be(text), sfx.ignore, sfx.translit);
            iconv_result got = glibc_convert(sfx.to, "UTF-8", text);
            EXPECT_EQ(icvtest::hex(got.out), icvtest::hex(want.out));
            EXPECT_EQ(got.err, want.err);
            EXPECT_EQ(got.consumed, utf8_offset(text, want.chars));
            if (want.err == 0) {
                EXPECT_EQ(got.ret, want.ret);
            }
        }
        // The C library sets the transliteration flag only on steps after
        // its internal encoding, so UCS-4BE input, which comes to the
        // bridge directly, is never transliterated.
        bridge_expectation want = bridge_expect(invalid, sfx.ignore, false);
        iconv_result got = glibc_convert(sfx.to, "UCS-4BE", invalid);
        EXPECT_EQ(icvtest::hex(got.out), icvtest::hex(want.out));
        EXPECT_EQ(got.err, want.err);
        EXPECT_EQ(got.consumed, 4 * want.chars);
    }
    // The cases the table above stands on: under //TRANSLIT "?" where
    // nothing fits (the snowman, the emoji), as the C library's own modules.
    EXPECT_EQ(icvtest::hex(bridge_expect(utf8_to_ucs4be(texts[1]), false, true).out),
              "61 AD CC 3F 62 3F 63");
    EXPECT_EQ(bridge_expect(utf8_to_ucs4be(texts[1]), false, true).chars, 6u);
    EXPECT_EQ(bridge_expect(utf8_to_ucs4be(texts[2]), false, true).out.substr(0, 1), "?");
}

TEST_F(Gconv, AliasesAndCaseReachTheBridge)
{
    const std::string text = "\xe5\x98\x85";
    std::string want = module_convert(utf8_to_ucs4be(text)).out;
    for (const char *name : {"BIG5-HKSCS2004", "big5-hkscs2004", "BIG5-HKSCS:2004", "BIG5HKSCS2004",
                             "Big5HKSCS2004//"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(glibc_convert(name, "UTF-8", text).out, want);
    }
    // Every name that libicv takes for BIG5-HKSCS2004, in lower case too.
    size_t names = 0;
    for (const char *alias : icv_codeset_named("BIG5-HKSCS2004")->aliases) {
        if (alias == nullptr)
            break;
        ++names;
        std::string lower = alias;
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        for (const std::string &name : {std::string(alias), lower}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(glibc_convert(name.c_str(), "UTF-8", text).out, want);
        }
    }
    EXPECT_GE(names, 5u);
}

// Input fed in pieces, as a caller reading a file does: what a call leaves
// unconsumed (an incomplete character) is carried into the next. The sum of
// the calls' counts goes to *irreversible, or -1 when a call failed (a
// failing iconv(3) call returns no count).
std::string convert_in_pieces(const char *to, const char *from, const std::string &in,
                              const std::vector<size_t> &cuts, size_t *irreversible)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1);
    std::string out, pending;
    size_t pos = 0;
    *irreversible = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(in.size());
    for (size_t end : ends) {
        pending += in.substr(pos, end - pos);
        pos = end;
        std::vector<char> ib(pending.begin(), pending.end());
        std::vector<char> ob(pending.size() * 2 + 1);
        char *ip = ib.data(), *op = ob.data();
        size_t il = ib.size(), ol = ob.size();
        size_t r = iconv(cd, &ip, &il, &op, &ol);
        if (r == (size_t)-1) {
            EXPECT_EQ(errno, EINVAL) << "at piece ending " << end;
            *irreversible = (size_t)-1;
        } else if (*irreversible != (size_t)-1) {
            *irreversible += r;
        }
        out.append(ob.data(), (size_t)(op - ob.data()));
        pending.erase(0, pending.size() - il);
    }
    EXPECT_TRUE(pending.empty());
    iconv_close(cd);
    return out;
}

// Characters without a counterpart that have a transliteration, under
// //TRANSLIT, so that the counts have something to add up.
const std::string TRANSLITERATED = "A\xef\xbb\xbf"
                                   "B\xe4\xbb\xac"
                                   "C\xe8\xbf\x99"
                                   "D";
const char *const TRANSLIT_TO = "BIG5-HKSCS2004//TRANSLIT";

TEST_F(Gconv, EverySplitOfTheInputGivesTheSameBytes)
{
    // Under //TRANSLIT the two simplified characters count (U+0304 makes a
    // sequence with the letter before it). UCS-4BE comes to the bridge
    // directly, without the C library's transliteration flag, so there the
    // text holds only characters with a counterpart (and a byte order mark);
    // UTF-32BE takes the C library's way through its internal encoding.
    const std::string text = TEXTS[2] + TRANSLITERATED + TEXTS[1];
    const std::string mapped = TEXTS[1] + "\xef\xbb\xbf" + TEXTS[0];
    struct Leg {
        const char *from;
        std::string in;
        size_t irreversible;
    } legs[] = {
        {"UTF-8", text, 2},
        {"UTF-32BE", utf8_to_ucs4be(text), 2},
        {"UCS-4BE", utf8_to_ucs4be(mapped), 0},
    };
    for (const Leg &leg : legs) {
        const char *from = leg.from;
        const std::string &in = leg.in;
        SCOPED_TRACE(from);
        iconv_result whole = glibc_convert(TRANSLIT_TO, from, in);
        ASSERT_EQ(whole.err, 0);
        ASSERT_EQ(whole.ret, leg.irreversible);
        size_t irreversible;
        for (size_t cut = 1; cut < in.size(); ++cut) {
            EXPECT_EQ(convert_in_pieces(TRANSLIT_TO, from, in, {cut}, &irreversible), whole.out)
                << "split at " << cut;
            if (irreversible != (size_t)-1) {
                EXPECT_EQ(irreversible, whole.ret) << "split at " << cut;
            }
        }
        std::vector<size_t> every;
        for (size_t cut = 1; cut < in.size(); ++cut)
            every.push_back(cut);
        EXPECT_EQ(convert_in_pieces(TRANSLIT_TO, from, in, every, &irreversible), whole.out)
            << "byte by byte";
        if (strcmp(from, "UTF-8") != 0) {
            // Pieces of whole characters: every call succeeds and counts.
            std::vector<size_t> chars;
            for (size_t cut = 4; cut < in.size(); cut += 4)
                chars.push_back(cut);
            EXPECT_EQ(convert_in_pieces(TRANSLIT_TO, from, in, chars, &irreversible), whole.out);
            EXPECT_EQ(irreversible, whole.ret);
        }
    }
}

// Output collected through a buffer of room bytes per call, resuming after
// each E2BIG, the flush included.
std::string convert_with_room(const char *to, const char *from, const std::string &in, size_t room)
{
    iconv_t cd = iconv_open(to, from);
    EXPECT_NE(cd, (iconv_t)-1);
    std::vector<char> ib(in.begin(), in.end());
    char *ip = ib.data();
    size_t il = ib.size();
    std::string out;
    // The text, then the flush, which writes a letter held at its end.
    for (bool flush : {false, true}) {
        for (int guard = 0; guard < 100000; ++guard) {
            std::vector<char> ob(room);
            char *op = ob.data();
            size_t ol = room;
            size_t r = flush ? iconv(cd, NULL, NULL, &op, &ol) : iconv(cd, &ip, &il, &op, &ol);
            int err = errno;
            out.append(ob.data(), room - ol);
            if (r != (size_t)-1)
                break;
            EXPECT_EQ(err, E2BIG);
            if (err != E2BIG)
                break;
        }
    }
    EXPECT_EQ(il, 0u);
    iconv_close(cd);
    return out;
}

TEST_F(Gconv, FullOutputBuffersResume)
{
    const std::string text = TEXTS[1] + TEXTS[2] + TRANSLITERATED;
    const std::string ucs4 = utf8_to_ucs4be(text);
    for (const char *to : {"BIG5-HKSCS2004", TRANSLIT_TO}) {
        bool translit = to == TRANSLIT_TO;
        // Without a suffix, the text without the U+0304 that ends TEXTS[2].
        const std::string in = translit ? text : TEXTS[1] + TEXTS[2].substr(0, TEXTS[2].size() - 2);
        std::string want =
            module_convert(utf8_to_ucs4be(in), translit ? NON_ID_TRANSLITERATE : 0).out;
        for (size_t room : {2, 3, 5}) {
            SCOPED_TRACE(std::string(to) + " room " + std::to_string(room));
            EXPECT_EQ(icvtest::hex(convert_with_room(to, "UTF-8", in, room)), icvtest::hex(want));
        }
    }
}

TEST_F(Gconv, FullOutputLeavesTheRestUnconsumed)
{
    // Two bytes of room: A4 40 fits, the next character stays in the input.
    iconv_result r =
        glibc_convert("BIG5-HKSCS2004", "UCS-4BE", icvtest::ucs4be({0x4E00, 0x4E8C}), 2);
    EXPECT_EQ(r.ret, (size_t)-1);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.consumed, 4u);
    EXPECT_EQ(icvtest::hex(r.out), "A4 40");
}

TEST_F(Gconv, InvalidInputStopsAtItsOffset)
{
    struct Case {
        const char *name;
        const char *from;
        std::string in;
        int err;
        size_t consumed;
        const char *out;
        const char *to = "BIG5-HKSCS2004";
    };
    const Case cases[] = {
        {"surrogate", "UCS-4BE", icvtest::ucs4be({0x41, 0x4E00, 0xD800, 0x42}), EILSEQ, 8,
         "41 A4 40"},
        {"U+FFFE", "UCS-4BE", icvtest::ucs4be({0x41, 0xFFFE}), EILSEQ, 4, "41"},
        {"U+FFFF first", "UCS-4BE", icvtest::ucs4be({0xFFFF, 0x41}), EILSEQ, 0, ""},
        {"top bit set", "UCS-4BE", icvtest::ucs4be({0x41, 0x80000000u}), EILSEQ, 4, "41"},
        {"short tail", "UCS-4BE", icvtest::ucs4be({0x41}) + std::string("\0\0", 2), EINVAL, 4,
         "41"},
        // U+FFFE is valid UTF-8 for the C library's decoder; our step
        // rejects it and the C library maps the offset back to the UTF-8.
        {"U+FFFE in UTF-8", "UTF-8",
         "ab\xe4\xb8\x80\xef\xbf\xbe"
         "c",
         EILSEQ, 5, "61 62 A4 40"},
        {"after a non-identical", "UTF-8", "\xe2\x98\x83\xef\xbf\xbf", EILSEQ, 0, ""},
        {"after a transliterated", "UTF-8", "\xe4\xbb\xac\xef\xbf\xbf", EILSEQ, 3, "AD CC",
         "BIG5-HKSCS2004//TRANSLIT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        iconv_result r = glibc_convert(c.to, c.from, c.in);
        EXPECT_EQ(r.ret, (size_t)-1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.consumed, c.consumed);
        EXPECT_EQ(icvtest::hex(r.out), c.out);
    }
}

TEST_F(Gconv, IgnoreSkipsAndFailsAtTheEndAsTheCLibrarysOwnModulesDo)
{
    // The C library's own behaviour on the same kind of text (ASCII, one
    // character without counterpart, ASCII): everything consumed, the rest
    // written, and EILSEQ.
    iconv_result own = glibc_convert("ISO-8859-1//IGNORE", "UTF-8",
                                     "a\xe2\x82\xac"
                                     "b");
    ASSERT_EQ(own.out, "ab");
    struct Case {
        const char *name;
        const char *from;
        std::string in;
        const char *out;
        bool skips;
    };
    const Case cases[] = {
        {"no counterpart", "UTF-8",
         "a\xf0\x9f\x98\x80"
         "b",
         "61 62", true},
        {"invalid", "UCS-4BE", icvtest::ucs4be({0x61, 0xD800, 0x4E00, 0xFFFE, 0x62}), "61 A4 40 62",
         true},
        {"invalid last", "UCS-4BE", icvtest::ucs4be({0x61, 0xDFFF}), "61", true},
        {"nothing to skip", "UTF-8", "a\xe5\x98\x85", "61 87 40", false},
    };
    for (const char *to : {"BIG5-HKSCS2004//IGNORE", "BIG5-HKSCS2004//TRANSLIT//IGNORE"}) {
        const bool translit = strstr(to, "TRANSLIT") != NULL;
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(to) + " " + c.name);
            iconv_result r = glibc_convert(to, c.from, c.in);
            std::string want = c.out;
            bool skips = c.skips;
            if (!strcmp(c.name, "nothing to skip"))
                want = icvtest::hex(module_convert(utf8_to_ucs4be(c.in)).out);
            if (translit && !strcmp(c.name, "no counterpart")) {
                // //TRANSLIT writes "?" where nothing fits: nothing skipped.
                want = "61 3F 62";
                skips = false;
            }
            EXPECT_EQ(icvtest::hex(r.out), want);
            EXPECT_EQ(r.consumed, c.in.size());
            if (skips) {
                EXPECT_EQ(r.ret, own.ret);
                EXPECT_EQ(r.err, own.err);
            } else {
                EXPECT_EQ(r.err, 0);
            }
        }
    }
}

TEST_F(Gconv, TranslitUsesTheModulesTransliteration)
{
    // 我们 (simplified, not in Big5-HKSCS) and an emoji nothing maps.
    const std::string text = "\xe6\x88\x91\xe4\xbb\xac \xf0\x9f\x98\x80";
    const std::string ucs4 = utf8_to_ucs4be(text);
    module_result plain = module_convert(ucs4);
    module_result translit = module_convert(ucs4, NON_ID_TRANSLITERATE);
    ASSERT_NE(plain.out, translit.out) << "the test text is not transliterated by the library";
    // The module's own transliteration, and its "?" for the emoji, as the
    // C library's own modules write "?" where nothing fits.
    ASSERT_EQ(translit.out.back(), '?');
    for (const char *to : {"BIG5-HKSCS2004//TRANSLIT", "BIG5-HKSCS2004//TRANSLIT//IGNORE"}) {
        SCOPED_TRACE(to);
        iconv_result r = glibc_convert(to, "UTF-8", text);
        EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(translit.out));
        EXPECT_EQ(r.err, 0);
        EXPECT_EQ(r.consumed, text.size());
        // One per character without a counterpart: 们 and the emoji.
        EXPECT_EQ(r.ret, 2u);
    }
    // "?" where nothing fits, as the C library's BIG5-HKSCS//TRANSLIT writes
    // for the emoji and the Hangul syllable.
    for (const char *ch : {"\xf0\x9f\x98\x80", "\xed\x95\x9c"}) {
        SCOPED_TRACE(icvtest::hex(ch));
        iconv_result q = glibc_convert("BIG5-HKSCS2004//TRANSLIT", "UTF-8", ch);
        EXPECT_EQ(q.out, "?");
        EXPECT_EQ(q.err, 0);
        EXPECT_EQ(q.ret, 1u);
    }
    // Without //TRANSLIT 们 stops the conversion, after 我 (A7 DA).
    iconv_result r = glibc_convert("BIG5-HKSCS2004", "UTF-8", text);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.consumed, 3u);
    EXPECT_EQ(icvtest::hex(r.out), "A7 DA");
}

// Where our transliteration library has nothing for a character, //TRANSLIT
// writes the C library's own text for it (a generated table), then "?";
// where the library has something, that stays.
TEST_F(Gconv, TranslitFallsBackToTheCLibrarysText)
{
    const struct {
        const char *utf8, *want;
    } cases[] = {
        {"\xc2\xa9", "(C)"},
        {"\xc2\xae", "(R)"},
        {"\xc2\xbc", " 1/4 "},
        {"\xe2\x84\xa2", "TM"} /* our library's; the C library's "(TM)" */,
        {"\xc2\xa1", "!"},
        {"\xc3\x9e", "TH"},
        {"\xc2\xbd", " 1/2 "},
        {"\xc2\xb5", "\xa3\x67"},
        {"\xf0\x9f\x98\x80", "?"},
    };
    for (const char *to : {"BIG5-HKSCS2004//TRANSLIT", "BIG5-HKSCS2008//TRANSLIT//IGNORE"}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << to << " " << icvtest::hex(c.utf8));
            // Between letters that may begin a sequence, in a longer text
            // (a piece of the module) and alone.
            for (const std::string &pre : {std::string(), std::string("x\xc3\x8a")}) {
                iconv_result r = glibc_convert(to, "UTF-8", pre + c.utf8 + "\xc3\xaa");
                std::string want = pre.empty() ? "" : "x\x88\x66";
                EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(want + c.want + "\x88\xa7"));
                EXPECT_EQ(r.err, 0);
                EXPECT_EQ(r.ret, 1u);
            }
        }
    }
    // « our library writes as 《, where the C library writes "<<": ours stays.
    const std::string guillemet = utf8_to_ucs4be("\xc2\xab");
    const std::string ours = module_convert(guillemet, NON_ID_TRANSLITERATE).out;
    ASSERT_NE(ours, "?");
    EXPECT_EQ(clib_translit_text(0xAB), "<<");
    EXPECT_EQ(icvtest::hex(glibc_convert("BIG5-HKSCS2004//TRANSLIT", "UTF-8", "\xc2\xab").out),
              icvtest::hex(ours));

    // Every character of Latin-1, the general punctuation and letterlike
    // symbols, number forms and arrows, and the mathematical alphanumerics,
    // in one text: what the module and the C library write, one by one.
    std::vector<uint32_t> cps;
    for (unsigned cp = 0xA0; cp < 0x250; ++cp)
        cps.push_back(cp);
    for (unsigned cp = 0x2000; cp < 0x2200; ++cp)
        cps.push_back(cp);
    for (unsigned cp = 0x1D400; cp < 0x1D800; cp += 3)
        cps.push_back(cp);
    const std::string text = icvtest::ucs4be(cps);
    bridge_expectation want = bridge_expect(text, false, true);
    iconv_result got = glibc_convert("BIG5-HKSCS2004//TRANSLIT", "UTF-8",
                                     glibc_convert("UTF-8", "UCS-4BE", text).out);
    EXPECT_EQ(icvtest::hex(got.out), icvtest::hex(want.out));
    EXPECT_EQ(got.ret, want.ret);
}

// The whole 2004 edition from every Unicode form the C library knows: every
// code decoded by the bridge and encoded again gives the bytes of the
// whole-edition module, and those are the original codes but for the 12
// duplicates, which give their twins.
TEST_F(Gconv, EveryCodeOfTheEditionComesBackFromEveryUnicodeForm)
{
    std::string big5;
    for (const big5hk_ucs4_entry &e : big5hk_decode_tab) {
        big5 += (char)(e.big5 >> 8);
        big5 += (char)e.big5;
    }
    const iconv_result utf8 = glibc_convert("UTF-8", "BIG5-HKSCS2004", big5, big5.size() * 4);
    ASSERT_EQ(utf8.err, 0);
    const module_result want = module_convert(utf8_to_ucs4be(utf8.out));
    ASSERT_EQ(want.err, 0);
    ASSERT_EQ(want.out.size(), big5.size());
    size_t twins = 0;
    for (size_t i = 0; i < big5.size(); i += 2)
        twins += big5.compare(i, 2, want.out, i, 2) != 0;
    EXPECT_EQ(twins, 12u);
    for (const char *from : {"UTF-8", "UTF-16LE", "UTF-16", "UCS-4BE", "UCS-4LE", "UTF-32"}) {
        SCOPED_TRACE(from);
        const iconv_result in = glibc_convert(from, "UTF-8", utf8.out, utf8.out.size() * 4 + 8);
        ASSERT_EQ(in.err, 0);
        const iconv_result got = glibc_convert("BIG5-HKSCS2004", from, in.out, big5.size() + 8);
        EXPECT_EQ(got.err, 0);
        EXPECT_TRUE(got.out == want.out) << "differs from the whole-edition module";
    }
}

// A letter that may begin a sequence (U+00CA, U+00EA) at the end of a call
// is consumed and held until the next call, written by a flush with output
// and dropped by a reset without: call for call what the C library's own
// BIG5-HKSCS does, from UTF-8 and from UTF-16LE.
TEST_F(Gconv, ALetterIsHeldAcrossCallsAsTheCLibraryHoldsIt)
{
    // A step: input (UTF-8), or "F" (flush) or "R" (reset), and the room.
    struct Step {
        const char *in;
        size_t room;
    };
    const char *const E = "\xc3\x8a", *const e = "\xc3\xaa", *const MACRON = "\xcc\x84",
                      *const CARON = "\xcc\x8c";
    const std::vector<std::vector<Step>> scripts = {
        {{E, 8}, {"F", 8}},
        {{E, 8}, {"R", 8}, {"F", 8}},
        {{E, 8}, {MACRON, 8}, {"F", 8}},
        {{e, 8}, {CARON, 8}, {"F", 8}},
        {{E, 8}, {"A", 8}, {"F", 8}},
        {{E, 8}, {"A", 2}, {"A", 8}, {"F", 8}},
        {{E, 8}, {"A", 1}, {"F", 8}},
        {{E, 8}, {E, 8}, {"F", 8}},
        {{"\xc3\x8a\xc3\x8a", 2}, {"F", 8}},
        // Two or more letters at the end of one call: each but the last is
        // written, the last held.
        {{"\xc3\xaa\xc3\xaa", 8}, {"F", 8}},
        {{"\xc3\x8a\xc3\xaa\xc3\x8a", 8}, {"F", 8}},
        {{"a\xc3\xaa\xc3\x8a\xc3\xaa\xc3\x8a", 8}, {"F", 8}},
        {{"\xc3\xaa\xc3\xaa", 8}, {"\xcc\x84", 8}, {"F", 8}},
        {{"\xc3\xaa\xc3\xaa\xc3\xaa", 3}, {"\xc3\xaa", 8}, {"F", 8}},
        {{E, 8}, {"\xf0\x9f\x98\x80", 8}, {"F", 8}},
        {{E, 8}, {"F", 0}, {"F", 1}, {"F", 8}},
        {{"a", 8}, {E, 0}, {MACRON, 8}, {"F", 8}},
        {{"\xc3\x8a\xcc\x84\xc3\xaa", 8}, {"\xcc\x8c\xc3\x8a", 8}, {"B", 8}, {"F", 8}},
    };
    // What each call returned, its errno, bytes consumed and written.
    auto run = [](const char *to, const char *from, const std::vector<Step> &script) {
        std::string log;
        iconv_t cd = iconv_open(to, from);
        EXPECT_NE(cd, (iconv_t)-1) << to;
        if (cd == (iconv_t)-1)
            return log;
        for (const Step &st : script) {
            std::string in = st.in;
            if (strcmp(from, "UTF-8") != 0 && in != "F" && in != "R")
                in = glibc_convert(from, "UTF-8", in).out;
            char *ip = in.data();
            size_t il = in.size();
            char buf[16];
            char *op = buf;
            size_t ol = st.room;
            errno = 0;
            size_t r = in == "F"   ? iconv(cd, NULL, NULL, &op, &ol)
                       : in == "R" ? iconv(cd, NULL, NULL, NULL, NULL)
                                   : iconv(cd, &ip, &il, &op, &ol);
            log += std::to_string(r == (size_t)-1 ? errno : 0) + " "
                   + std::to_string(in.size() - il) + " "
                   + icvtest::hex(std::string(buf, (size_t)(op - buf))) + "; ";
        }
        iconv_close(cd);
        return log;
    };
    for (const char *to : {"BIG5-HKSCS2004", "BIG5-HKSCS2008"}) {
        for (const char *from : {"UTF-8", "UTF-16LE"}) {
            for (const std::vector<Step> &script : scripts) {
                SCOPED_TRACE(testing::Message()
                             << to << " " << from << " " << icvtest::hex(script[0].in) << " "
                             << icvtest::hex(script[1].in));
                EXPECT_EQ(run(to, from, script), run("BIG5-HKSCS", from, script));
            }
        }
    }
}

TEST_F(Gconv, FlushWritesNothingAndEndsTheText)
{
    iconv_t cd = iconv_open("BIG5-HKSCS2004", "UCS-4BE");
    ASSERT_NE(cd, (iconv_t)-1);
    std::string in = icvtest::ucs4be({0x4E00});
    char *ip = in.data();
    size_t il = in.size();
    char out[8];
    char *op = out;
    size_t ol = sizeof out;
    EXPECT_EQ(iconv(cd, &ip, &il, &op, &ol), 0u);
    EXPECT_EQ(iconv(cd, NULL, NULL, &op, &ol), 0u);
    EXPECT_EQ(iconv(cd, NULL, NULL, NULL, NULL), 0u);
    EXPECT_EQ(icvtest::hex(std::string(out, (size_t)(op - out))), "A4 40");
    iconv_close(cd);
}

TEST_F(Gconv, ConcurrentDescriptorsInThreadsStayCorrect)
{
    // Every thread has its own iconv_t of the same conversion, so all share
    // the bridge's step object; flags and texts differ between threads, and
    // tiny output buffers make many calls.
    struct Job {
        const char *to;
        std::string text;
        std::string want;
    };
    std::vector<Job> jobs;
    // A conversion that stops at a character without a counterpart gives
    // the output up to it.
    std::vector<std::string> texts = TEXTS;
    texts.push_back(TRANSLITERATED);
    for (const std::string &text : texts) {
        std::string ucs4 = utf8_to_ucs4be(text);
        jobs.push_back({"BIG5-HKSCS2004", text, bridge_expect(ucs4, false, false).out});
        jobs.push_back({"BIG5-HKSCS2004//TRANSLIT", text, bridge_expect(ucs4, false, true).out});
    }
    jobs.push_back({"BIG5-HKSCS2004//IGNORE", TEXTS[3],
                    module_convert(utf8_to_ucs4be(TEXTS[3]), NON_ID_DISCARD).out});
    constexpr int THREADS = 8, ROUNDS = 40;
    std::vector<std::string> failures(THREADS);
    std::vector<std::thread> pool;
    for (int t = 0; t < THREADS; ++t) {
        pool.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                const Job &job = jobs[(size_t)(t + round) % jobs.size()];
                iconv_t cd = iconv_open(job.to, "UTF-8");
                if (cd == (iconv_t)-1) {
                    failures[t] = "iconv_open failed";
                    return;
                }
                std::string got;
                char *ip = const_cast<char *>(job.text.data());
                size_t il = job.text.size();
                // Room for one character at a time or less; grown only
                // when a character does not fit at all.
                size_t room = 1 + (size_t)(round % 3);
                for (;;) {
                    char ob[64];
                    char *op = ob;
                    size_t ol = room;
                    size_t r = iconv(cd, &ip, &il, &op, &ol);
                    got.append(ob, (size_t)(op - ob));
                    if (r != (size_t)-1 || errno != E2BIG)
                        break;
                    if (op == ob)
                        room *= 2;
                }
                iconv_close(cd);
                if (got != job.want) {
                    failures[t] = std::string(job.to) + ": " + icvtest::hex(got) + " instead of "
                                  + icvtest::hex(job.want);
                    return;
                }
            }
        });
    }
    for (std::thread &th : pool)
        th.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(failures[t], "") << "thread " << t;
}

// With a gconv module after ours (X-ICV-TEST-HEX, from tests/gconv, writes
// each Big5 character of its input as hex digits, as many whole characters
// as its output room holds), the bridge is not the last step: it hands its
// output on, and takes back the input of what the next step did not consume.
TEST_F(Gconv, AStepAfterTheBridgeGetsItsOutput)
{
    const std::string text = TEXTS[1] + TEXTS[2] + TRANSLITERATED;
    const std::string want =
        hex_compact(module_convert(utf8_to_ucs4be(text), NON_ID_TRANSLITERATE).out);
    EXPECT_EQ(glibc_convert("X-ICV-TEST-HEX//TRANSLIT", "UTF-8", text).out, want);
    for (size_t room : {4, 5, 7}) {
        SCOPED_TRACE(room);
        EXPECT_EQ(convert_with_room("X-ICV-TEST-HEX//TRANSLIT", "UTF-8", text, room), want);
    }
    // A character without a counterpart stops our step, and the chain.
    iconv_result stop = glibc_convert("X-ICV-TEST-HEX", "UTF-8", "a\xe2\x98\x83");
    EXPECT_EQ(stop.err, EILSEQ);
    EXPECT_EQ(stop.consumed, 1u);
    // Errors of our step still stop the conversion at the right place.
    iconv_result bad =
        glibc_convert("X-ICV-TEST-HEX", "UCS-4BE", icvtest::ucs4be({0x4E00, 0x41, 0xD800, 0x42}));
    EXPECT_EQ(bad.err, EILSEQ);
    EXPECT_EQ(bad.consumed, 8u);
    EXPECT_EQ(bad.out, "A44041");
}

} // namespace
