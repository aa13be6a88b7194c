// The two encodings through the slots of their descriptors, as the engine
// calls them, on state records set up here: the UCS-4 reader and writer and
// its byte-order word, the hex digit rule, the BIG5-HKSCS2004 mapping,
// writer and reader, and the assertions that guard their preconditions.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "generic_iconv/generic_iconv.h"
#include "icv_test_interpose.h"
#include "icv_test_support.h"

namespace {

using icvtest::bytes;
using icvtest::hex;

// Prefilled into result variables, so finding it afterwards shows that a call stored nothing. The
// UCS-4 reader refuses values from 0x80000000 up and the BIG5 reader makes codes of at most two
// bytes, so neither can produce it.
const unsigned UNSET = 0xA5A5A5A5u; // an internal code no reader stores

const encoding_desc &ucs4()
{
    // The symbol lookup gives a bare address. The cast holds as long as the module defines this
    // name as an encoding_desc object, laid out as in the header included here.
    return *(const encoding_desc *)icv_test_module_symbol("ucs4be_desc");
}

const encoding_desc &big5()
{
    return *(const encoding_desc *)icv_test_module_symbol("big5hk_desc");
}

// The C library's assertion report for an expression, as a death-test
// pattern.
std::string assertion(const std::string &expr)
{
    // EXPECT_DEATH takes a regular expression, so the operators in a C expression have to be
    // escaped to match literally: "(len == 1 && *mb < MSB)" becomes "\(len == 1 && \*mb < MSB\)".
    // Unescaped, the parentheses would group and the star would repeat the blank before it.
    std::string re;
    for (char c : expr) {
        if (strchr("\\^$.|?*+()[]{}", c))
            re += '\\';
        re += c;
    }
    return "Assertion `" + re + "' failed";
}

// A state record with UCS-4 as source and target, its byte-order words made
// by the descriptor's own init_udata.
struct ucs4_record {
    // Zeroing matters twice: init_udata allocates when it finds a null pointer, and the tests
    // expect _errno to be 0 after a successful call.
    generic_iconv_state st{};
    ucs4_record()
    {
        st.from_enc = &ucs4();
        st.to_enc = &ucs4();
        EXPECT_EQ(ucs4().init_udata(&st.from_enc_udata), 1);
        EXPECT_EQ(ucs4().init_udata(&st.to_enc_udata), 1);
    }
    ~ucs4_record()
    {
        // The two words are separate heap blocks that init_udata made for this record, so the
        // record releases both.
        free(st.from_enc_udata);
        free(st.to_enc_udata);
    }
    // Returns a reference into the live block, so a test can set the word before a call and read
    // what the call left there.
    unsigned &in_word() { return *(unsigned *)st.from_enc_udata; }
    unsigned &out_word() { return *(unsigned *)st.to_enc_udata; }
};

// --- UCS-4 -----------------------------------------------------------------

struct ucs4_read_case {
    const char *in;
    // Bytes taken from the input. A refused value still reports its full length of 4 along with
    // EILSEQ, while an incomplete one reports 0 with EINVAL.
    size_t ret;
    int err;
    unsigned inc; // stored internal code, UNSET when none
};

TEST(Ucs4Reader, ClassifiesEachValue)
{
    // The cases sit on both sides of each limit. Surrogates D800 to DFFF, FFFE and FFFF are
    // refused, yet 1FFFE passes, and so does 110000, because the upper limit is 7FFFFFFF and not
    // the end of Unicode. FEFF is consumed as a mark that yields no character.
    const ucs4_read_case cases[] = {
        {"00 00 00 41", 4, 0, 0x41},        {"00 00 00 00", 4, 0, 0},
        {"00 00 4E 00 41", 4, 0, 0x4E00}, // only four bytes are read
        {"00 00 D7 FF", 4, 0, 0xD7FF},      {"00 00 E0 00", 4, 0, 0xE000},
        {"00 00 FD D0", 4, 0, 0xFDD0},      {"00 00 FF FD", 4, 0, 0xFFFD},
        {"00 01 FF FE", 4, 0, 0x1FFFE},     {"00 10 FF FF", 4, 0, 0x10FFFF},
        {"00 11 00 00", 4, 0, 0x110000},    {"7F FF FF FF", 4, 0, 0x7FFFFFFF},
        {"00 00 FE FF", 4, 0, NO_CHAR_INC}, {"00 00 FF FE", 4, EILSEQ, UNSET},
        {"00 00 FF FF", 4, EILSEQ, UNSET},  {"00 00 D8 00", 4, EILSEQ, UNSET},
        {"00 00 DB FF", 4, EILSEQ, UNSET},  {"00 00 DC 00", 4, EILSEQ, UNSET},
        {"00 00 DF FF", 4, EILSEQ, UNSET},  {"80 00 00 00", 4, EILSEQ, UNSET},
        {"FF FF FF FF", 4, EILSEQ, UNSET},  {"FF FE 00 00", 4, EILSEQ, UNSET},
        {"00", 0, EINVAL, UNSET},           {"00 00", 0, EINVAL, UNSET},
        {"00 00 41", 0, EINVAL, UNSET},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        // A new record for each case, because a call may settle the byte-order word and leave an
        // error in _errno, and either would carry over into the next case.
        ucs4_record r;
        const std::string in = bytes(c.in);
        unsigned inc = UNSET;
        EXPECT_EQ(ucs4().read_char(&r.st, (const unsigned char *)in.data(), in.size(), &inc),
                  c.ret);
        EXPECT_EQ(r.st._errno, c.err);
        EXPECT_EQ(inc, c.inc);
    }
}

TEST(Ucs4Reader, SettlesTheByteOrderWordBigEndian)
{
    ucs4_record r;
    // Bits above the low twelve belong to nobody: kept as they are.
    r.in_word() = 0xABCDE000u;
    const std::string in = bytes("00 00 FE FF 00 00 00 41");
    unsigned inc = UNSET;
    // A leading mark does not select the byte order either.
    EXPECT_EQ(ucs4().read_char(&r.st, (const unsigned char *)in.data(), in.size(), &inc), 4u);
    // The high bits 0xABCDE000 survive and the low twelve become 0x101, the settled big-endian
    // state that the writer also ends in.
    EXPECT_EQ(r.in_word(), 0xABCDE101u);
    EXPECT_EQ(ucs4().read_char(&r.st, (const unsigned char *)in.data() + 4, 4, &inc), 4u);
    EXPECT_EQ(inc, 0x41u);

    // EINVAL leaves an unsettled word unsettled.
    ucs4_record r2;
    EXPECT_EQ(ucs4().read_char(&r2.st, (const unsigned char *)in.data(), 3, &inc), 0u);
    EXPECT_EQ(r2.in_word() & 0xFFFu, 0u);
}

// The reader honours a little-endian word, although nothing in this module
// sets one.
TEST(Ucs4Reader, ReadsLittleEndianWhenTheWordSaysSo)
{
    ucs4_record r;
    // The low bits work as flags, as the writer's cases show: 0x001 means the order is settled,
    // 0x010 selects little-endian, and 0x100 means no mark is due. So 0x111 is settled,
    // little-endian and without a pending mark.
    r.in_word() = 0x111u;
    // The second value is the surrogate 0xD800 in little-endian order. Read big-endian it would be
    // 0x00D80000, which the reader accepts, so the EILSEQ below also proves the byte order.
    const std::string in = bytes("41 00 00 00 00 D8 00 00");
    unsigned inc = UNSET;
    EXPECT_EQ(ucs4().read_char(&r.st, (const unsigned char *)in.data(), 8, &inc), 4u);
    EXPECT_EQ(inc, 0x41u);
    EXPECT_EQ(ucs4().read_char(&r.st, (const unsigned char *)in.data() + 4, 4, &inc), 4u);
    EXPECT_EQ(r.st._errno, EILSEQ);
}

TEST(Ucs4InitUdata, CreatesOnceAndResetsTheLowBits)
{
    // A null pointer asks init_udata to allocate. A pointer that is already set makes the same
    // call a reset, which clears the low twelve bits and keeps the rest: 0x12345FFF becomes
    // 0x12345000.
    void *udata = NULL;
    ASSERT_EQ(ucs4().init_udata(&udata), 1);
    ASSERT_NE(udata, nullptr);
    EXPECT_EQ(*(unsigned *)udata & 0xFFFu, 0u);
    *(unsigned *)udata = 0x12345FFFu;
    void *const first = udata;
    EXPECT_EQ(ucs4().init_udata(&udata), 1);
    EXPECT_EQ(udata, first) << "a reset does not reallocate";
    EXPECT_EQ(*(unsigned *)udata, 0x12345000u);
    free(udata);
}

TEST(Ucs4InitUdata, AllocationFailure)
{
    if (!icv_test_allocs_interposed())
        GTEST_SKIP() << "allocations are not interposed in this build";
    void *udata = NULL;
    // Cleared first, so that the ENOMEM checked below must come from the failed call. The pointer
    // has to stay null as well, which leaves the caller nothing to free.
    errno = 0;
    icv_test_fail_alloc_at(0);
    EXPECT_EQ(ucs4().init_udata(&udata), -1);
    icv_test_fail_alloc_at(-1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(udata, nullptr);
}

struct ucs4_write_case {
    unsigned word; // target byte-order word before
    unsigned inc;
    size_t room;
    int ret;
    const char *out;
    unsigned word_after; // low twelve bits
};

TEST(Ucs4Writer, WritesInTheWordsOrderWithTheMarkWhenDue)
{
    // A failed write treats the word in two ways. An unsettled word is settled to 0x101 even when
    // three bytes of room are too few. With a mark due, seven bytes of room leave 0x001 unchanged,
    // so a retry still writes the mark together with the character.
    const ucs4_write_case cases[] = {
        // Unsettled: settled big-endian with no mark due, four bytes.
        {0x000, 0x4E00, 4, 4, "00 00 4E 00", 0x101},
        {0x000, 0x4E00, 3, 0, "", 0x101},
        {0x101, 0xFFFFFFFF, 4, 4, "FF FF FF FF", 0x101}, // the value is not checked
        {0x101, 0x41, 3, 0, "", 0x101},
        // Settled with a mark due: the mark first, eight bytes at once.
        {0x001, 0x41, 8, 8, "00 00 FE FF 00 00 00 41", 0x101},
        {0x001, 0x41, 7, 0, "", 0x001},
        {0x011, 0x41, 8, 8, "FF FE 00 00 41 00 00 00", 0x111},
        {0x111, 0x12345678, 4, 4, "78 56 34 12", 0x111},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << c.word << " inc 0x" << c.inc
                                        << " room " << std::dec << c.room);
        ucs4_record r;
        r.out_word() = c.word;
        // Filled with 0xEE so that a stray write shows in the byte just after the expected output.
        // The longest output is 8 bytes, so that index stays inside the 16. For a failed call the
        // byte checked is out[0].
        unsigned char out[16];
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(ucs4().output_char(&r.st, c.inc, out, c.room), c.ret);
        EXPECT_EQ(r.st._errno, c.ret == 0 ? E2BIG : 0);
        const std::string want = bytes(c.out);
        EXPECT_EQ(hex(std::string((char *)out, want.size())), hex(want));
        EXPECT_EQ(out[want.size()], 0xEE) << "nothing written beyond";
        EXPECT_EQ(r.out_word() & 0xFFFu, c.word_after);
    }
}

TEST(Ucs4Mapping, IdentityBothWays)
{
    unsigned ucs[4] = {UNSET, UNSET, UNSET, UNSET};
    size_t len = 0;
    EXPECT_EQ(ucs4().inc_to_ucs4(ucs, &len, NO_CHAR_INC), -1);
    EXPECT_EQ(ucs[0], UNSET);
    // The values run past Unicode up to the reader's limit, since the mapping is a plain copy.
    // Both return values and len count bytes, so one code point is 4.
    for (unsigned v : {0u, 0x41u, 0x4E00u, 0x10FFFFu, 0x7FFFFFFFu}) {
        EXPECT_EQ(ucs4().inc_to_ucs4(ucs, &len, v), 4);
        EXPECT_EQ(len, 4u);
        EXPECT_EQ(ucs[0], v);
        unsigned inc = UNSET;
        EXPECT_EQ(ucs4().ucs4_to_inc(&inc, &v, sizeof v), 4);
        EXPECT_EQ(inc, v);
    }
}

// --- hex digits ------------------------------------------------------------

TEST(AsciiHexToInt, DigitsOfBothEncodings)
{
    // Besides the neighbours of each digit range, some codes would pass if cut to their low byte:
    // 0x130 and 0x80000030 both end in 0x30, the digit 0. The whole code must be compared, and
    // fullwidth digits and letters such as 0xFF10 do not count.
    const struct {
        unsigned inc;
        int value;
    } cases[] = {
        {0x30, 0},   {0x39, 9},   {0x41, 10},        {0x46, 15},        {0x61, 10},   {0x66, 15},
        {0x35, 5},   {0x43, 12},  {0x63, 12},        {0x2F, -1},        {0x3A, -1},   {0x40, -1},
        {0x47, -1},  {0x60, -1},  {0x67, -1},        {0x00, -1},        {0xFF10, -1}, {0xFF21, -1},
        {0x130, -1}, {0x141, -1}, {0x80000030u, -1}, {0xFFFFFFFFu, -1},
    };
    for (const encoding_desc *d : {&ucs4(), &big5()})
        for (const auto &c : cases)
            EXPECT_EQ(d->ascii_hex_to_int(c.inc), c.value)
                << (d == &ucs4() ? "ucs4 " : "big5 ") << std::hex << "0x" << c.inc;
}

// --- the descriptors' data ---------------------------------------------------

TEST(Descriptors, ReplacementDataAndOptionalSlots)
{
    for (const encoding_desc *d : {&ucs4(), &big5()}) {
        SCOPED_TRACE(d == &ucs4() ? "ucs4be_desc" : "big5hk_desc");
        // The lengths are in bytes: 4 is one unsigned and 16 is four. They are asserted, not just
        // expected, because the loop below indexes the prefixes up to element 3.
        ASSERT_EQ(d->non_id_chars_len, 4u);
        EXPECT_EQ(d->non_id_chars[0], (unsigned)'?');
        ASSERT_EQ(d->non_id_prefix_len, 16u);
        ASSERT_EQ(d->illegal_prefix_len, 16u);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(d->non_id_prefix[i], (unsigned)"NI--"[i]);
            EXPECT_EQ(d->illegal_prefix[i], (unsigned)"IL--"[i]);
        }
        EXPECT_EQ(d->save_state, nullptr);
        EXPECT_EQ(d->restore_state, nullptr);
        EXPECT_EQ(d->read_wchar, nullptr);
        EXPECT_EQ(d->output_wchar, nullptr);
        EXPECT_EQ(d->output_reset, nullptr);
        EXPECT_NE(d->read_char, nullptr);
        EXPECT_NE(d->output_char, nullptr);
        EXPECT_NE(d->inc_to_ucs4, nullptr);
        EXPECT_NE(d->ucs4_to_inc, nullptr);
    }
    EXPECT_NE(ucs4().init_udata, nullptr);
    EXPECT_EQ(big5().init_udata, nullptr) << "BIG5-HKSCS2004 has no private data";

