// Illegal and non-identical characters: what each flag, alone and together
// with the flags it competes with, writes in their place; hex replacements at
// the edge of the output room; the count of non-identical input bytes.
#include <errno.h>

#include "behaviour_util.h"

namespace behaviour {
namespace {

constexpr unsigned ALL_BITS = 0xFFFFFFFFu;
const size_t FAIL = (size_t)-1;

struct flag_case {
    const char *what;
    unsigned flags;
    std::string out; // bytes written
    size_t ret;
    int err; // errno when ret is FAIL
    size_t consumed;
};

void check_cases(const std::string &in, const std::vector<flag_case> &cases)
{
    for (const flag_case &c : cases) {
        SCOPED_TRACE(c.what);
        descriptor d((int)c.flags);
        ASSERT_TRUE(d.ok());
        call_result r = d.convert(in, 64);
        EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(c.out));
        EXPECT_EQ(r.ret, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.in_consumed, c.consumed);
    }
}

// A, U+D800, B: the surrogate is refused by the reader.
TEST(IllegalInput, EachFlagAndPrecedence)
{
    const std::string in = T("A") + U({0xD800}) + T("B");
    const std::string hex = "IL--00IL--00IL--D8IL--00";
    check_cases(in, {
                        {"no flag", 0, "A", FAIL, EILSEQ, 4},
                        {"IGNORE_NULL", IGNORE_NULL, "A", FAIL, EILSEQ, 4},
                        {"ILLEGAL_DISCARD", ILLEGAL_DISCARD, "AB", 0, 0, 12},
                        {"REPLACE_INVALID", REPLACE_INVALID, "A?B", 0, 0, 12},
                        {"ILLEGAL_REPLACE_HEX", ILLEGAL_REPLACE_HEX, "A" + hex + "B", 0, 0, 12},
                        {"ILLEGAL_RESTORE_HEX", ILLEGAL_RESTORE_HEX, "A", FAIL, EILSEQ, 4},
                        // The non-identical bits never act on illegal input.
                        {"NON_ID_DISCARD", NON_ID_DISCARD, "A", FAIL, EILSEQ, 4},
                        {"NON_ID_REPLACE_HEX", NON_ID_REPLACE_HEX, "A", FAIL, EILSEQ, 4},
                        {"NON_ID_DISCARD|NON_ID_REPLACE_HEX", NON_ID_DISCARD | NON_ID_REPLACE_HEX,
                         "A", FAIL, EILSEQ, 4},
                        {"NON_ID_TRANSLITERATE", NON_ID_TRANSLITERATE, "A", FAIL, EILSEQ, 4},
                        {"NON_ID_RESTORE_HEX", NON_ID_RESTORE_HEX, "A", FAIL, EILSEQ, 4},
                        // Discard before replacement before hex replacement.
                        {"ILLEGAL_DISCARD|REPLACE_INVALID", ILLEGAL_DISCARD | REPLACE_INVALID, "AB",
                         0, 0, 12},
                        {"ILLEGAL_DISCARD|ILLEGAL_REPLACE_HEX",
                         ILLEGAL_DISCARD | ILLEGAL_REPLACE_HEX, "AB", 0, 0, 12},
                        {"REPLACE_INVALID|ILLEGAL_REPLACE_HEX",
                         REPLACE_INVALID | ILLEGAL_REPLACE_HEX, "A?B", 0, 0, 12},
                        {"all three illegal bits",
                         ILLEGAL_DISCARD | REPLACE_INVALID | ILLEGAL_REPLACE_HEX, "AB", 0, 0, 12},
                        {"every bit", ALL_BITS, "AB", 0, 0, 12},
                    });
}

// A, U+0E01, B: U+0E01 has no BIG5-HKSCS2004 character. No transliteration
// library is reachable here.
TEST(NonIdentical, EachFlagAndPrecedence)
{
    const std::string in = T("A") + U({0x0E01}) + T("B");
    const std::string hex = "NI--00NI--00NI--0ENI--01";
    check_cases(in,
                {
                    {"no flag", 0, "A?B", 4, 0, 12},
                    {"NON_ID_DISCARD", NON_ID_DISCARD, "AB", 4, 0, 12},
                    {"NON_ID_REPLACE_HEX", NON_ID_REPLACE_HEX, "A" + hex + "B", 4, 0, 12},
                    {"NON_ID_TRANSLITERATE, no library", NON_ID_TRANSLITERATE, "A?B", 4, 0, 12},
                    {"NON_ID_RESTORE_HEX", NON_ID_RESTORE_HEX, "A?B", 4, 0, 12},
                    {"IGNORE_NULL", IGNORE_NULL, "A?B", 4, 0, 12},
                    // The illegal-input bits never act on non-identical characters.
                    {"all illegal bits", ILLEGAL_DISCARD | REPLACE_INVALID | ILLEGAL_REPLACE_HEX,
                     "A?B", 4, 0, 12},
                    // Discard before hex replacement before transliteration.
                    {"NON_ID_DISCARD|NON_ID_REPLACE_HEX", NON_ID_DISCARD | NON_ID_REPLACE_HEX, "AB",
                     4, 0, 12},
                    {"NON_ID_DISCARD|NON_ID_TRANSLITERATE", NON_ID_DISCARD | NON_ID_TRANSLITERATE,
                     "AB", 4, 0, 12},
                    {"NON_ID_REPLACE_HEX|NON_ID_TRANSLITERATE",
                     NON_ID_REPLACE_HEX | NON_ID_TRANSLITERATE, "A" + hex + "B", 4, 0, 12},
                    {"all three non-identical bits",
                     NON_ID_DISCARD | NON_ID_REPLACE_HEX | NON_ID_TRANSLITERATE, "AB", 4, 0, 12},
                    {"every bit", ALL_BITS, "AB", 4, 0, 12},
                });
}

TEST(NonIdentical, CountsFourBytesPerCharacter)
{
    check_cases(T("A") + U({0x0E01, 0x0E02}) + T("B"),
                {
                    {"replaced", 0, "A??B", 8, 0, 16},
                    {"discarded", NON_ID_DISCARD, "AB", 8, 0, 16},
                });
}

// Outside one-shot mode a NUL is an ordinary character, IGNORE_NULL or not.
TEST(IgnoreNull, NoEffectOutsideOneShot)
{
    const std::string in = U({0x41, 0, 0x42});
    check_cases(in, {
                        {"no flag", 0, B("41 00 42"), 0, 0, 12},
                        {"IGNORE_NULL", IGNORE_NULL, B("41 00 42"), 0, 0, 12},
                    });
}

// Outside one-shot mode an incomplete character at the end asks for more
// input: no illegal-input flag takes it, nothing of it is consumed.
TEST(IllegalInput, IncompleteTailIsNotIllegal)
{
    const std::string in = T("A") + B("00 00");
    check_cases(in,
                {
                    {"no flag", 0, "A", FAIL, EINVAL, 4},
                    {"every illegal bit", ILLEGAL_DISCARD | REPLACE_INVALID | ILLEGAL_REPLACE_HEX,
                     "A", FAIL, EINVAL, 4},
                    {"every bit", ALL_BITS, "A", FAIL, EINVAL, 4},
                });
}

// Every refused value escapes its own four input bytes.
TEST(IllegalInput, HexReplacementOfEachRefusedValue)
{
    const struct {
        uint32_t cp;
        const char *escape;
    } cases[] = {
        {0xD800, "IL--00IL--00IL--D8IL--00"},     {0xDFFF, "IL--00IL--00IL--DFIL--FF"},
        {0xFFFE, "IL--00IL--00IL--FFIL--FE"},     {0xFFFF, "IL--00IL--00IL--FFIL--FF"},
        {0x80000000, "IL--80IL--00IL--00IL--00"}, {0xFFFFFFFF, "IL--FFIL--FFIL--FFIL--FF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.escape);
        descriptor d(ILLEGAL_REPLACE_HEX);
        call_result r = d.convert(U({c.cp}), 64);
        EXPECT_EQ(r.out, c.escape);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(r.in_consumed, 4u);
    }
}

// A replacement is written whole or not at all: exactly filling the room
// succeeds, one byte short fails with nothing of it written.
TEST(HexReplacement, FillsOrOverflowsOutputByOneByte)
{
    const std::string ill = "IL--00IL--00IL--D8IL--00";
    const std::string nonid = "NI--00NI--00NI--0ENI--01";
    const struct {
        const char *what;
        unsigned flags;
        std::string in;
        size_t room;
        std::string out;
        size_t ret;
        size_t consumed;
    } cases[] = {
        {"illegal, exact", ILLEGAL_REPLACE_HEX, U({0xD800}), 24, ill, 0, 4},
        {"illegal, one short", ILLEGAL_REPLACE_HEX, U({0xD800}), 23, "", FAIL, 0},
        {"illegal after A, exact", ILLEGAL_REPLACE_HEX, U({0x41, 0xD800}), 25, "A" + ill, 0, 8},
        {"illegal after A, one short", ILLEGAL_REPLACE_HEX, U({0x41, 0xD800}), 24, "A", FAIL, 4},
        {"non-identical, exact", NON_ID_REPLACE_HEX, U({0x0E01}), 24, nonid, 4, 4},
        {"non-identical, one short", NON_ID_REPLACE_HEX, U({0x0E01}), 23, "", FAIL, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        descriptor d((int)c.flags);
        call_result r = d.convert(c.in, c.room);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.ret, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(r.err, E2BIG);
        } else {
            EXPECT_EQ(r.out_left, 0u);
        }
        EXPECT_EQ(r.in_consumed, c.consumed);
    }
}

// A call that fails with E2BIG after counting a non-identical character does
// not carry the count into the next call.
TEST(NonIdentical, CountStartsAfreshAfterE2big)
{
    descriptor d(NON_ID_REPLACE_HEX);
    call_result first = d.convert(U({0x0E01}), 23);
    ASSERT_EQ(first.ret, FAIL);
    ASSERT_EQ(first.err, E2BIG);
    call_result second = d.convert(U({0x0E01}), 24);
    EXPECT_EQ(second.ret, 4u);
    EXPECT_EQ(second.out, "NI--00NI--00NI--0ENI--01");
}

// Flags changed between calls act from the next call on.
TEST(Flags, ChangedByControlRequestActOnNextCall)
{
    descriptor d(0);
    const std::string in = T("A") + U({0xD800, 0x0E01}) + T("B");
    call_result r = d.convert(in, 64);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, EILSEQ);
    ASSERT_EQ(d.ctl(SET_DISCARD, 1), 0);
    r = d.convert(in, 64);
    EXPECT_EQ(r.out, "AB");
    EXPECT_EQ(r.ret, 4u);
    ASSERT_EQ(d.ctl(SET_FLAGS, (int)(REPLACE_INVALID | NON_ID_REPLACE_HEX)), 0);
    r = d.convert(in, 64);
    EXPECT_EQ(r.out, "A?NI--00NI--00NI--0ENI--01B");
    EXPECT_EQ(r.ret, 4u);
}

} // namespace
} // namespace behaviour
