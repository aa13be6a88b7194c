// UTF-8%BIG5-HKSCS2004 through its entry points: the behaviour flags and
// control requests case by case, the four letter-and-mark sequences, every
// code point against the designed module and the edition table, the same
// results as the designed module on text both convert, and split
// invariance: any text cut anywhere into calls, with any output room, gives
// what one call gives.
#include <dlfcn.h>
#include <errno.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "generic_iconv/generic_iconv.h"
#include "icv_test_interpose.h"
#include "utf8_module_util.h"

namespace {

using namespace u8test;

const module &mod() { return utf8_module(); }

TEST(Utf8Big5Module, RunPathAsForced)
{
    const char *forced = getenv("ICV_TEST_RUN_PATH");
    if (!ICV_UTF8_RUN_PATHS || forced == NULL || *forced == '\0')
        GTEST_SKIP() << "no run path forced";
    const auto name = (const char *(*)(void))dlsym(mod().handle, "_icv_test_run_path");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name(), forced);
}

// --- Cases ----------------------------------------------------------------

struct conv_case {
    const char *name;
    unsigned flags;
    std::string in;
    const char *out; // hex of the bytes written
    size_t ret;      // the call's result
    int err;         // errno when ret is -1
    size_t consumed;
    const char *flushed; // hex of what a flush then writes
};

const std::string SEQ_CA_MACRON = "\xC3\x8A\xCC\x84"; // U+00CA U+0304 -> 8862
const std::string SEQ_CA_CARON = "\xC3\x8A\xCC\x8C";  // U+00CA U+030C -> 8864
const std::string SEQ_EA_MACRON = "\xC3\xAA\xCC\x84"; // U+00EA U+0304 -> 88A3
const std::string SEQ_EA_CARON = "\xC3\xAA\xCC\x8C";  // U+00EA U+030C -> 88A5
const std::string THAI_KO = "\xE0\xB8\x81";           // U+0E01, not in the edition

