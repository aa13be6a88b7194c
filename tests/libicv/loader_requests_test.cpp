// libicv's handling of what programs hand it: iconv(1)'s suffixes, control
// requests without an argument, the flags of each call, and the messages of
// a failed open (a hint, an empty module path, names shown escaped).
#include "icv_test_interpose.h"
#include "libicv/icv.h"
#include "loader_test_util.h"

#include <errno.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace {

const icv_t BAD = reinterpret_cast<icv_t>(-1);

using loadertest::convert;
using loadertest::Converted;
using loadertest::ucs4;

struct Requests : ::testing::Test {
    void SetUp() override { setenv("ICV_MODULE_PATH", FW_MODULE_DIR, 1); }
    void TearDown() override { unsetenv("ICV_MODULE_PATH"); }
};

TEST_F(Requests, SuffixesOfTheTargetChooseTheFlags)
{
#ifdef FW_TRANSLIT_FILE
    icv_test_set_translit_path(FW_TRANSLIT_FILE);
#endif
    // x, 这 (transliterated to 這), an emoji (no transliteration: "?", as
    // the C library writes it), invalid input, y; through every pair that
    // writes BIG5-HKSCS2004.
    const std::string be = ucs4({'x', 0x8FD9, 0x1F600, 0xD800, 'y'});
    std::string le;
    for (size_t i = 0; i < be.size(); i += 4)
        le += std::string{be[i + 3], be[i + 2], be[i + 1], be[i]};
    struct Source {
        const char *from;
        std::string in;
    } sources[] = {
        {"UCS-4BE", be},
        {"UTF-8", "x\xE8\xBF\x99\xF0\x9F\x98\x80\xFFy"},
        {"UCS-4LE", le},
    };
    const std::string zhe = "\xB3\x6F";
    struct Case {
        const char *to;
        std::string out;
        int err;
    } cases[] = {
        {"BIG5-HKSCS2004", "x??", EILSEQ},
        {"BIG5-HKSCS2004//", "x??", EILSEQ},
        {"BIG5-HKSCS2004//IGNORE", "xy", 0},
        {"big5-hkscs:2004//ignore", "xy", 0},
#ifdef FW_TRANSLIT_FILE
        {"BIG5-HKSCS2004//TRANSLIT", "x" + zhe + "?", EILSEQ},
        // With //TRANSLIT, //IGNORE leaves out the invalid input only.
        {"BIG5-HKSCS2004//TRANSLIT//IGNORE", "x" + zhe + "?y", 0},
        {"BIG5-HKSCS2004//IGNORE//TRANSLIT", "x" + zhe + "?y", 0},
#endif
    };
    for (const Source &src : sources)
        for (const Case &c : cases) {
            for (bool with_flags : {false, true}) {
                SCOPED_TRACE(std::string(src.from) + " to " + c.to
                             + (with_flags ? " (icv_open_flags)" : ""));
                icv_t cd =
                    with_flags
                        ? icv_open_flags(c.to, (src.from + std::string("//IGNORE")).c_str(), 0)
                        : icv_open(c.to, src.from);
                ASSERT_NE(cd, BAD) << icv_strerror();
                Converted got = convert(cd, src.in);
                EXPECT_EQ(got.out, c.out);
                EXPECT_EQ(got.err, c.err);
                icv_close(cd);
            }
        }
#ifdef FW_TRANSLIT_FILE
    icv_test_set_translit_path(nullptr);
#endif
    // A one-shot conversion can neither transliterate nor discard: refused.
    char out[16];
    size_t inlen = 4, outlen = sizeof out;
    std::string a = ucs4({'a'});
    EXPECT_EQ(icv_str("BIG5-HKSCS2004//TRANSLIT", "UCS-4BE", a.data(), &inlen, out, &outlen, 0),
              static_cast<size_t>(-1));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(std::string(icv_strerror()).find("use icv_open"), std::string::npos)
        << icv_strerror();
    inlen = 4;
    EXPECT_EQ(icv_str("BIG5-HKSCS2004//", "UCS-4BE", a.data(), &inlen, out, &outlen, 0), 0u);
}