    auto *rev = (const big5hk_ucs4_entry *)icv_test_module_symbol("big5hk_unicode_tab");
    ASSERT_NE(rev, nullptr);
    EXPECT_EQ(rev[0].big5, 0u);
    EXPECT_EQ(rev[0].ucs4, 0u);
}

// --- BIG5-HKSCS2004 ----------------------------------------------------------

TEST(Big5Mapping, CodePointToInternalCode)
{
    // Codes up to 0x7F map to themselves and anything higher needs a table entry, so 0x80 already
    // fails. 0x2F9D4 and 0x2F9D5 lie on either side of a table edge, and the huge values must be
    // turned away without a lookup result. A miss returns 0 and leaves the output untouched.
    const struct {
        unsigned cp;
        int ret;
        unsigned inc;
    } cases[] = {
        {0x00, 4, 0x00},      {0x41, 4, 0x41},        {0x7F, 4, 0x7F},        {0x80, 0, UNSET},
        {0xA1, 0, UNSET},     {0xA2, 4, 0xA246},      {0x4E00, 4, 0xA440},    {0xF303, 4, 0x8840},
        {0xE000, 0, UNSET},   {0x2F9D4, 4, 0x8FF0},   {0x2F9D5, 0, UNSET},    {0x30000, 0, UNSET},
        {0x10FFFF, 0, UNSET}, {0x7FFFFFFF, 0, UNSET}, {0xFFFFFFFF, 0, UNSET},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.cp);
        unsigned inc = UNSET;
        EXPECT_EQ(big5().ucs4_to_inc(&inc, &c.cp, 4), c.ret);
        EXPECT_EQ(inc, c.inc);
    }
    // Exactly one code point, whatever the length says.
    const unsigned two[2] = {0x4E00, 0x41};
    unsigned incs[2] = {UNSET, UNSET};
    EXPECT_EQ(big5().ucs4_to_inc(incs, two, sizeof two), 4);
    EXPECT_EQ(incs[0], 0xA440u);
    EXPECT_EQ(incs[1], UNSET);
}