TEST(Utf8Big5Module, ConvertsCaseByCase)
{
    const size_t FAIL = (size_t)-1;
    const conv_case cases[] = {
        {"ascii", 0, "Az~", "41 7A 7E", 0, 0, 3, ""},
        {"nul in a stream", 0, std::string("a\0b", 3), "61 00 62", 0, 0, 3, ""},
        {"ideographs", 0, "\xE4\xB8\xAD\xE6\x96\x87", "A4 A4 A4 E5", 0, 0, 6, ""},
        {"plane 2 (HKSCS)", 0, "\xF0\xA8\x8B\xA2", "9D F2", 0, 0, 4, ""},
        {"standard code point the designed table lacks", 0, "\xE3\x87\x80", "88 40", 0, 0, 3, ""},
        {"the designed table's private-use code point", 0, "\xEF\x8C\x83", "88 40", 0, 0, 3, ""},
        {"four sequences", 0, SEQ_CA_MACRON + SEQ_CA_CARON + SEQ_EA_MACRON + SEQ_EA_CARON,
         "88 62 88 64 88 A3 88 A5", 0, 0, 16, ""},
        {"letter without its mark", 0,
         "\xC3\x8A"
         "A",
         "88 66 41", 0, 0, 3, ""},
        {"letter, then another letter with its mark", 0, "\xC3\x8A" + SEQ_EA_CARON, "88 66 88 A5",
         0, 0, 6, ""},
        {"letter at the end: held, flushed", 0, "A\xC3\x8A", "41", 0, 0, 3, "88 66"},
        {"a mark alone has no counterpart", 0, "\xCC\x84", "3F", 2, 0, 2, ""},
        {"byte-order mark anywhere", 0,
         "\xEF\xBB\xBF"
         "A\xEF\xBB\xBF"
         "B",
         "41 42", 0, 0, 8, ""},
        {"non-identical: ? and the UTF-8 byte count", 0, "A" + THAI_KO + "B", "41 3F 42", 3, 0, 5,
         ""},
        {"non-identical discarded", NON_ID_DISCARD, THAI_KO + "B", "42", 3, 0, 4, ""},
        {"non-identical as hex of its UTF-8 bytes", NON_ID_REPLACE_HEX, THAI_KO,
         "4E 49 2D 2D 45 30 4E 49 2D 2D 42 38 4E 49 2D 2D 38 31", 3, 0, 3, ""},
        {"non-identical, translit without a library", NON_ID_TRANSLITERATE, THAI_KO, "3F", 3, 0, 3,
         ""},
        {"noncharacter U+FFFF is non-identical", 0, "\xEF\xBF\xBF", "3F", 3, 0, 3, ""},
        {"illegal stops in front", 0, "A\xC0\x80", "41", FAIL, EILSEQ, 1, ""},
        {"illegal discarded, one byte each", ILLEGAL_DISCARD,
         "A\xC0\x80"
         "B",
         "41 42", 0, 0, 4, ""},
        {"illegal: ? per maximal subpart", REPLACE_INVALID,
         "\xF0\x90\x80"
         "A\xED\xA0\x80",
         "3F 41 3F 3F 3F", 0, 0, 7, ""},
        {"illegal as hex of the maximal subpart", ILLEGAL_REPLACE_HEX,
         "\xF0\x90\x80"
         "A",
         "49 4C 2D 2D 46 30 49 4C 2D 2D 39 30 49 4C 2D 2D 38 30 41", 0, 0, 4, ""},
        {"incomplete at the end: nothing consumed", 0, "A\xE4\xB8", "41", FAIL, EINVAL, 1, ""},
        {"incomplete even with discard", ILLEGAL_DISCARD, "\xF0\xA8\x8B", "", FAIL, EINVAL, 0, ""},
        {"illegal escape restored", ILLEGAL_RESTORE_HEX, "IL--41IL--e4x", "41 E4 78", 0, 0, 13, ""},
        {"non-identical escape restored", NON_ID_RESTORE_HEX, "NI--E0NI--B8NI--81", "E0 B8 81", 0,
         0, 18, ""},
        {"escape of the other kind is text", NON_ID_RESTORE_HEX, "IL--41", "49 4C 2D 2D 34 31", 0,
         0, 6, ""},
        {"broken escape is text", ILLEGAL_RESTORE_HEX, "IL-x", "49 4C 2D 78", 0, 0, 4, ""},
        {"escape at the end: held, flushed as text", ILLEGAL_RESTORE_HEX, "IL--4", "", 0, 0, 5,
         "49 4C 2D 2D 34"},
        {"sequence beside an escape", ILLEGAL_RESTORE_HEX, SEQ_CA_MACRON + "IL--41" + SEQ_EA_CARON,
         "88 62 41 88 A5", 0, 0, 14, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        void *cd = mod().open_attr((int)c.flags, NULL);
        ASSERT_NE(cd, (void *)-1);
        const call_result r = convert(mod(), cd, c.in, 256);
        EXPECT_EQ(hex(r.out), c.out);
        EXPECT_EQ(r.ret, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.in_consumed, c.consumed);
        EXPECT_EQ(hex(flush(mod(), cd, 64).out), c.flushed);
        mod().close(cd);
    }
}

TEST(Utf8Big5Module, OutputRoomIsAllOrNothingPerCharacter)
{
    void *cd = mod().open(NULL);
    // Two-byte code with one byte of room: nothing written or consumed.
    call_result r = convert(mod(), cd, "A\xE4\xB8\xAD", 2);
    EXPECT_EQ(hex(r.out), "41");
    EXPECT_EQ(r.ret, (size_t)-1);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.in_consumed, 1u);
    // A whole sequence that does not fit is read again by the next call.
    r = convert(mod(), cd, SEQ_CA_MACRON, 1);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.in_consumed, 0u);
    r = convert(mod(), cd, SEQ_CA_MACRON, 2);
    EXPECT_EQ(hex(r.out), "88 62");
    EXPECT_EQ(r.in_consumed, 4u);
    // A held letter that does not fit the flush stays held.
    r = convert(mod(), cd, "\xC3\xAA", 8);
    EXPECT_EQ(r.in_consumed, 2u);
    EXPECT_EQ(r.out, "");
    r = flush(mod(), cd, 1);
    EXPECT_EQ(r.ret, (size_t)-1);
    EXPECT_EQ(r.err, E2BIG);
    r = flush(mod(), cd, 2);
    EXPECT_EQ(hex(r.out), "88 A7");
    mod().close(cd);
}

