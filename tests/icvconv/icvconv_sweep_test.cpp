// The sweep of icvconv's feeding: for every input codeset, every option that
// treats invalid input (and none), texts with an invalid unit followed by a
// valid character, by one without a counterpart, or by a character cut at
// the end of the input, the unit placed at every offset around a read
// boundary: every --buffer-size from 1 to 8 and the default give the one
// output, the one message and the one exit status that reading the whole
// text at once gives, that status and message say what the text holds, and
// where a module reads the codeset itself the bytes are libicv's one-shot
// conversion of the text.
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libicv/icv.h"
#include "tests/support/icvconv_inprocess.h"

namespace {

using icvconv_test::run_icvconv;
using icvconv_test::RunResult;

// An input codeset and the pieces of the texts written in it.
struct Input {
    const char *name, *to;
    std::string a;         // the letter A
    std::string invalid;   // a unit that is invalid input whatever follows it
    std::string valid;     // a character of the target, several units long
    std::string unmapped;  // a character the target lacks ("" for none)
    size_t cut;            // bytes of `valid` left at the end of a cut text
    bool module_reads;     // the module's one-shot conversion is the reference
    std::string mark = ""; // what the text begins with (a byte order mark)
};

const Input inputs[] = {
    // DC is a lead byte that CC, the start of the next character, ends.
    {"UTF-8", "BIG5-HKSCS2004", "A", "\xDC", "\xE4\xB8\xAD", "\xCC\x81", 2, true},
    // A lone high surrogate, then a pair (U+282E2).
    {"UTF-16LE",
     "BIG5-HKSCS2004",
     {"A\0", 2},
     {"\x00\xD8", 2},
     "\x60\xD8\xE2\xDE",
     {"\x01\x0E", 2},
     3,
     true},
    {"UTF-16BE",
     "BIG5-HKSCS2004",
     {"\0A", 2},
     {"\xD8\x00", 2},
     "\xD8\x60\xDE\xE2",
     {"\x0E\x01", 2},
     3,
     true},
    {"UCS-4LE",
     "BIG5-HKSCS2004",
     {"A\0\0\0", 4},
     {"\x00\xD8\x00\x00", 4},
     {"\xE2\x82\x02\x00", 4},
     {"\x01\x0E\x00\x00", 4},
     3,
     true},
    // UTF-16 with its mark, in either order.
    {"UTF-16",
     "BIG5-HKSCS2004",
     {"A\0", 2},
     {"\x00\xD8", 2},
     "\x60\xD8\xE2\xDE",
     {"\x01\x0E", 2},
     3,
     true,
     "\xFF\xFE"},
    {"UTF-16",
     "BIG5-HKSCS2004",
     {"\0A", 2},
     {"\xD8\x00", 2},
     "\xD8\x60\xDE\xE2",
     {"\x0E\x01", 2},
     3,
     true,
     "\xFE\xFF"},
    // A value above U+10FFFF, which the tool calls invalid before the module
    // sees it (the module by itself counts it as without a counterpart, so
    // its one-shot conversion is no reference here).
    {"UCS-4LE",
     "BIG5-HKSCS2004",
     {"A\0\0\0", 4},
     {"\x00\x00\x11\x00", 4},
     {"\xE2\x82\x02\x00", 4},
     {"\x01\x0E\x00\x00", 4},
     3,
     false},
    // Decoded by the C library before the module.
    {"UCS-4BE",
     "BIG5-HKSCS2004",
     {"\0\0\0A", 4},
     {"\x00\x00\xD8\x00", 4},
     {"\x00\x02\x82\xE2", 4},
     {"\x00\x00\x0E\x01", 4},
     3,
     false},
    {"GB18030", "BIG5-HKSCS2004", "A", "\xFF", "\x97\x38\xCD\x32", "\x81\x32\xCE\x39", 3, false},
    // F9 is a lead byte that 88, the start of the next character, ends.
    {"BIG5-HKSCS2004", "UTF-8", "A", "\xF9", "\x88\xA5", "", 1, true},
    {"BIG5-HKSCS2008", "UTF-8", "A", "\xF9", "\x88\xA5", "", 1, true},
    {"BIG5-HKSCS2001", "UTF-8", "A", "\xF9", "\x88\xA5", "", 1, true},
    {"UTF-8", "BIG5-HKSCS2001", "A", "\xDC", "\xE4\xB8\xAD", "\xCC\x81", 2, true},
};

struct Treatment {
    std::vector<std::string> args;
    int flags; // the same treatment as libicv flags
};

const Treatment treatments[] = {
    {{}, 0},
    {{"-c"}, ICV_ILLEGAL_DISCARD | ICV_NON_ID_DISCARD},
    {{"--discard-invalid"}, ICV_ILLEGAL_DISCARD},
    {{"--replace-invalid"}, ICV_REPLACE_INVALID},
    {{"--hex-invalid"}, ICV_ILLEGAL_REPLACE_HEX},
};

enum class Follows { valid, unmapped, cut };

size_t read_exactly(void *ctx, size_t, size_t) { return *static_cast<size_t *>(ctx); }

// libicv's one-shot conversion with flags; "" where it fails.
std::string one_shot(const Input &in, int flags, const std::string &text, bool *ok)
{
    icv_t cd = icv_open_flags(in.to, in.name, flags);
    *ok = false;
    if (cd == reinterpret_cast<icv_t>(-1))
        return "";
    std::string out(text.size() * 32 + 64, '\0');
    char *ip = const_cast<char *>(text.data()), *op = out.data();
    size_t il = text.size(), ol = out.size();
    *ok = icv_iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1)
          && icv_iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1);
    icv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