TEST(Big5Writer, WritesTheCodesBytesOrNothing)
{
    // The length follows from the highest non-zero byte, with zero bytes below it kept: 0x0100
    // takes two bytes and 0x010000 three. The writer does not ask whether a code is valid BIG5, so
    // 0x80 goes out as it is. When room is short, no part of the code is written.
    const struct {
        unsigned inc;
        size_t room;
        const char *out; // empty with ret 0: E2BIG
        int ret;
    } cases[] = {
        {0x00, 1, "00", 1},
        {0x41, 1, "41", 1},
        {0x41, 0, "", 0},
        {0x80, 1, "80", 1},
        {0xA440, 2, "A4 40", 2},
        {0xA440, 1, "", 0},
        {0xA440, 0, "", 0},
        {0x0100, 2, "01 00", 2},
        {0x8FF0, 5, "8F F0", 2},
        {0x123456, 3, "12 34 56", 3},
        {0x123456, 2, "", 0},
        {0x010000, 3, "01 00 00", 3},
        {0xFFFF0001, 4, "FF FF 00 01", 4},
        {0x01000000, 4, "01 00 00 00", 4},
        {0x12345678, 3, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "inc 0x" << c.inc << " room " << std::dec << c.room);
        // BIG5 has no private data, so a zeroed record without descriptors is enough here. It is
        // made anew for each case because E2BIG stays in _errno.
        generic_iconv_state st{};
        unsigned char out[8];
        memset(out, 0xEE, sizeof out);
        EXPECT_EQ(big5().output_char(&st, c.inc, out, c.room), c.ret);
        EXPECT_EQ(st._errno, c.ret == 0 ? E2BIG : 0);
        const std::string want = bytes(c.out);
        EXPECT_EQ(hex(std::string((char *)out, want.size())), hex(want));
        EXPECT_EQ(out[want.size()], 0xEE) << "nothing written beyond";
    }
}