TEST(Utf8Big5Module, SequenceCutBetweenCallsCompletesInTheNext)
{
    void *cd = mod().open(NULL);
    call_result r = convert(mod(), cd, "\xC3\x8A\xCC", 16);
    // The letter is held; the cut mark is incomplete and stays unconsumed.
    EXPECT_EQ(r.ret, (size_t)-1);
    EXPECT_EQ(r.err, EINVAL);
    EXPECT_EQ(r.in_consumed, 2u);
    EXPECT_EQ(r.out, "");
    r = convert(mod(), cd,
                "\xCC\x84"
                "A",
                16);
    EXPECT_EQ(hex(r.out), "88 62 41");
    EXPECT_EQ(r.in_consumed, 3u);
    mod().close(cd);
}

struct oneshot_case {
    const char *name;
    int flags;
    std::string in;
    const char *out;
    size_t ret;
    int err;
    size_t inleft;
    size_t room = 64;
};

// A letter that could begin a sequence is, at the end of a one-shot text,
// a character like any other: not consumed unless its code fits.
TEST(Utf8Big5Module, OneShotConversion)
{
    const size_t FAIL = (size_t)-1;
    const oneshot_case cases[] = {
        {"whole text, final letter alone", 0, "A" + SEQ_EA_MACRON + "\xC3\xAA", "41 88 A3 88 A7", 0,
         0, 0},
        {"NUL ends it", 0, std::string("A\0B", 3), "41", 0, 0, 2},
        {"NUL dropped", IGNORE_NULL, std::string("A\0B", 3), "41 42", 0, 0, 0},
        {"illegal stops", 0,
         "A\xFF"
         "B",
         "41", FAIL, EILSEQ, 2},
        {"illegal replaced", REPLACE_INVALID,
         "A\xFF"
         "B",
         "41 3F 42", 0, 0, 0},
        {"incomplete tail is illegal", REPLACE_INVALID, "A\xE4\xB8", "41 3F", 0, 0, 0},
        {"incomplete tail stops", 0, "A\xE4\xB8", "41", FAIL, EINVAL, 2},
        {"other flags are not kept", (int)NON_ID_DISCARD, THAI_KO, "3F", 3, 0, 0},
        {"final letter without room", 0, "\xC3\x8A", "", FAIL, E2BIG, 2, 1},
        {"final letter after text without room", 0, "A\xC3\x8A", "41", FAIL, E2BIG, 2, 2},
        {"final letter with room", 0, "A\xC3\x8A", "41 88 66", 0, 0, 0, 3},
        {"final sequence with room", 0, SEQ_EA_MACRON, "88 A3", 0, 0, 0, 2},
        {"final sequence without room", 0, "A" + SEQ_EA_MACRON, "41", FAIL, E2BIG, 4, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(c.room, '\0');
        size_t inlen = c.in.size(), outlen = out.size();
        errno = 0;
        const size_t r = mod().iconvstr(c.in.data(), &inlen, out.data(), &outlen, c.flags);
        EXPECT_EQ(hex(out.substr(0, out.size() - outlen)), c.out);
        EXPECT_EQ(r, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(errno, c.err);
        }
        EXPECT_EQ(inlen, c.inleft);
    }
}

// The control requests act as in the designed module: the same sequence of
// requests gives the same answers and flag words on both.
TEST(Utf8Big5Module, ControlRequestsAsTheDesignedModule)
{
    auto run = [](const module &m) {
        std::vector<int> log;
        void *cd = m.open_attr((int)(ILLEGAL_REPLACE_HEX | 0x10000), NULL);
        int v = 0;
        const int requests[][2] = {
            {GET_FLAGS, 0},         {SET_DISCARD, 1},
            {GET_FLAGS, 0},         {GET_DISCARD, 0},
            {SET_TRANSLITERATE, 1}, {GET_TRANSLITERATE, 0},
            {GET_FLAGS, 0},         {SET_DISCARD, 0},
            {SET_TRANSLITERATE, 0}, {GET_FLAGS, 0},
            {SET_FLAGS, 7},         {GET_FLAGS, 0},
            {GET_TRIVIAL, 0},       {99, 0},
        };
        for (const auto &q : requests) {
            v = q[1];
            errno = 0;
            log.push_back(m.iconvctl(cd, q[0], &v));
            log.push_back(v);
            log.push_back(errno);
        }
        m.close(cd);
        return log;
    };
    const std::vector<int> ours = run(mod());
    EXPECT_EQ(ours, run(designed_module()));
    EXPECT_EQ(ours.back(), ENOTSUP);
}

// --- Every code point -------------------------------------------------------

// Converts every code point alone, U+000A between them (no byte of a
// two-byte code is 0A), and splits the output back: one piece per code
// point, "" for one without a counterpart (escaped, then dropped here).
std::map<uint32_t, std::string> per_code_point(const module &m, bool utf8_input)
{
    std::vector<uint32_t> cps;
    std::string in;
    for (uint32_t c = 0; c < 0x110000; c++) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c == 0x0A)
            continue;
        cps.push_back(c);
        in += utf8_input ? utf8(c) : ucs4be({c});
        in += utf8_input ? "\n" : ucs4be({0x0A});
    }
    const whole_result w = convert_whole(m, NON_ID_REPLACE_HEX | ILLEGAL_REPLACE_HEX, in);
    EXPECT_EQ(w.err, 0);
    std::map<uint32_t, std::string> got;
    size_t start = 0, i = 0;
    for (size_t p = 0; p < w.out.size(); p++) {
        if (w.out[p] != '\n')
            continue;
        std::string piece = w.out.substr(start, p - start);
        if (piece.rfind("NI--", 0) == 0 || piece.rfind("IL--", 0) == 0)
            piece.clear();
        if (i < cps.size())
            got[cps[i]] = piece;
        i++;
        start = p + 1;
    }
    EXPECT_EQ(i, cps.size());
    return got;
}

