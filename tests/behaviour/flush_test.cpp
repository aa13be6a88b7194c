// The flush or reset call that ends a text: held hex-escape characters
// written, kept without an output buffer, kept on E2BIG; the source's
// byte-order word reset; errno and the record's counters left alone.
#include <errno.h>

#include "behaviour_util.h"

namespace behaviour {
namespace {

const size_t FAIL = (size_t)-1;
constexpr long NULL_OUT = -1;       // output pointer null
constexpr long NULL_OUT_ADDR = -2;  // output pointer address null
constexpr int ERRNO_BEFORE = 12345; // what icvtest::flush puts in errno

// A descriptor holding I L - from a first call.
struct held_ilm : descriptor {
    held_ilm() : descriptor(ILLEGAL_RESTORE_HEX)
    {
        call_result r = convert(T("IL-"), 64);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(st()->hex_pending_len, 3);
    }
};

// Successive flushes of held I L -, each with its room and outcome.
TEST(Flush, HeldCharacters)
{
    struct step {
        long room;
        size_t ret;
        std::string out;
        size_t out_left;
    };
    const struct {
        const char *what;
        std::vector<step> steps;
    } cases[] = {
        {"written, then nothing left", {{16, 0, "IL-", 13}, {16, 0, "", 16}}},
        {"exactly filling the room", {{3, 0, "IL-", 0}}},
        {"kept on E2BIG, then written", {{2, FAIL, "", 2}, {16, 0, "IL-", 13}, {16, 0, "", 16}}},
        {"no room at all", {{0, FAIL, "", 0}, {3, 0, "IL-", 0}}},
        {"kept without output pointer", {{NULL_OUT, 0, "", 0}, {16, 0, "IL-", 13}}},
        {"kept without output pointer address", {{NULL_OUT_ADDR, 0, "", 0}, {16, 0, "IL-", 13}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        held_ilm d;
        for (size_t i = 0; i < c.steps.size(); i++) {
            SCOPED_TRACE("flush " + std::to_string(i + 1));
            const step &s = c.steps[i];
            call_result f = d.flush(s.room);
            EXPECT_EQ(f.ret, s.ret);
            EXPECT_EQ(f.err, s.ret == FAIL ? E2BIG : ERRNO_BEFORE);
            EXPECT_EQ(f.out, s.out);
            if (s.room >= 0) {
                EXPECT_EQ(f.out_left, s.out_left);
            }
        }
    }
}

// A reset without an output buffer keeps a partly read escape, which the
// next call then completes.
TEST(Flush, ResetWithoutBufferKeepsEscapeGoing)
{
    for (long room : {NULL_OUT, NULL_OUT_ADDR}) {
        SCOPED_TRACE(room);
        held_ilm d;
        ASSERT_EQ(d.flush(room).ret, 0u);
        call_result r = d.convert(T("-41"), 16);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(r.out, "A");
    }
}

TEST(Flush, AfterE2bigOfAConversionCall)
{
    held_ilm d;
    call_result r = d.convert(T("X"), 2);
    ASSERT_EQ(r.ret, FAIL);
    ASSERT_EQ(r.err, E2BIG);
    call_result f = d.flush(16);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(f.out, "IL-");
}

TEST(Flush, NothingHeldWritesNothing)
{
    for (long room : {0L, 1L, 16L, NULL_OUT, NULL_OUT_ADDR}) {
        SCOPED_TRACE(room);
        descriptor d(ILLEGAL_RESTORE_HEX);
        ASSERT_EQ(d.convert(T("AB"), 16).out, "AB");
        call_result f = d.flush(room);
        EXPECT_EQ(f.ret, 0u);
        EXPECT_EQ(f.err, ERRNO_BEFORE);
        EXPECT_EQ(f.out, "");
        if (room >= 0) {
            EXPECT_EQ(f.out_left, (size_t)room);
        }
    }
}

// The flush returns 0, not the count, and leaves the count and the flags as
// the conversion call left them; after an error it leaves _errno at 0.
TEST(Flush, LeavesCountersAndClearsError)
{
    descriptor d(ILLEGAL_RESTORE_HEX);
    call_result r = d.convert(U({0x0E01}), 16);
    ASSERT_EQ(r.ret, 4u);
    call_result f = d.flush(16);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(d.st()->non_identical_count, 4u);
    EXPECT_EQ(d.st()->flags, ILLEGAL_RESTORE_HEX);

    r = d.convert(U({0xD800}), 16);
    ASSERT_EQ(r.ret, FAIL);
    ASSERT_EQ(d.st()->_errno, EILSEQ);
    f = d.flush(16);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(d.st()->_errno, 0);
    EXPECT_EQ(f.err, ERRNO_BEFORE);
}

// Every successful flush clears the low twelve bits of the source's
// byte-order word and keeps the others.
TEST(Flush, ResetsByteOrderWord)
{
    const unsigned OTHER_BITS = 0xA5C3F000u;
    for (long room : {16L, 0L, NULL_OUT, NULL_OUT_ADDR}) {
        SCOPED_TRACE(room);
        descriptor d(0);
        ASSERT_EQ(d.convert(T("A"), 16).out, "A");
        unsigned *word = (unsigned *)d.st()->from_enc_udata;
        ASSERT_NE(word, nullptr);
        // The read settled the byte order.
        ASSERT_NE(*word & 0xFFFu, 0u);
        *word |= OTHER_BITS;
        ASSERT_EQ(d.flush(room).ret, 0u);
        EXPECT_EQ(*word, OTHER_BITS);
        // The next text reads as before.
        EXPECT_EQ(d.convert(T("B"), 16).out, "B");
    }
}

TEST(Flush, NullDescriptor)
{
    char buf[4];
    char *op = buf;
    size_t ol = sizeof buf;
    errno = 0;
    EXPECT_EQ(icv_test_module()->iconv(nullptr, nullptr, nullptr, &op, &ol), FAIL);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(op, buf);
    EXPECT_EQ(ol, sizeof buf);
}

} // namespace
} // namespace behaviour
