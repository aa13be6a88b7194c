// One-shot conversion of a whole string: the flags it keeps and drops, how
// NUL, invalid and incomplete input and a full output end it, the lengths it
// leaves, and that its private descriptor is always closed.
#include <errno.h>

#include <cstring>
#include <memory>

#include "behaviour_util.h"
#include "icv_test_interpose.h"

namespace behaviour {
namespace {

const size_t FAIL = (size_t)-1;
constexpr int ERRNO_BEFORE = 4242;

struct oneshot_result {
    std::string out;
    size_t ret;
    int err;
    size_t in_left;
    size_t out_left;
};

// One call over exact-size copies of in and of room bytes of output.
oneshot_result oneshot(const std::string &in, size_t room, int flags)
{
    std::unique_ptr<char[]> inbuf(new char[in.size() + 1]);
    memcpy(inbuf.get(), in.data(), in.size());
    std::unique_ptr<char[]> outbuf(new char[room + 1]);
    size_t il = in.size(), ol = room;
    errno = ERRNO_BEFORE;
    size_t r = icv_test_module()->iconvstr(inbuf.get(), &il, outbuf.get(), &ol, flags);
    oneshot_result res{std::string(), r, errno, il, ol};
    if (ol <= room)
        res.out.assign(outbuf.get(), room - ol);
    return res;
}

class OneShot : public ::testing::Test {
  protected:
    // A library in place of the fixed path, so that its handle count shows
    // whether the private descriptor was closed.
    void SetUp() override { icv_test_set_translit_path(ICV_TEST_TRANSLIT_SCRIPTED); }
    void TearDown() override { icv_test_set_translit_path(nullptr); }
};

TEST_F(OneShot, Cases)
{
    const std::string AB = T("AB");
    const std::string A_NUL_B = U({0x41, 0, 0x42});
    const std::string A_SUR_B = U({0x41, 0xD800, 0x42});
    const struct {
        const char *what;
        std::string in;
        size_t room;
        int flags;
        std::string out;
        size_t ret;
        int err; // errno after the call, 0 on success
        size_t in_left;
        size_t out_left;
    } cases[] = {
        {"plain text", AB, 16, 0, "AB", 0, 0, 0, 14},
        {"plain text, exactly filling", AB, 2, 0, "AB", 0, 0, 0, 0},
        {"NUL ends the text", A_NUL_B, 16, 0, "A", 0, 0, 8, 15},
        {"IGNORE_NULL", A_NUL_B, 16, (int)IGNORE_NULL, "AB", 0, 0, 0, 14},
        {"every bit: NUL ignored", A_NUL_B, 16, -1, "AB", 0, 0, 0, 14},
        {"invalid", A_SUR_B, 16, 0, "A", FAIL, EILSEQ, 8, 15},
        {"invalid, REPLACE_INVALID", A_SUR_B, 16, (int)REPLACE_INVALID, "A?B", 0, 0, 0, 13},
        {"invalid, every bit", A_SUR_B, 16, -1, "A?B", 0, 0, 0, 13},
        {"invalid, ILLEGAL_DISCARD dropped", A_SUR_B, 16, (int)ILLEGAL_DISCARD, "A", FAIL, EILSEQ,
         8, 15},
        {"invalid, ILLEGAL_REPLACE_HEX dropped", A_SUR_B, 16, (int)ILLEGAL_REPLACE_HEX, "A", FAIL,
         EILSEQ, 8, 15},
        {"two stray bytes", T("A") + B("00 00"), 16, 0, "A", FAIL, EINVAL, 2, 15},
        {"two stray bytes, REPLACE_INVALID", T("A") + B("00 00"), 16, (int)REPLACE_INVALID, "A?", 0,
         0, 0, 14},
        {"one stray byte, REPLACE_INVALID", T("A") + B("00"), 16, (int)REPLACE_INVALID, "A?", 0, 0,
         0, 14},
        {"three stray bytes, REPLACE_INVALID", T("A") + B("00 00 00"), 16, (int)REPLACE_INVALID,
         "A?", 0, 0, 0, 14},
        {"output full", U({0x41, 0x4E00, 0x42}), 2, 0, "A", FAIL, E2BIG, 8, 1},
        {"output full before the NUL", U({0x41, 0x42, 0}), 2, 0, "AB", FAIL, E2BIG, 4, 0},
        {"non-identical", U({0x0E01, 0x41}), 16, 0, "?A", 4, 0, 0, 14},
        {"non-identical, its bits dropped", U({0x0E01, 0x41}), 16,
         (int)(NON_ID_DISCARD | NON_ID_REPLACE_HEX | NON_ID_TRANSLITERATE), "?A", 4, 0, 0, 14},
        {"escape, restore bit dropped", T("IL--41"), 16, (int)ILLEGAL_RESTORE_HEX, "IL--41", 0, 0,
         0, 10},
        {"empty input", "", 16, 0, "", 0, 0, 0, 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        oneshot_result r = oneshot(c.in, c.room, c.flags);
        EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(c.out));
        EXPECT_EQ(r.ret, c.ret);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.in_left, c.in_left);
        EXPECT_EQ(r.out_left, c.out_left);
        EXPECT_EQ(icv_test_translit_refs(), 0) << "private descriptor left open";
    }
}

// A null input array is a flush: nothing converted, lengths and errno kept.
TEST_F(OneShot, NullInput)
{
    char out[8];
    size_t il = 8, ol = sizeof out;
    errno = ERRNO_BEFORE;
    EXPECT_EQ(icv_test_module()->iconvstr(nullptr, &il, out, &ol, 0), 0u);
    EXPECT_EQ(errno, ERRNO_BEFORE);
    EXPECT_EQ(il, 8u);
    EXPECT_EQ(ol, sizeof out);
    EXPECT_EQ(icv_test_translit_refs(), 0);
}

// Each allocation of the open failing in turn: -1, ENOMEM, lengths untouched.
TEST_F(OneShot, OpenFailure)
{
    if (!icv_test_allocs_interposed())
        GTEST_SKIP() << "allocations are not interposed in this build";
    const std::string in = T("AB");
    char out[8];
    bool failed_once = false;
    for (long n = 0; n < 8; n++) {
        SCOPED_TRACE(n);
        size_t il = in.size(), ol = sizeof out;
        icv_test_fail_alloc_at(n);
        size_t r = icv_test_module()->iconvstr(in.data(), &il, out, &ol, 0);
        int err = errno;
        long calls = icv_test_alloc_calls();
        icv_test_fail_alloc_at(-1);
        if (calls <= n) {
            // No allocation left to fail: the conversion went through.
            EXPECT_EQ(r, 0u);
            EXPECT_EQ(std::string(out, 2), "AB");
            break;
        }
        failed_once = true;
        EXPECT_EQ(r, FAIL);
        EXPECT_EQ(err, ENOMEM);
        EXPECT_EQ(il, in.size());
        EXPECT_EQ(ol, sizeof out);
        EXPECT_EQ(icv_test_translit_refs(), 0);
    }
    EXPECT_TRUE(failed_once);
}

} // namespace
} // namespace behaviour