TEST(Utf8Big5Module, EveryCodePointAsTheDesignedModuleAndTheEditionTable)
{
    const auto ours = per_code_point(mod(), true);
    const auto designed = per_code_point(designed_module(), false);
    size_t same = 0, bad = 0;
    for (const auto &[c, piece] : designed) {
        if (piece.empty())
            continue;
        same++;
        if (ours.at(c) != piece && bad++ < 10)
            ADD_FAILURE() << std::hex << "U+" << c << ": designed " << hex(piece) << ", ours "
                          << hex(ours.at(c));
    }
    EXPECT_EQ(same, UNICODE_BIG5HK_TAB_LEN + 127u); // the table, and ASCII but U+000A
    // Every entry of the edition table the module exports converts to its
    // code, and nothing else above ASCII converts.
    const auto *tab = (const ucs4_big5hk_entry *)dlsym(mod().handle, "big5hk_edition_tab");
    ASSERT_NE(tab, nullptr);
    std::map<uint32_t, uint32_t> want;
    for (size_t i = 0; tab[i].ucs4 < COMPOSITE_INC_MIN && i < 20000; i++)
        want[tab[i].ucs4] = tab[i].big5;
    EXPECT_GT(want.size(), (size_t)UNICODE_BIG5HK_TAB_LEN);
    for (const auto &[c, piece] : ours) {
        std::string expect;
        if (c < 0x80)
            expect = std::string(1, (char)c);
        else if (want.count(c))
            expect = {(char)(want[c] >> 8), (char)want[c]};
        if (piece != expect && bad++ < 20)
            ADD_FAILURE() << std::hex << "U+" << c << ": ours " << hex(piece) << ", table "
                          << hex(expect);
    }
}

// --- The same as the designed module on text both convert -------------------

const ucs4_big5hk_entry *designed_table()
{
    return (const ucs4_big5hk_entry *)dlsym(designed_module().handle, "unicode_big5hk_tab");
}

// Characters of the designed table, ASCII with NUL, characters neither
// module has (Thai, which the transliteration library turns into Latin
// letters, and emoji), zero-width spaces and byte-order marks.
std::vector<uint32_t> shared_text(std::mt19937 &rng, size_t n)
{
    auto pick = [&rng](uint32_t k) { return (uint32_t)(rng() % k); };
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < n; i++) {
        const uint32_t k = pick(100);
        if (k < 50)
            cps.push_back(designed_table()[pick(UNICODE_BIG5HK_TAB_LEN)].ucs4);
        else if (k < 80)
            cps.push_back(pick(0x80));
        else if (k < 88)
            cps.push_back(0x0E01 + pick(0x30));
        else if (k < 93)
            cps.push_back(0x1F600 + pick(0x40));
        else if (k < 96)
            cps.push_back(0x200B);
        else
            cps.push_back(0xFEFF);
    }
    return cps;
}

