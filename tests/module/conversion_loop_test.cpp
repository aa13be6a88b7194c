// The conversion loop through the built module's _icv_iconv: what one call
// writes, consumes and returns, where it stops (E2BIG on a character
// boundary, EINVAL for a short tail, EILSEQ for refused values), the
// byte-order mark, NUL, the non-identical count, and errno at the start of a
// call.
#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_support.h"

namespace {

using icvtest::bytes;
using icvtest::call_result;
using icvtest::convert;
using icvtest::hex;
using icvtest::ucs4be;

const size_t FAIL = (size_t)-1;

const icv_module &mod() { return *icv_test_module(); }

struct loop_case {
    const char *label;
    unsigned flags;
    std::string in;
    size_t room;
    const char *out; // hex pairs
    size_t ret;
    int err;         // errno after the call (0 on success)
    size_t consumed; // input bytes consumed
};

std::ostream &operator<<(std::ostream &os, const loop_case &c) { return os << c.label; }

// Every call leaves the caller's pointers and counts consistent: moved by
// what it consumed and wrote, no more.
void expect_consistent(const call_result &r, const std::string &in, size_t room)
{
    EXPECT_EQ(r.in_consumed + r.in_left, in.size());
    EXPECT_EQ(r.out.size() + r.out_left, room);
}

call_result run_case(unsigned flags, const std::string &in, size_t room)
{
    void *cd = mod().open_attr((int)flags, NULL);
    EXPECT_NE(cd, (void *)-1);
    call_result r = convert(cd, in, room);
    mod().close(cd);
    expect_consistent(r, in, room);
    return r;
}

class OneCall : public ::testing::TestWithParam<loop_case> {};

TEST_P(OneCall, WritesConsumesAndReturns)
{
    const loop_case &c = GetParam();
    SCOPED_TRACE(hex(c.in));
    // convert() sets errno to a stray value first: a successful call must
    // clear it.
    call_result r = run_case(c.flags, c.in, c.room);
    EXPECT_EQ(hex(r.out), hex(bytes(c.out)));
    EXPECT_EQ(r.ret, c.ret);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.in_consumed, c.consumed);
}

const std::string A = ucs4be({'A'});
const std::string B = ucs4be({'B'});