TEST(Big5Reader, ChecksByteRangesOnly)
{
    // A lead byte is 81 to FE and a trail byte 40 to 7E or A1 to FE. A bad lead is refused alone,
    // so "80 40" takes 1 byte, while a bad trail takes both. A lone lead is incomplete and takes
    // none.
    const struct {
        const char *in;
        size_t ret;
        int err;
        unsigned inc;
    } cases[] = {
        {"00", 1, 0, 0x00},          {"41 A4", 1, 0, 0x41},       {"7F", 1, 0, 0x7F},
        {"80", 1, EILSEQ, UNSET},    {"80 40", 1, EILSEQ, UNSET}, {"FF", 1, EILSEQ, UNSET},
        {"A4 40", 2, 0, 0xA440},     {"81 40", 2, 0, 0x8140},     {"FE FE", 2, 0, 0xFEFE},
        {"81 7E", 2, 0, 0x817E},     {"81 A1", 2, 0, 0x81A1},     {"A4 40 41", 2, 0, 0xA440},
        {"A4", 0, EINVAL, UNSET},    {"FE", 0, EINVAL, UNSET},    {"A4 30", 2, EILSEQ, UNSET},
        {"81 3F", 2, EILSEQ, UNSET}, {"81 7F", 2, EILSEQ, UNSET}, {"81 80", 2, EILSEQ, UNSET},
        {"81 A0", 2, EILSEQ, UNSET}, {"81 FF", 2, EILSEQ, UNSET}, {"81 00", 2, EILSEQ, UNSET},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        generic_iconv_state st{};
        const std::string in = bytes(c.in);
        unsigned inc = UNSET;
        EXPECT_EQ(big5().read_char(&st, (const unsigned char *)in.data(), in.size(), &inc), c.ret);
        EXPECT_EQ(st._errno, c.err);
        EXPECT_EQ(inc, c.inc);
    }
}