// Every flag word that does not name input bytes (hex escapes name the
// UTF-8 bytes here and the UCS-4 bytes there), with and without the real
// transliteration library in place of the fixed path: same bytes, and the
// same characters counted as non-identical (4 bytes each there, their
// UTF-8 length here).
TEST(Utf8Big5Module, SameOutputAsTheDesignedModule)
{
    const unsigned flag_words[] = {0,
                                   NON_ID_DISCARD,
                                   NON_ID_TRANSLITERATE,
                                   NON_ID_TRANSLITERATE | NON_ID_DISCARD,
                                   ILLEGAL_DISCARD | REPLACE_INVALID,
                                   ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX};
    std::mt19937 rng(12);
    for (const char *lib : {(const char *)NULL, ICV_TRANSLIT_LIB}) {
        icv_test_set_translit_path(lib);
        for (unsigned flags : flag_words)
            for (int t = 0; t < 20; t++) {
                const std::vector<uint32_t> cps = shared_text(rng, 1 + rng() % 300);
                size_t non_id_utf8 = 0;
                const whole_result theirs = convert_whole(designed_module(), flags, ucs4be(cps));
                const whole_result ours = convert_whole(mod(), flags, utf8(cps));
                SCOPED_TRACE(testing::Message()
                             << "flags " << std::hex << flags << " lib " << (lib ? lib : "none"));
                ASSERT_EQ(ours.err, 0);
                ASSERT_EQ(theirs.err, 0);
                EXPECT_EQ(hex(ours.out), hex(theirs.out));
                // Count what the designed module counted, in UTF-8 bytes.
                for (uint32_t c : cps) {
                    const std::string one = ucs4be({c});
                    const whole_result w = convert_whole(designed_module(), flags, one);
                    non_id_utf8 += w.non_identical ? utf8(c).size() : 0;
                }
                EXPECT_EQ(ours.non_identical, non_id_utf8);
            }
    }
    icv_test_set_translit_path(NULL);
}

// --- Split invariance -------------------------------------------------------

// Text that exercises every path: everything above, the four sequences and
// their letters alone or before another mark, the private-use code points,
// standard code points only the edition has, illegal and truncated
// sequences, hex escapes whole and broken, and NUL.
std::string any_text(std::mt19937 &rng, size_t n)
{
    auto pick = [&rng](uint32_t k) { return (uint32_t)(rng() % k); };
    std::string s;
    const char *pieces[] = {"\xC3\x8A",     "\xC3\xAA",
                            "\xCC\x84",     "\xCC\x8C",
                            "\xCC\x81",     "\xEF\x8C\xA5",
                            "\xE3\x87\x80", "\xF0\xA7\xBC\xAE",
                            "\xC0",         "\x80",
                            "\xED\xA0\x80", "\xF0\x90\x80",
                            "\xE4\xB8",     "\xF4\x90\x80\x80",
                            "IL--41",       "NI--E4",
                            "IL--",         "NI-",
                            "IL--4G",       "I"};
    for (size_t i = 0; i < n; i++) {
        const uint32_t k = pick(100);
        if (k < 40)
            s += utf8(shared_text(rng, 1)[0]);
        else if (k < 55)
            s += pick(2)   ? SEQ_CA_MACRON
                 : pick(2) ? SEQ_EA_CARON
                 : pick(2) ? SEQ_CA_CARON
                           : SEQ_EA_MACRON;
        else
            s += pieces[pick(sizeof pieces / sizeof pieces[0])];
    }
    return s;
}