TEST_F(Requests, ControlRequestsWithoutAnArgumentAreRefused)
{
    icv_t cd = icv_open("BIG5-HKSCS2004", "UCS-4BE");
    ASSERT_NE(cd, BAD) << icv_strerror();
    for (int request : {ICV_GET_FLAGS, ICV_GET_DISCARD, ICV_GET_TRANSLITERATE, ICV_SET_FLAGS,
                        ICV_SET_DISCARD, ICV_SET_TRANSLITERATE, ICV_GET_TRIVIAL, 99}) {
        errno = 0;
        EXPECT_EQ(icv_ctl(cd, request, nullptr), -1) << request;
        EXPECT_EQ(errno, EINVAL) << request;
    }
    // The descriptor is untouched and still converts.
    int flags = -1;
    EXPECT_EQ(icv_ctl(cd, ICV_GET_FLAGS, &flags), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(convert(cd, ucs4({'a'})).out, "a");
    icv_close(cd);
}

// What icv.h says of ICV_IGNORE_NULL: a one-shot conversion drops NUL, a
// descriptor writes it.
TEST_F(Requests, IgnoreNullActsOnlyInOneShotConversions)
{
    const std::string in = ucs4({'a', 0, 'b'});
    char out[16];
    size_t inlen = in.size(), outlen = sizeof out;
    EXPECT_EQ(
        icv_str("BIG5-HKSCS2004", "UCS-4BE", in.data(), &inlen, out, &outlen, ICV_IGNORE_NULL), 0u);
    EXPECT_EQ(std::string(out, sizeof out - outlen), "ab");
    inlen = in.size();
    outlen = sizeof out;
    EXPECT_EQ(icv_str("BIG5-HKSCS2004", "UCS-4BE", in.data(), &inlen, out, &outlen, 0), 0u);
    EXPECT_EQ(std::string(out, sizeof out - outlen), "a");
    EXPECT_EQ(inlen, 8u); // stopped at the NUL

    icv_t cd = icv_open_flags("BIG5-HKSCS2004", "UCS-4BE", ICV_IGNORE_NULL);
    ASSERT_NE(cd, BAD);
    EXPECT_EQ(convert(cd, in).out, std::string("a\0b", 3));
    icv_close(cd);
}

TEST_F(Requests, FailedOpensSayWhy)
{
    struct Case {
        const char *to;
        const char *path; // ICV_MODULE_PATH, nullptr: the build's modules
        std::string says, never;
    } cases[] = {
        {"BIG5-HKSCS", nullptr, "no module UCS-4BE%BIG5-HKSCS.so", ""},
        {"BIG5-HKSCS", nullptr, "; did you mean BIG5-HKSCS2004?", ""},
        {"big5-hkscs", nullptr, "did you mean BIG5-HKSCS2004?", ""},
        {"SHIFT_JIS", nullptr, "no module UCS-4BE%SHIFT_JIS.so", "did you mean"},
        {"BIG5-HKSCS2004", ":", "ICV_MODULE_PATH lists none", ""},
        {"BIG5-HKSCS2004", "::", "ICV_MODULE_PATH lists none", ""},
        {"X\x1B[2J", nullptr, "\"X\\x1B[2J\"", "\x1B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.to);
        setenv("ICV_MODULE_PATH", c.path ? c.path : FW_MODULE_DIR, 1);
        errno = 0;
        EXPECT_EQ(icv_open(c.to, "UCS-4BE"), BAD);
        EXPECT_EQ(errno, EINVAL);
        std::string why = icv_strerror();
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        if (!c.never.empty()) {
            EXPECT_EQ(why.find(c.never), std::string::npos) << why;
        }
    }
}

} // namespace