TEST(Big5ToUcs4, SingleBytesAndTheReverseTable)
{
    // 0xA440 is a code the forward mapping produces for U+4E00, yet it returns 0 here: the two
    // directions use separate tables. A missing entry is an ordinary result, unlike the code
    // lengths that trip the assertion tested further down.
    const struct {
        unsigned inc;
        int ret;
        unsigned cp;
    } cases[] = {
        {0x00, 4, 0x00},
        {0x41, 4, 0x41},
        {0x7F, 4, 0x7F},
        // The reverse table of this module holds one zero entry only.
        {0xA440, 0, UNSET},
        {0x8140, 0, UNSET},
        {0xFEFE, 0, UNSET},
        {0x0100, 0, UNSET},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "inc 0x" << c.inc);
        unsigned ucs[2] = {UNSET, UNSET};
        // Starts at 0 so that a miss can be seen to leave it alone; a hit sets it to 4.
        size_t len = 0;
        EXPECT_EQ(big5().inc_to_ucs4(ucs, &len, c.inc), c.ret);
        EXPECT_EQ(ucs[0], c.cp);
        EXPECT_EQ(len, c.ret > 0 ? 4u : 0u);
    }
}

// --- asserted preconditions --------------------------------------------------

using EncodingsDeathTest = ::testing::Test;

