// icvconv run as a process on invalid input: the option that treats it
// does so wherever the reads end (a file read in default-sized pieces, a
// slow pipe), and a message names what the character after it is.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/icvconv/icvconv_process.h"

namespace {

using namespace icvconv_process;

std::string big5(const std::string &utf8)
{
    Result r = run({"-f", "UTF-8", "-t", TO}, utf8);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

struct EndOfReadCase {
    const char *what, *from, *to;
    std::string text; // placed so that the first read ends inside it
    size_t in_first;  // bytes of text in the first read
    std::vector<std::string> options;
    int status;
    std::string message; // "" for none
    std::string out;     // what follows the converted A's
};

// An invalid unit followed by the start of a valid character at the end of
// the first 64 KiB read: 65,534 A's, then the unit and the character.
TEST(IcvconvInvalidInput, TreatedWhereverTheReadEnds)
{
    const std::string text_u8 = "\xDC\xCC\x81\xE4\xB8\xAD\xE6\x96\x87text";
    const std::string tail_big5 = big5("\xE4\xB8\xAD\xE6\x96\x87text");
    const std::string no_0301 = "character U+0301 at byte offset 65535 has no counterpart";
    const std::string u16 = {"\x00\xD8\x60\xD8\xE2\xDE"
                             "A\0",
                             8};
    const EndOfReadCase cases[] = {
        // U+0301 (CC 81) has no counterpart: left out by -c only.
        {"UTF-8 -c", "UTF-8", "BIG5-HKSCS2004", text_u8, 2, {"-c"}, 0, "", tail_big5},
        {"UTF-8 discard",
         "UTF-8",
         "BIG5-HKSCS2004",
         text_u8,
         2,
         {"--discard-invalid"},
         1,
         no_0301,
         ""},
        {"UTF-8 replace",
         "UTF-8",
         "BIG5-HKSCS2004",
         text_u8,
         2,
         {"--replace-invalid"},
         1,
         no_0301,
         "?"},
        {"UTF-8 hex",
         "UTF-8",
         "BIG5-HKSCS2004",
         text_u8,
         2,
         {"--hex-invalid"},
         1,
         no_0301,
         "IL--DC"},
        {"UTF-8 no option",
         "UTF-8",
         "BIG5-HKSCS2004",
         text_u8,
         2,
         {},
         1,
         "illegal input sequence at byte offset 65534",
         ""},
        // F9 is ended by 88, the lead byte of 88 A5 (ê̌).
        {"Big5 -c",
         "BIG5-HKSCS2004",
         "UTF-8",
         "\xF9\x88\xA5",
         2,
         {"-c"},
         0,
         "",
         "\xC3\xAA\xCC\x8C"},
        {"Big5 replace",
         "BIG5-HKSCS2004",
         "UTF-8",
         "\xF9\x88\xA5",
         2,
         {"--replace-invalid"},
         0,
         "",
         "?\xC3\xAA\xCC\x8C"},
        // A lone high surrogate, then a pair (U+282E2).
        {"UTF-16LE -c", "UTF-16LE", "BIG5-HKSCS2004", u16, 4, {"-c"}, 0, "", LIFT + "A"},
        {"UTF-16LE hex",
         "UTF-16LE",
         "BIG5-HKSCS2004",
         u16,
         4,
         {"--hex-invalid"},
         0,
         "",
         "IL--00IL--D8" + LIFT + "A"},
    };
    for (const EndOfReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t unit = std::string(c.from) == "UTF-16LE" ? 2 : 1;
        const size_t count = (65536 - c.in_first) / unit;
        std::string a = unit == 2 ? std::string("A\0", 2) : "A";
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += a;
        text += c.text;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-f", c.from, "-t", c.to});
        TempDir dir;
        write_file(dir.path() / "in", text);
        args.push_back((dir.path() / "in").string());
        Result r = run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        ASSERT_GE(r.out.size(), count);
        EXPECT_TRUE(r.out.compare(0, count, std::string(count, 'A')) == 0);
        EXPECT_EQ(printable(r.out.substr(count)), printable(c.out));

        // A slow pipe: the text in pieces of a few bytes around the unit.
        Invocation slow;
        slow.args = c.options;
        slow.args.insert(slow.args.end(), {"-f", c.from, "-t", c.to});
        slow.input = text.substr(0, text.size() - c.text.size() + 1);
        size_t sent = slow.input.size();
        slow.more_input = [&](std::string &piece) {
            if (sent == text.size())
                return false;
            piece = text.substr(sent, 1);
            sent += 1;
            usleep(2000);
            return true;
        };
        Result p = run(slow);
        EXPECT_EQ(p.status, r.status) << p.err;
        EXPECT_TRUE(p.out == r.out);
        EXPECT_EQ(p.err.empty(), r.err.empty()) << p.err;
    }
}

// What follows an invalid byte is named for what it is: a character cut
// by the end of the input is incomplete, one the target lacks has no
// counterpart.
TEST(IcvconvInvalidInput, TheCharacterAfterTheUnitIsNamedForWhatItIs)
{
    struct Case {
        std::string input;
        std::vector<std::string> options;
        std::string message;
        std::string out;
    } cases[] = {
        {"A\xDC\xE4\xB8", {"-c"}, "incomplete character at end of input at byte offset 2", "A"},
        {"A\xDC\xE4\xB8",
         {"--hex-invalid"},
         "incomplete character at end of input at byte offset 2",
         "AIL--DC"},
        {"A\xDC\xE0\xB8\x81",
         {"--discard-invalid"},
         "character U+0E01 at byte offset 2 has no counterpart",
         "A"},
        {"A\xDC\xE0\xB8\x81",
         {"--replace-invalid"},
         "character U+0E01 at byte offset 2 has no counterpart",
         "A?"},
    };
    for (const Case &c : cases) {
        for (const char *bs : {"--buffer-size=1", "--buffer-size=2", "--buffer-size=65536"}) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {bs, "-f", "UTF-8", "-t", TO});
            Result r = run(args, c.input);
            SCOPED_TRACE(printable(c.input) + " " + c.options[0] + " " + bs);
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out, c.out);
        }
    }
}

} // namespace

