// icvconv run as a process: what it writes in the target codeset, as the
// module writes the whole text in one call.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libicv/icv.h"
#include "tests/icvconv/icvconv_process.h"

namespace {

using namespace icvconv_process;

// The module's conversion of the whole text in one call, with flags.
std::string one_call(const char *to, const char *from, const std::string &text, int flags = 0)
{
    setenv("ICV_MODULE_PATH", FW_MODULE_DIR, 1);
    icv_t cd = icv_open_flags(to, from, flags);
    EXPECT_NE(cd, reinterpret_cast<icv_t>(-1)) << icv_strerror();
    if (cd == reinterpret_cast<icv_t>(-1))
        return "";
    std::string out(text.size() * 16 + 64, '\0');
    char *ip = const_cast<char *>(text.data()), *op = out.data();
    size_t il = text.size(), ol = out.size();
    EXPECT_NE(icv_iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    EXPECT_NE(icv_iconv(cd, nullptr, nullptr, &op, &ol), static_cast<size_t>(-1));
    icv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

size_t marks(const std::string &utf16)
{
    size_t n = 0;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2)
        n += utf16.compare(i, 2, "\xFF\xFE") == 0;
    return n;
}

// UTF-16 with its mark: one mark at the start of each text, whatever the
// reads and the invalid input in it, as iconv(1) writes it.
TEST(IcvconvTarget, Utf16WritesOneMarkAtTheStart)
{
    std::string big5;
    for (int i = 0; i < 50000; ++i)
        big5 += "\xAD\xBB\xB4\xE4"; // 香港, 200 KB
    Result r = run({"-f", "BIG5-HKSCS2004", "-t", "UTF-16"}, big5);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(marks(r.out), 1u);
    EXPECT_TRUE(r.out == one_call("UTF-16", "BIG5-HKSCS2004", big5));

    struct Case {
        std::vector<std::string> options;
        int flags;
    } cases[] = {
        {{"--replace-invalid"}, ICV_REPLACE_INVALID},
        {{"--hex-invalid"}, ICV_ILLEGAL_REPLACE_HEX},
        {{"-c"}, ICV_ILLEGAL_DISCARD | ICV_NON_ID_DISCARD},
    };
    const std::string text = "A\xFF"
                             "B\xFF\xAD\xBB"
                             "C";
    for (const Case &c : cases) {
        for (const char *bs : {"--buffer-size=1", "--buffer-size=65536"}) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {bs, "-f", "BIG5-HKSCS2004", "-t", "UTF-16"});
            Result t = run(args, text);
            SCOPED_TRACE(c.options[0] + " " + bs);
            EXPECT_EQ(t.status, 0) << t.err;
            EXPECT_EQ(printable(t.out),
                      printable(one_call("UTF-16", "BIG5-HKSCS2004", text, c.flags)));
        }
    }

    // A text stopped by invalid input: the mark, then what converted.
    Result stop = run({"-f", "BIG5-HKSCS2004", "-t", "UTF-16"}, "AB\xFF");
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(printable(stop.out), printable(std::string("\xFF\xFE"
                                                         "A\0B\0",
                                                         6)));

    // A mark per file, as iconv(1) writes one per file; none for an empty one.
    TempDir dir;
    write_file(dir.path() / "a", "A");
    write_file(dir.path() / "empty", "");
    write_file(dir.path() / "b", "B");
    Result files = run({"-f", "BIG5-HKSCS2004", "-t", "UTF-16", (dir.path() / "a").string(),
                        (dir.path() / "empty").string(), (dir.path() / "b").string()});
    EXPECT_EQ(printable(files.out), printable(std::string("\xFF\xFE"
                                                          "A\0\xFF\xFE"
                                                          "B\0",
                                                          8)));
}

// UTF-16 without a mark is little-endian into either edition, as the
// module of UTF-16 and the C library read it (into 2008 the C library
// decodes it: no module of 2008 reads UTF-16 with its mark); UTF-32 too.
TEST(IcvconvTarget, UnmarkedUtf16IsLittleEndianIntoEitherEdition)
{
    for (const char *to : {"BIG5-HKSCS2004", "BIG5-HKSCS2008"}) {
        SCOPED_TRACE(to);
        Result r = run({"-f", "UTF-16", "-t", to}, std::string("A\0\x05\x56", 4));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(printable(r.out), printable("A" + KE));
        Result be = run({"-f", "UTF-16", "-t", to}, std::string("\xFE\xFF\0A\x56\x05", 6));
        EXPECT_EQ(printable(be.out), printable("A" + KE));
        Result u32 = run({"-f", "UTF-32", "-t", to}, std::string("A\0\0\0\x05\x56\0\0", 8));
        EXPECT_EQ(printable(u32.out), printable("A" + KE)) << u32.err;
    }
}

// (The sanitizers' bridge cannot be loaded into iconv(1), which has no
// sanitizer runtime.)
#if defined(FW_GCONV_DIR) && !defined(FW_SANITIZED)
// One edition into the other, through Unicode: every code of the 2004
// edition, its letter-and-mark sequences included, gives the bytes the gconv
// bridge gives for it through iconv(1), in either direction.
TEST(IcvconvTarget, EditionsConvertIntoEachOtherAsTheBridgeDoes)
{
    std::string codes;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail > 0x7E && trail < 0xA1)
                continue;
            std::string c = {static_cast<char>(lead), static_cast<char>(trail)};
            bool ok = false;
            char out[16];
            size_t inlen = 2, outlen = sizeof out;
            setenv("ICV_MODULE_PATH", FW_MODULE_DIR, 1);
            ok = icv_str("UTF-8", "BIG5-HKSCS2004", c.data(), &inlen, out, &outlen, 0)
                 != static_cast<size_t>(-1);
            if (ok)
                codes += c + "A";
        }
    ASSERT_GT(codes.size(), 3 * 18000u);
    for (const auto &[from, to] :
         {std::pair<const char *, const char *>{"BIG5-HKSCS2004", "BIG5-HKSCS2008"},
          {"BIG5-HKSCS2008", "BIG5-HKSCS2004"}}) {
        SCOPED_TRACE(from);
        Result ours = run({"-f", from, "-t", to}, codes);
        EXPECT_EQ(ours.status, 0) << ours.err;
        Invocation bridge;
        bridge.program = "/usr/bin/iconv";
        bridge.args = {"-f", from, "-t", to};
        bridge.input = codes;
        bridge.env = {{"GCONV_PATH", FW_GCONV_DIR}};
        Result theirs = run(bridge);
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        EXPECT_EQ(ours.out.size(), theirs.out.size());
        EXPECT_TRUE(ours.out == theirs.out);
    }
    Result invalid = run({"-f", "BIG5-HKSCS2004", "-t", "BIG5-HKSCS2008"}, "A\xFF");
    EXPECT_EQ(invalid.status, 1);
    EXPECT_NE(invalid.err.find("illegal input sequence at byte offset 1"), std::string::npos)
        << invalid.err;
}
#endif

} // namespace