void sweep(const Input &in, Follows follows, const std::vector<size_t> &offsets,
           const std::vector<size_t> &read_sizes)
{
    if (follows == Follows::unmapped && in.unmapped.empty())
        return;
    for (size_t k : offsets) {
        std::string text = in.mark;
        for (size_t i = 0; i < k; ++i)
            text += in.a;
        const size_t at = text.size();
        text += in.invalid;
        if (follows == Follows::cut) {
            text += in.valid.substr(0, in.cut);
        } else {
            text += follows == Follows::valid ? in.valid : in.unmapped;
            text += in.a;
        }
        for (const Treatment &t : treatments) {
            std::vector<std::string> args = t.args;
            args.insert(args.end(), {"-f", in.name, "-t", in.to});
            std::vector<std::string> whole_args = args;
            whole_args.push_back("--buffer-size=" + std::to_string(text.size()));
            RunResult whole = run_icvconv(whole_args, text);
            SCOPED_TRACE(std::string(in.name) + " " + (t.args.empty() ? "(no option)" : t.args[0])
                         + " follows=" + std::to_string(static_cast<int>(follows))
                         + " offset=" + std::to_string(at));
            // What the text holds, said as such.
            if (t.flags == 0) {
                EXPECT_EQ(whole.status, 1);
                EXPECT_NE(
                    whole.err.find("illegal input sequence at byte offset " + std::to_string(at)),
                    std::string::npos)
                    << whole.err;
            } else if (follows == Follows::cut) {
                EXPECT_EQ(whole.status, 1);
                EXPECT_NE(whole.err.find("incomplete character at end of input"), std::string::npos)
                    << whole.err;
            } else if (follows == Follows::unmapped && !(t.flags & ICV_NON_ID_DISCARD)) {
                EXPECT_EQ(whole.status, 1);
                EXPECT_NE(whole.err.find("has no counterpart"), std::string::npos) << whole.err;
            } else {
                EXPECT_EQ(whole.status, 0) << whole.err;
                EXPECT_EQ(whole.err, "");
                bool ok = false;
                std::string expected = one_shot(in, t.flags, text, &ok);
                if (in.module_reads && ok) {
                    EXPECT_EQ(whole.out, expected);
                }
            }
            for (size_t rs : read_sizes) {
                std::vector<std::string> a = args;
                if (rs != 0)
                    a.push_back("--buffer-size=" + std::to_string(rs));
                size_t exact = rs != 0 ? rs : icvconv::DEFAULT_BUFSIZE;
                RunResult r = run_icvconv(a, text, read_exactly, &exact);
                EXPECT_EQ(r, whole) << "--buffer-size=" << rs << "\n" << r.err;
            }
        }
    }
}

class Sweep : public ::testing::TestWithParam<Input> {};

TEST_P(Sweep, SmallReadsGiveOneResult)
{
    std::vector<size_t> offsets = {0, 1, 2, 3, 4, 5, 6, 7};
    std::vector<size_t> sizes = {1, 2, 3, 4, 5, 6, 7, 8};
    for (Follows f : {Follows::valid, Follows::unmapped, Follows::cut})
        sweep(GetParam(), f, offsets, sizes);
}

TEST_P(Sweep, DefaultReadSizeGivesOneResult)
{
    // The unit around the end of the first default-sized read, wherever
    // the unit width puts it.
    const size_t w = GetParam().a.size();
    std::vector<size_t> offsets;
    for (size_t b = icvconv::DEFAULT_BUFSIZE - 8; b <= icvconv::DEFAULT_BUFSIZE + 2; ++b)
        if (b % w == 0)
            offsets.push_back(b / w);
    for (Follows f : {Follows::valid, Follows::unmapped, Follows::cut})
        sweep(GetParam(), f, offsets, {0});
}

INSTANTIATE_TEST_SUITE_P(Inputs, Sweep, ::testing::ValuesIn(inputs),
                         [](const ::testing::TestParamInfo<Input> &p) {
                             std::string n = p.param.name + std::to_string(p.index);
                             for (char &c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("ICV_MODULE_PATH", FW_MODULE_DIR, 1);
    return RUN_ALL_TESTS();
}
