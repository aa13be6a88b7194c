// Control requests: each request on a fresh flag word and on one with every
// bit set, request numbers outside the range, and the asserted precondition.
#include <errno.h>
#include <limits.h>

#include "behaviour_util.h"

namespace behaviour {
namespace {

// Read back through an int argument this word is -1, which is why the GET_FLAGS row that starts
// from it expects -1.
constexpr unsigned ALL_BITS = 0xFFFFFFFFu;
// Planted in errno before each request: a request that succeeds must leave it there, and one that
// is refused must replace it with ENOTSUP.
constexpr int ERRNO_BEFORE = 4242;
constexpr int ARG_UNTOUCHED = 0x55;

TEST(Control, FreshDescriptorFromOpen)
{
    // With plain_open the descriptor comes from open(), which takes no flag word, so the 0 is not
    // passed on.
    descriptor d(0, /*plain_open=*/true);
    ASSERT_TRUE(d.ok());
    for (int request : {GET_FLAGS, GET_DISCARD, GET_TRANSLITERATE, GET_TRIVIAL}) {
        SCOPED_TRACE(request);
        int v = 77;
        // ctl copies its second argument into the int the module sees and then copies that int to
        // v. The 77 that counts is therefore this one, and a request that wrote nothing would
        // leave 77, not 0.
        EXPECT_EQ(d.ctl(request, 77, &v), 0);
        EXPECT_EQ(v, 0);
    }
}

TEST(Control, Requests)
{
    // The discard requests work on two bits together, 0x0900. Reading gives 1 if either is set;
    // writing any non-zero value, 5 or -1 included, sets both, and 0 clears both. So SET_DISCARD 5
    // on 0x4000 gives 0x4900, and SET_DISCARD 0 on every bit gives 0xFFFFF6FF.
    const struct {
        const char *what;
        unsigned start; // flag word before
        int request;
        int arg; // int at arg before
        int ret;
        unsigned flags; // flag word after
        // The answer for a GET request; for a SET or refused request, the value passed in,
        // unchanged.
        int arg_after;  // int at arg after
    } cases[] = {
        {"GET_FLAGS, every bit", ALL_BITS, GET_FLAGS, 0, 0, ALL_BITS, -1},
        {"GET_FLAGS, undefined bits", 0x80000005u, GET_FLAGS, 0, 0, 0x80000005u, (int)0x80000005u},
        {"GET_DISCARD, ILLEGAL_DISCARD", ILLEGAL_DISCARD, GET_DISCARD, 7, 0, ILLEGAL_DISCARD, 1},
        {"GET_DISCARD, NON_ID_DISCARD", NON_ID_DISCARD, GET_DISCARD, 7, 0, NON_ID_DISCARD, 1},
        {"GET_DISCARD, both", 0x0900, GET_DISCARD, 7, 0, 0x0900, 1},
        {"GET_DISCARD, all but the discard bits", 0xFFFFF6FFu, GET_DISCARD, 7, 0, 0xFFFFF6FFu, 0},
        {"GET_DISCARD, every bit", ALL_BITS, GET_DISCARD, 7, 0, ALL_BITS, 1},
        {"GET_TRANSLITERATE, set", NON_ID_TRANSLITERATE, GET_TRANSLITERATE, 7, 0,
         NON_ID_TRANSLITERATE, 1},
        {"GET_TRANSLITERATE, all but it", 0xFFFFBFFFu, GET_TRANSLITERATE, 7, 0, 0xFFFFBFFFu, 0},
        {"GET_TRIVIAL, every bit", ALL_BITS, GET_TRIVIAL, 7, 0, ALL_BITS, 0},
        {"SET_FLAGS 5", 0, SET_FLAGS, 5, 0, 5, 5},
        {"SET_FLAGS -1", 0, SET_FLAGS, -1, 0, ALL_BITS, -1},
        {"SET_FLAGS 0 on every bit", ALL_BITS, SET_FLAGS, 0, 0, 0, 0},
        {"SET_DISCARD 5", NON_ID_TRANSLITERATE, SET_DISCARD, 5, 0, 0x4900, 5},
        {"SET_DISCARD -1", 0, SET_DISCARD, -1, 0, 0x0900, -1},
        {"SET_DISCARD 0", ILLEGAL_DISCARD, SET_DISCARD, 0, 0, 0, 0},
        {"SET_DISCARD 0 on every bit", ALL_BITS, SET_DISCARD, 0, 0, 0xFFFFF6FFu, 0},
        {"SET_DISCARD 1 on every bit", ALL_BITS, SET_DISCARD, 1, 0, ALL_BITS, 1},
        {"SET_TRANSLITERATE 1", 0x0900, SET_TRANSLITERATE, 1, 0, 0x4900, 1},
        {"SET_TRANSLITERATE 0 on every bit", ALL_BITS, SET_TRANSLITERATE, 0, 0, 0xFFFFBFFFu, 0},
        {"SET_TRANSLITERATE 1 on every bit", ALL_BITS, SET_TRANSLITERATE, 1, 0, ALL_BITS, 1},
        {"request 0", 0x1234, 0, ARG_UNTOUCHED, -1, 0x1234, ARG_UNTOUCHED},
        {"GET_LEGACY_PUA at open, every bit", ALL_BITS, GET_LEGACY_PUA, 7, 0, ALL_BITS, 0},
        {"SET_LEGACY_PUA keeps the flags", ALL_BITS, SET_LEGACY_PUA, 1, 0, ALL_BITS, 1},
        {"request 10", 0x1234, 10, ARG_UNTOUCHED, -1, 0x1234, ARG_UNTOUCHED},
        {"request -1", ALL_BITS, -1, ARG_UNTOUCHED, -1, ALL_BITS, ARG_UNTOUCHED},
        {"request INT_MIN", 0x1234, INT_MIN, ARG_UNTOUCHED, -1, 0x1234, ARG_UNTOUCHED},
        {"request INT_MAX", 0x1234, INT_MAX, ARG_UNTOUCHED, -1, 0x1234, ARG_UNTOUCHED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        descriptor d((int)c.start);
        ASSERT_TRUE(d.ok());
        // The open must store the word unfiltered, undefined bits included, or the comparison
        // after the request would start from a different word.
        ASSERT_EQ(d.st()->flags, c.start);
        int v = c.arg;
        errno = ERRNO_BEFORE;
        int r = icv_test_module()->iconvctl(d.cd(), c.request, &v);
        // Saved at once, since the assertions below may make library calls that change errno.
        int err = errno;
        EXPECT_EQ(r, c.ret);
        EXPECT_EQ(err, c.ret == -1 ? ENOTSUP : ERRNO_BEFORE);
        EXPECT_EQ(d.st()->flags, c.flags);
        EXPECT_EQ(v, c.arg_after);
    }
}

// SET_TRANSLITERATE leaves the discard bits, as GET_DISCARD then shows.
TEST(Control, SetTransliterateKeepsDiscard)
{
    descriptor d(0x0900);
    ASSERT_EQ(d.ctl(SET_TRANSLITERATE, 1), 0);
    int v = 0;
    ASSERT_EQ(d.ctl(GET_FLAGS, 0, &v), 0);
    EXPECT_EQ(v, 0x4900);
    // The argument goes in as 0, so the 1 expected below has to come from the call.
    ASSERT_EQ(d.ctl(GET_DISCARD, 0, &v), 0);
    EXPECT_EQ(v, 1);
}

// The precondition is tested before the request number.
TEST(ControlDeathTest, NullDescriptorOrArgument)
{
    // In this style the child process runs the test binary afresh up to the death statement,
    // instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Matches the text assert() prints, with any line number and any form of the function's
    // signature. It needs a module built with assertions enabled.
    const char *const report = "module_entry_points\\.cpp:[0-9]+: .*_icv_iconvctl.*: "
                               "Assertion `cd != NULL && arg != NULL' failed";
    descriptor d(0);
    ASSERT_TRUE(d.ok());
    int v = 0;
    // Requests 0 and -1 get ENOTSUP when both pointers are good; here they must abort instead,
    // which shows the order of the two checks.
    const struct {
        bool null_cd;
        bool null_arg;
        int request;
    } cases[] = {
        {true, false, GET_FLAGS},   {true, false, SET_FLAGS}, {false, true, GET_FLAGS},
        {false, true, SET_DISCARD}, {false, true, 0},         {false, true, 8},
        {true, true, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.null_cd ? "null cd" : "cd") + ", "
                     + (c.null_arg ? "null arg" : "arg") + ", request "
                     + std::to_string(c.request));
        void *cd = c.null_cd ? nullptr : d.cd();
        void *arg = c.null_arg ? nullptr : &v;
        // The call aborts in the child only, so d stays open here for the next row.
        EXPECT_DEATH(icv_test_module()->iconvctl(cd, c.request, arg), report);
    }
}

} // namespace
} // namespace behaviour