// The binding registers its run converter; with it and without it, the
// whole text gives the same, whatever the flags, long runs of ASCII and of
// ideographs (which it converts) around everything else included, in a
// stream and in one-shot mode.
TEST(Utf8Big5Module, RunConverterGivesWhatTheLoopGives)
{
    void *cd = mod().open(NULL);
    EXPECT_NE(((generic_iconv_state *)cd)->run_converter, nullptr);
    mod().close(cd);
    const unsigned flag_words[] = {0,
                                   IGNORE_NULL,
                                   ILLEGAL_DISCARD | NON_ID_DISCARD,
                                   REPLACE_INVALID | NON_ID_REPLACE_HEX,
                                   ILLEGAL_REPLACE_HEX | NON_ID_TRANSLITERATE,
                                   ILLEGAL_DISCARD | ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX};
    icv_test_set_translit_path(ICV_TRANSLIT_LIB);
    std::mt19937 rng(14);
    for (unsigned flags : flag_words)
        for (int t = 0; t < 30; t++) {
            std::string text;
            for (int k = 0; k < 6; k++) {
                text += std::string(rng() % 100, (char)('a' + rng() % 26));
                text += any_text(rng, rng() % 8);
                for (int j = (int)(rng() % 60); j > 0; j--)
                    text += utf8(designed_table()[rng() % UNICODE_BIG5HK_TAB_LEN].ucs4);
            }
            const whole_result with = convert_whole(mod(), flags, text);
            const whole_result without = convert_whole(mod(), flags, text, true);
            ASSERT_TRUE(with == without)
                << "flags " << std::hex << flags << " text " << hex(text)
                << "\n with the run: " << hex(with.out) << "\n without:      " << hex(without.out);
            // One shot, and the same by hand without the run converter.
            std::string a(text.size() * 24 + 64, '\0'), b = a;
            size_t al = text.size(), aol = a.size(), bl = al, bol = aol;
            const size_t ra = mod().iconvstr(text.data(), &al, a.data(), &aol, (int)flags);
            cd = open_cd(mod(), flags & (IGNORE_NULL | REPLACE_INVALID), true);
            ((generic_iconv_state *)cd)->via_iconvstr = 1;
            const char *ip = text.data();
            char *op = b.data();
            const size_t rb = mod().iconv(cd, &ip, &bl, &op, &bol);
            const int eb = errno;
            if (rb != (size_t)-1 || eb == EILSEQ || eb == EINVAL)
                mod().iconv(cd, NULL, NULL, &op, &bol);
            mod().close(cd);
            EXPECT_EQ(hex(a.substr(0, a.size() - aol)), hex(b.substr(0, b.size() - bol)));
            EXPECT_EQ(al, bl);
            EXPECT_EQ(ra, rb);
        }
    icv_test_set_translit_path(NULL);
}

// Nothing is written behind the output position a call returns: a run of
// ASCII, of two-, three- or four-byte characters, of every length up to
// three of the widest vector windows, ended by a character with a code, an
// illegal byte, a character without one, a letter that may begin a
// sequence, an escape or nothing, into rooms from one byte up; the rest of
// the buffer keeps its fill.
TEST(Utf8Big5Module, NothingWrittenBehindTheReturnedPosition)
{
    const std::string units[] = {"a", utf8(0xA7), utf8(0x4E00), utf8(0x27267)};
    const std::string ends[] = {utf8(0x4E8C), "\xFF", utf8(0x1F600), utf8(0xCA), "IL--41", ""};
    for (const std::string &unit : units)
        for (const std::string &end : ends)
            for (size_t run = 0; run <= 3 * 64 / unit.size() + 2; run += 1 + run / 32) {
                std::string in;
                for (size_t i = 0; i < run; i++)
                    in += unit;
                in += end;
                for (size_t room = 1; room <= in.size() + 8; room += 1 + room / 8) {
                    void *cd = mod().open_attr((int)ILLEGAL_RESTORE_HEX, NULL);
                    std::vector<char> buf(room + 64, (char)0xEE);
                    const char *ip = in.data();
                    size_t il = in.size();
                    char *op = buf.data();
                    size_t ol = room;
                    mod().iconv(cd, &ip, &il, &op, &ol);
                    mod().close(cd);
                    const size_t written = room - ol;
                    for (size_t i = written; i < buf.size(); i++)
                        ASSERT_EQ((unsigned char)buf[i], 0xEEu)
                            << "byte " << i << " behind " << written << " written, run " << run
                            << " of " << hex(unit) << " room " << room << " in " << hex(in);
                }
            }
}