TEST_F(EncodingsDeathTest, Big5ReaderPreconditions)
{
    // Must match the text of the assertion in the reader character for character, since the report
    // quotes the source. Each block below breaks one operand and keeps the others true, because
    // the message cannot tell which operand failed.
    const std::string expr = "st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0";
    const unsigned char in[2] = {0xA4, 0x40};
    unsigned inc;
    EXPECT_DEATH(
        {
            generic_iconv_state st{};
            st._errno = EILSEQ; // an error still pending
            big5().read_char(&st, in, 2, &inc);
        },
        assertion(expr));
    EXPECT_DEATH(
        {
            generic_iconv_state st{};
            big5().read_char(&st, in, 0, &inc);
        },
        assertion(expr));
    EXPECT_DEATH(
        {
            generic_iconv_state st{};
            big5().read_char(&st, NULL, 2, &inc);
        },
        assertion(expr));
}

TEST_F(EncodingsDeathTest, Big5ToUcs4RefusesCodesTheReaderNeverMakes)
{
    // The length here is the number of bytes in the code. 0x80 and 0xFF have one byte but are not
    // below MSB, and the other two have three and four. A two-byte code passes whatever its value,
    // as 0x0100 does in the test above.
    const std::string expr = "mb && (len == 1 && *mb < MSB) || len == 2";
    for (unsigned inc : {0x80u, 0xFFu, 0x123456u, 0x12345678u}) {
        SCOPED_TRACE(testing::Message() << std::hex << "inc 0x" << inc);
        EXPECT_DEATH(
            {
                unsigned ucs[2];
                size_t len;
                big5().inc_to_ucs4(ucs, &len, inc);
            },
            assertion(expr));
    }
}

TEST_F(EncodingsDeathTest, Ucs4Preconditions)
{
    const unsigned char in[4] = {0, 0, 0, 0x41};
    EXPECT_DEATH(
        {
            ucs4_record r;
            unsigned inc;
            ucs4().read_char(&r.st, in, 0, &inc);
        },
        assertion("st != NULL && inbuf != NULL && inbytesleft != 0"));
    // Eight bytes where exactly four are required. The BIG5 mapping accepts the same length and
    // converts just the first code point, so the two descriptors differ here.
    const unsigned two[] = {0x41, 0x42};
    EXPECT_DEATH(
        {
            unsigned incs[2];
            ucs4().ucs4_to_inc(incs, two, sizeof two);
        },
        assertion("ucs4_len == sizeof(unsigned)"));
}

} // namespace