const loop_case CASES[] = {
    // Mapped characters.
    {"ascii", 0, ucs4be({'A', 'z', 0x7F}), 8, "41 7A 7F", 0, 0, 12},
    {"nul_is_written_as_nul", 0, ucs4be({'A', 0, 'B'}), 8, "41 00 42", 0, 0, 12},
    {"ignore_null_outside_one_shot_changes_nothing", IGNORE_NULL, ucs4be({0}), 8, "00", 0, 0, 4},
    {"double_byte", 0, ucs4be({0xA2, 0x4E00, 0x2F9D4}), 8, "A2 46 A4 40 8F F0", 0, 0, 12},
    {"private_use_entry", 0, ucs4be({0xF303}), 8, "88 40", 0, 0, 4},
    // Byte-order mark: consumed anywhere, nothing written, not counted.
    {"bom_alone", 0, ucs4be({0xFEFF}), 8, "", 0, 0, 4},
    {"bom_start_middle_end", 0, ucs4be({0xFEFF, 'A', 0xFEFF, 0xFEFF, 'B', 0xFEFF}), 8, "41 42", 0,
     0, 24},
    {"bom_with_no_output_left_is_not_consumed", 0, ucs4be({'A', 0xFEFF}), 1, "41", FAIL, E2BIG, 4},
    // Non-identical characters: "?" and 4 per character.
    {"thai", 0, ucs4be({0x0E01}), 8, "3F", 4, 0, 4},
    {"two_non_identical", 0, ucs4be({0x0E01, 'A', 0x0E02}), 8, "3F 41 3F", 8, 0, 12},
    {"below_table_start", 0, ucs4be({0x80, 0xA1}), 8, "3F 3F", 8, 0, 8},
    {"private_use_without_entry", 0, ucs4be({0xE000}), 8, "3F", 4, 0, 4},
    {"above_last_entry", 0, ucs4be({0x2F9D5, 0x30000}), 8, "3F 3F", 8, 0, 8},
    {"noncharacters_that_are_read", 0, ucs4be({0xFDD0, 0x1FFFE, 0x10FFFF}), 8, "3F 3F 3F", 12, 0,
     12},
    {"beyond_unicode", 0, ucs4be({0x110000, 0x7FFFFFFF}), 8, "3F 3F", 8, 0, 8},
    // Refused values: EILSEQ at the value, what came before is kept.
    {"fffe", 0, ucs4be({0xFFFE}), 8, "", FAIL, EILSEQ, 0},
    {"ffff", 0, ucs4be({0xFFFF}), 8, "", FAIL, EILSEQ, 0},
    {"first_surrogate", 0, ucs4be({0xD800}), 8, "", FAIL, EILSEQ, 0},
    {"high_surrogate_end", 0, ucs4be({0xDBFF}), 8, "", FAIL, EILSEQ, 0},
    {"low_surrogate_start", 0, ucs4be({0xDC00}), 8, "", FAIL, EILSEQ, 0},
    {"last_surrogate", 0, ucs4be({0xDFFF}), 8, "", FAIL, EILSEQ, 0},
    {"top_bit", 0, ucs4be({0x80000000}), 8, "", FAIL, EILSEQ, 0},
    {"all_ones", 0, ucs4be({0xFFFFFFFF}), 8, "", FAIL, EILSEQ, 0},
    {"little_endian_bom_is_not_read_little_endian", 0, bytes("FF FE 00 00 41 00 00 00"), 8, "",
     FAIL, EILSEQ, 0},
    {"refused_after_output", 0, ucs4be({'A', 0x0E01, 0xD800, 'B'}), 8, "41 3F", FAIL, EILSEQ, 8},
    {"just_outside_refused_ranges", 0, ucs4be({0xD7FF, 0xE000, 0xFFFD, 0x10000}), 8, "3F 3F 3F 3F",
     16, 0, 16},
    // Illegal-input flags deal with the refused value and add nothing.
    {"surrogate_discarded", ILLEGAL_DISCARD, ucs4be({'A', 0xD800, 'B'}), 8, "41 42", 0, 0, 12},
    {"surrogate_replaced", REPLACE_INVALID, ucs4be({0xD800}), 8, "3F", 0, 0, 4},
    {"surrogate_hex", ILLEGAL_REPLACE_HEX, ucs4be({0xD800}), 32,
     "49 4C 2D 2D 30 30 49 4C 2D 2D 30 30 49 4C 2D 2D 44 38 49 4C 2D 2D 30 30", 0, 0, 4},
    // Short tails: EINVAL, nothing of the tail consumed, flags or not.
    {"tail_1", 0, std::string(1, '\0'), 8, "", FAIL, EINVAL, 0},
    {"tail_2", 0, std::string(2, '\0'), 8, "", FAIL, EINVAL, 0},
    {"tail_3", 0, bytes("00 00 4E"), 8, "", FAIL, EINVAL, 0},
    {"tail_after_character", 0, A + bytes("00 00"), 8, "41", FAIL, EINVAL, 4},
    {"tail_not_illegal_outside_one_shot", REPLACE_INVALID | ILLEGAL_DISCARD, A + bytes("00 00 00"),
     8, "41", FAIL, EINVAL, 4},
    // Output room: E2BIG on a character boundary, never half a character.
    {"no_room_at_all", 0, A, 0, "", FAIL, E2BIG, 0},
    {"double_byte_with_one_byte_left", 0, ucs4be({0x4E00}), 1, "", FAIL, E2BIG, 0},
    {"stops_before_double_byte", 0, ucs4be({'A', 0x4E00, 'B'}), 2, "41", FAIL, E2BIG, 4},
    {"stops_after_double_byte", 0, ucs4be({'A', 0x4E00, 'B'}), 3, "41 A4 40", FAIL, E2BIG, 8},
    {"output_full_with_input_left", 0, ucs4be({'A', 'B', 'C'}), 2, "41 42", FAIL, E2BIG, 8},
    {"hex_replacement_is_one_unit", ILLEGAL_REPLACE_HEX, ucs4be({'A', 0xD800}), 24, "41", FAIL,
     E2BIG, 4},
    {"exact_fit", 0, ucs4be({'A', 0x4E00}), 3, "41 A4 40", 0, 0, 8},
    // Nothing to convert.
    {"empty_input", 0, "", 8, "", 0, 0, 0},
    {"empty_input_and_no_room", 0, "", 0, "", 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Loop, OneCall, ::testing::ValuesIn(CASES),
                         [](const auto &test) { return std::string(test.param.label); });

// A caller that fixes the cause of a failure continues at the character
// where it happened, and every call counts its own non-identical bytes.
TEST(ConversionLoop, CallsResumeAtTheFailureAndCountAfresh)
{
    void *cd = mod().open(NULL);
    ASSERT_NE(cd, (void *)-1);
    const std::string in = ucs4be({0x0E01, 0x4E00, 0x0E02, 0xD800, 0x0E03, 'A'});

    // "?" fits, A4 40 does not: the count of the failed call is not kept.
    call_result r = convert(cd, in, 2);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(hex(r.out), "3F");
    EXPECT_EQ(r.in_consumed, 4u);

    // Resume with room: stops at the surrogate.
    std::string rest = in.substr(r.in_consumed);
    r = convert(cd, rest, 16);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(hex(r.out), "A4 40 3F");
    EXPECT_EQ(r.in_consumed, 8u);

    // The caller skips the four bytes and goes on: this call's count alone.
    rest = rest.substr(r.in_consumed + 4);
    r = convert(cd, rest, 16);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.ret, 4u);
    EXPECT_EQ(hex(r.out), "3F 41");

    // A later call without non-identical characters returns 0.
    r = convert(cd, A, 16);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.err, 0);
    mod().close(cd);
}