// The engine calls the run converter although the composition table is
// bound in reading mode, because the binding says it stops in front of
// every letter that begins a sequence; without that promise it does not.
generic_run_fn spied_run;
size_t spied_calls, spied_bytes;

size_t spy_run(generic_iconv_state *st, const unsigned char **inbuf, size_t *inbytesleft,
               unsigned char **outbuf, size_t *outbytesleft, unsigned stop1, unsigned stop2)
{
    spied_calls++;
    const size_t n = spied_run(st, inbuf, inbytesleft, outbuf, outbytesleft, stop1, stop2);
    spied_bytes += n;
    return n;
}

TEST(Utf8Big5Module, EngineRunsTheConverterInReadingMode)
{
    const std::string text = "plain ASCII text, " + utf8({0x4E00, 0x4E8C}) + SEQ_CA_MACRON
                             + " and more ASCII after the sequence";
    for (int promise = 1; promise >= 0; promise--) {
        void *cd = mod().open(NULL);
        generic_iconv_state *st = (generic_iconv_state *)cd;
        ASSERT_NE(st->compose_tab, nullptr);
        ASSERT_EQ(st->compose_mode, 0);
        EXPECT_EQ(st->run_stops_at_sequences, 1);
        spied_run = st->run_converter;
        st->run_converter = spy_run;
        st->run_stops_at_sequences = promise;
        spied_calls = spied_bytes = 0;
        const call_result r = convert(mod(), cd, text, 256);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(hex(r.out).find("88 62") != std::string::npos, true);
        if (promise) {
            // Everything but the sequence went through the run converter.
            EXPECT_GE(spied_calls, 2u);
            EXPECT_EQ(spied_bytes, text.size() - SEQ_CA_MACRON.size());
        } else {
            EXPECT_EQ(spied_calls, 0u);
        }
        mod().close(cd);
    }
}

TEST(Utf8Big5Module, AnyCutAndAnyRoomGiveWhatOneCallGives)
{
    const unsigned flag_words[] = {0,
                                   ILLEGAL_DISCARD,
                                   ILLEGAL_DISCARD | NON_ID_DISCARD,
                                   REPLACE_INVALID | NON_ID_REPLACE_HEX,
                                   ILLEGAL_REPLACE_HEX | NON_ID_TRANSLITERATE,
                                   ILLEGAL_DISCARD | ILLEGAL_RESTORE_HEX,
                                   ILLEGAL_REPLACE_HEX | ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX,
                                   REPLACE_INVALID | NON_ID_RESTORE_HEX | NON_ID_DISCARD};
    icv_test_set_translit_path(ICV_TRANSLIT_LIB);
    std::mt19937 rng(2004);
    for (unsigned flags : flag_words)
        for (int t = 0; t < 40; t++) {
            const std::string text = any_text(rng, 1 + rng() % 60);
            // One call by the engine's loop alone; the pieces with the run
            // converter.
            const whole_result one = convert_whole(mod(), flags, text, true);
            for (int s = 0; s < 12; s++) {
                // Cuts anywhere, from every byte to a few; rooms from one
                // byte up.
                std::vector<size_t> cuts;
                const size_t step = 1 + rng() % (s < 4 ? 2 : 9);
                for (size_t p = rng() % step; p < text.size(); p += 1 + rng() % step)
                    cuts.push_back(p);
                std::vector<size_t> rooms;
                for (int r = 0; r < 7; r++)
                    rooms.push_back(1 + rng() % (s < 6 ? 3 : 40));
                whole_result split = convert_split(mod(), flags, text, cuts, rooms);
                // A call that fails (E2BIG) reports no count, as the
                // contract has it: the count is not compared.
                split.non_identical = one.non_identical;
                if (!(split == one)) {
                    ADD_FAILURE() << "flags " << std::hex << flags << std::dec << " text "
                                  << hex(text) << "\n one call: " << hex(one.out) << " stop "
                                  << one.stop << " err " << one.err << " count "
                                  << one.non_identical << "\n split:    " << hex(split.out)
                                  << " stop " << split.stop << " err " << split.err << " count "
                                  << split.non_identical;
                    icv_test_set_translit_path(NULL);
                    return;
                }
            }
        }
    icv_test_set_translit_path(NULL);
}

} // namespace