namespace {

// Run with the built transliteration library where the build has a
// preloadable redirection to it.
Result run_translit(std::vector<std::string> args, const std::string &input)
{
    Invocation rr;
    rr.args = std::move(args);
    rr.input = input;
#ifdef FW_PRELOAD_TRANSLIT
    rr.env = {{"LD_PRELOAD", FW_PRELOAD_TRANSLIT}, {"ICVTEST_TRANSLIT_PATH", FW_TRANSLIT_FILE}};
#endif
    return run(rr);
}

const char *const invalid_options[] = {"", "-c", "--discard-invalid", "--replace-invalid",
                                       "--hex-invalid"};

std::vector<std::string> with(const char *option, std::vector<std::string> args)
{
    if (*option != '\0')
        args.insert(args.begin(), option);
    return args;
}

// 5- and 6-byte UTF-8 forms and UCS-4 values above U+10FFFF, which the C
// library's decoders pass on, are invalid input under --transliterate too
// (whose input the C library decodes for the composer): the bytes and the
// message of the module that reads the codeset itself.
TEST(IcvconvInvalidInput, FormsOutsideUnicodeStayInvalidWhenTransliterating)
{
    const std::string utf8 = "A\xF9\x80\x80\x80\x83\xFC\x8C\x80\x80\x80\x80"
                             "B";
    for (const char *o : invalid_options) {
        SCOPED_TRACE(o);
        Result direct = run(with(o, {"-f", "UTF-8", "-t", TO}), utf8);
        Result translit = run_translit(with(o, {"--transliterate", "-f", "UTF-8", "-t", TO}), utf8);
        EXPECT_EQ(translit.status, direct.status) << translit.err;
        EXPECT_EQ(printable(translit.out), printable(direct.out));
        EXPECT_EQ(translit.out.find("\x88\xA1"), std::string::npos); // no letter made of them
        if (*o == '\0') {
            EXPECT_NE(translit.err.find("illegal input sequence at byte offset 1"),
                      std::string::npos)
                << translit.err;
        }
    }
}

// A UCS-4 value above U+10FFFF is invalid input in either byte order,
// through the module of UCS-4LE, the C library's decoding of UCS-4BE and
// the designed module, as the C library's decoders have it.
TEST(IcvconvInvalidInput, ValuesAboveUnicodeAreInvalidInEitherByteOrder)
{
    const std::string le = {"A\0\0\0\x00\x00\x11\x00"
                            "B\0\0\0",
                            12};
    const std::string be = {"\0\0\0A\x00\x11\x00\x00\0\0\0B", 12};
    struct Expect {
        const char *option;
        int status;
        std::string out;
    } expects[] = {{"", 1, "A"},
                   {"-c", 0, "AB"},
                   {"--discard-invalid", 0, "AB"},
                   {"--replace-invalid", 0, "A?B"}};
    for (const Expect &x : expects) {
        SCOPED_TRACE(x.option);
        for (const auto &[text, args] :
             std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {le, {"-f", "UCS-4LE", "-t", TO}},
                 {be, {"-f", "UCS-4BE", "-t", TO}},
                 {be, {"--designed-module", "-f", "UCS-4BE", "-t", TO}},
                 {le, {"--transliterate", "-f", "UCS-4LE", "-t", TO}}}) {
            SCOPED_TRACE(args[args.size() - 3]);
            Result r = run_translit(with(x.option, args), text);
            EXPECT_EQ(r.status, x.status) << r.err;
            EXPECT_EQ(printable(r.out), printable(x.out));
            if (x.status == 1) {
                EXPECT_NE(r.err.find("illegal input sequence at byte offset 4"), std::string::npos)
                    << r.err;
            }
        }
    }
    // Escapes name the file's bytes in its order.
    EXPECT_EQ(run({"--hex-invalid", "-f", "UCS-4LE", "-t", TO}, le).out,
              "AIL--00IL--00IL--11IL--00B");
    EXPECT_EQ(run({"--hex-invalid", "-f", "UCS-4BE", "-t", TO}, be).out,
              "AIL--00IL--11IL--00IL--00B");
}

// The run stops at invalid input after a character the module
// transliterated: the warning that the transliteration library is missing
// still comes.
TEST(IcvconvInvalidInput, TransliterationWarningBeforeAStop)
{
    if (access("/usr/lib/iconv/cjkv_translit.so.1", F_OK) == 0)
        GTEST_SKIP() << "the transliteration library is installed here";
    const std::string text = {"\x00\x00\x20\xAC\x00\x00\xD8\xC3\x00\x00\x00\xCA", 12};
    Result r = run({"--transliterate", "--designed-module", "-f", "UCS-4BE", "-t", TO}, text);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "?");
    EXPECT_NE(r.err.find("warning: no transliteration library"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("illegal input sequence at byte offset 4"), std::string::npos) << r.err;
}

} // namespace