// The per-call fields of the record start afresh: a pending error or count
// of an earlier call leaks into no later one.
TEST(ConversionLoop, PendingErrorAndCountAreResetPerCall)
{
    void *cd = mod().open(NULL);
    ASSERT_NE(cd, (void *)-1);
    auto *st = static_cast<generic_iconv_state *>(cd);
    call_result r = convert(cd, ucs4be({0x0E01, 0xDFFF}), 8);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(st->_errno, EILSEQ);

    r = convert(cd, B, 8);
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(st->_errno, 0);
    EXPECT_EQ(st->non_identical_count, 0u);
    EXPECT_EQ(hex(r.out), "42");

    // Even an empty input clears errno and the count.
    st->non_identical_count = 99;
    r = convert(cd, "", 8);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.err, 0);
    mod().close(cd);
}

// A long text in one call: the result is the sum over all characters, the
// pointers end after the last one.
TEST(ConversionLoop, LongTextInOneCall)
{
    std::vector<uint32_t> cps;
    std::string want;
    size_t non_id = 0;
    for (int i = 0; i < 5000; i++) {
        switch (i % 4) {
        case 0:
            cps.push_back('a' + i % 26);
            want += (char)('a' + i % 26);
            break;
        case 1:
            cps.push_back(0x4E00);
            want += bytes("A4 40");
            break;
        case 2:
            cps.push_back(0xFEFF);
            break;
        case 3:
            cps.push_back(0x0E01);
            want += '?';
            non_id += 4;
            break;
        }
    }
    const std::string in = ucs4be(cps);
    call_result r = run_case(0, in, want.size());
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.ret, non_id);
    EXPECT_EQ(r.in_left, 0u);
    EXPECT_EQ(r.out_left, 0u);
    EXPECT_TRUE(r.out == want);
}

// One-shot mode (through _icv_iconvstr): a NUL ends the conversion
// unconsumed unless IGNORE_NULL drops it.
TEST(ConversionLoop, NulInOneShotMode)
{
    const struct {
        int flags;
        size_t room;
        const char *out;
        size_t ret;
        int err;
        size_t in_left;
    } cases[] = {
        {0, 8, "41", 0, 0, 8},
        {(int)IGNORE_NULL, 8, "41 42", 0, 0, 0},
        {0, 1, "41", FAIL, E2BIG, 8},
    };
    const std::string in = ucs4be({'A', 0, 'B'});
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " room " << c.room);
        std::string out(c.room, '\0');
        size_t il = in.size(), ol = c.room;
        errno = 0;
        size_t r = mod().iconvstr(in.data(), &il, out.data(), &ol, c.flags);
        EXPECT_EQ(r, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(errno, c.err);
        }
        EXPECT_EQ(il, c.in_left);
        EXPECT_EQ(hex(out.substr(0, c.room - ol)), hex(bytes(c.out)));
    }
}

} // namespace
