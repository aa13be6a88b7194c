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

} // namespace
