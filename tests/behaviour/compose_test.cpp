// Composition sequences in reading mode, with tables bound to a descriptor
// here (the module itself binds none): which entry decides, characters held
// at the end of a call and what later calls and the flush do with them.
#include <errno.h>

#include "behaviour_util.h"

namespace behaviour {
namespace {

const size_t FAIL = (size_t)-1;

// A B -> U+4E00 (A4 40) and A B C -> U+4E01 (A4 42), in both orders.
const compose_entry AB_FIRST[] = {
    {{0x41, 0x42, 0, 0}, 2, 0x4E00},
    {{0x41, 0x42, 0x43, 0}, 3, 0x4E01},
};
const compose_entry ABC_FIRST[] = {
    {{0x41, 0x42, 0x43, 0}, 3, 0x4E01},
    {{0x41, 0x42, 0, 0}, 2, 0x4E00},
};

struct composing : descriptor {
    composing(const compose_entry *tab, unsigned len, int flags = 0, int mode = 0)
        : descriptor(flags)
    {
        st()->compose_tab = tab;
        st()->compose_tab_len = len;
        st()->compose_mode = mode;
    }
};

struct compose_case {
    const char *what;
    const compose_entry *tab;
    int flags;
    std::string in;
    std::string out; // written by the call
    size_t ret;
    size_t consumed;
    std::string flushed; // written by the flush after it
};

TEST(Compose, Reading)
{
    const std::string hex_d800 = "IL--00IL--00IL--D8IL--00";
    const compose_case cases[] = {
        {"A B", AB_FIRST, 0, T("AB"), B("A4 40"), 0, 8, ""},
        {"A B C, A B first", AB_FIRST, 0, T("ABC"), B("A4 40 43"), 0, 12, ""},
        {"A B C, A B C first", ABC_FIRST, 0, T("ABC"), B("A4 42"), 0, 12, ""},
        {"A B X, A B C first", ABC_FIRST, 0, T("ABX"), "ABX", 0, 12, ""},
        {"A B at the end, A B C first", ABC_FIRST, 0, T("AB"), "", 0, 8, "AB"},
        {"A X", AB_FIRST, 0, T("AX"), "AX", 0, 8, ""},
        {"A A B", AB_FIRST, 0, T("AAB"), B("41 A4 40"), 0, 12, ""},
        {"A at the end", AB_FIRST, 0, T("A"), "", 0, 4, "A"},
        {"A, discarded U+D800, B", AB_FIRST, (int)ILLEGAL_DISCARD, U({0x41, 0xD800, 0x42}), "AB", 0,
         12, ""},
        {"A, mark, B", AB_FIRST, 0, U({0x41, 0xFEFF, 0x42}), "AB", 0, 12, ""},
        {"A, U+D800 escaped at the end", AB_FIRST, (int)ILLEGAL_REPLACE_HEX, U({0x41, 0xD800}),
         "A" + hex_d800, 0, 8, ""},
        {"A, U+D800 not handled", AB_FIRST, 0, U({0x41, 0xD800}), "A", FAIL, 4, ""},
        {"A B U+0E01", AB_FIRST, 0, U({0x41, 0x42, 0x0E01}), B("A4 40 3F"), 4, 12, ""},
    };
    for (const compose_case &c : cases) {
        SCOPED_TRACE(c.what);
        composing d(c.tab, 2, c.flags);
        call_result r = d.convert(c.in, 64);
        EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(c.out));
        EXPECT_EQ(r.ret, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(r.err, EILSEQ);
        }
        EXPECT_EQ(r.in_consumed, c.consumed);
        call_result f = d.flush(64);
        EXPECT_EQ(f.ret, 0u);
        EXPECT_EQ(icvtest::hex(f.out), icvtest::hex(c.flushed));
        EXPECT_EQ(d.st()->compose_pending_len, 0u);
    }
}

// The table is used only when bound and in reading mode exactly.
TEST(Compose, OffUnlessBoundInReadingMode)
{
    const struct {
        const char *what;
        const compose_entry *tab;
        unsigned len;
        int mode;
    } cases[] = {
        {"no table, length 2, mode 0", nullptr, 2, 0},
        {"no table, length 0, mode 1", nullptr, 0, 1},
        {"no table, length 7, mode 5", nullptr, 7, 5},
        {"table, expansion mode", AB_FIRST, 2, 1},
        {"table, mode 2", AB_FIRST, 2, 2},
        {"table, mode -1", AB_FIRST, 2, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        composing d(c.tab, c.len, 0, c.mode);
        call_result r = d.convert(T("ABC"), 64);
        EXPECT_EQ(r.out, "ABC");
        EXPECT_EQ(r.in_consumed, 12u);
        EXPECT_EQ(d.st()->compose_pending_len, 0u);
    }
}

TEST(Compose, SequenceDoesNotFit)
{
    composing d(AB_FIRST, 2);
    call_result r = d.convert(T("AB"), 1);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.in_consumed, 0u);
    EXPECT_EQ(d.st()->compose_pending_len, 0u);
    r = d.convert(T("AB"), 16);
    EXPECT_EQ(icvtest::hex(r.out), "A4 40");
}

// Any text cut anywhere into two or three calls, then flushed, gives the
// bytes of the uncut text: characters held from an earlier call are never
// dropped, and a cut inside a character keeps the sequence going.
TEST(Compose, CutAnywhere)
{
    const struct {
        const compose_entry *tab;
        int flags;
        std::vector<uint32_t> cps;
    } cases[] = {
        {AB_FIRST, 0, {'A', 'B'}},
        {AB_FIRST, 0, {'A', 'B', 'C'}},
        {AB_FIRST, 0, {'A', 'A', 'B'}},
        {AB_FIRST, 0, {'A', 'X', 'A'}},
        {ABC_FIRST, 0, {'A', 'B', 'X'}},
        {ABC_FIRST, 0, {'A', 'B', 'C', 'A', 'B'}},
        {ABC_FIRST, 0, {'A', 'B', 'A', 'B', 'C'}},
        {ABC_FIRST, 0, {'A', 0x0E01, 'A', 'B'}},
        {AB_FIRST, 0, {'A', 0xFEFF, 'B'}},
        {AB_FIRST, (int)ILLEGAL_DISCARD, {'A', 0xD800, 'B'}},
        {ABC_FIRST, (int)REPLACE_INVALID, {'A', 'B', 0xD800, 'C'}},
        {ABC_FIRST, (int)NON_ID_DISCARD, {'A', 'B', 0x0E01}},
        // A held sequence is resolved before an escape after it is restored.
        {AB_FIRST, (int)ILLEGAL_RESTORE_HEX, {'A', 'I', 'L', '-', '-', '4', '2'}},
    };
    for (const auto &c : cases) {
        const std::string text = icvtest::ucs4be(c.cps);
        std::string expected;
        {
            composing whole(c.tab, 2, c.flags);
            expected = convert_in_pieces(whole, text, {});
        }
        for (const std::vector<size_t> &cuts : all_cuts(text.size())) {
            SCOPED_TRACE(icvtest::hex(text) + ", " + describe_cuts(cuts));
            composing d(c.tab, 2, c.flags);
            EXPECT_EQ(icvtest::hex(convert_in_pieces(d, text, cuts)), icvtest::hex(expected));
        }
    }
}

// An incomplete character after the start of a possible sequence: the call
// stops in front of it with the sequence held; the flush writes it when the
// text ends there.
TEST(Compose, IncompleteCharacterInsideSequence)
{
    composing d(AB_FIRST, 2);
    call_result r = d.convert(T("A") + B("00 00"), 16);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, EINVAL);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.in_consumed, 4u);
    EXPECT_EQ(d.flush(16).out, "A");
}

// Characters held from an earlier call, taken up by the next call's first
// read that fails or gives no character: written first, then the read is
// dealt with as usual.
TEST(Compose, HeldThenReadGivesNoCharacter)
{
    const struct {
        const char *what;
        int flags;
        std::string in;
        std::string out;
        size_t ret;
        size_t consumed;
    } cases[] = {
        {"U+D800, not handled", 0, U({0xD800}), "A", FAIL, 0},
        {"U+D800, replaced", (int)REPLACE_INVALID, U({0xD800, 0x42}), "A?B", 0, 8},
        {"mark", 0, U({0xFEFF, 0x42}), "AB", 0, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        composing d(AB_FIRST, 2, c.flags);
        ASSERT_EQ(d.convert(T("A"), 16).in_consumed, 4u);
        call_result r = d.convert(c.in, 16);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.ret, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(r.err, EILSEQ);
        }
        EXPECT_EQ(r.in_consumed, c.consumed);
        EXPECT_EQ(d.st()->compose_pending_len, 0u);
    }
}

// Held characters whose output does not fit stay held and the call fails;
// so do they when the sequence they complete does not fit.
TEST(Compose, HeldKeptOnE2big)
{
    {
        SCOPED_TRACE("held A B, then X with one byte of room");
        composing d(ABC_FIRST, 2);
        ASSERT_EQ(d.convert(T("AB"), 16).out, "");
        call_result r = d.convert(T("X"), 1);
        EXPECT_EQ(r.ret, FAIL);
        EXPECT_EQ(r.err, E2BIG);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.in_consumed, 0u);
        EXPECT_EQ(d.st()->compose_pending_len, 2u);
        EXPECT_EQ(d.convert(T("X"), 16).out, "ABX");
    }
    {
        SCOPED_TRACE("held A, then B with one byte of room");
        composing d(AB_FIRST, 2);
        ASSERT_EQ(d.convert(T("A"), 16).out, "");
        call_result r = d.convert(T("B"), 1);
        EXPECT_EQ(r.ret, FAIL);
        EXPECT_EQ(r.err, E2BIG);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.in_consumed, 0u);
        EXPECT_EQ(d.st()->compose_pending_len, 1u);
        EXPECT_EQ(icvtest::hex(d.convert(T("B"), 16).out), "A4 40");
    }
    {
        SCOPED_TRACE("flush of held A B with one byte of room");
        composing d(ABC_FIRST, 2);
        ASSERT_EQ(d.convert(T("AB"), 16).out, "");
        call_result f = d.flush(1);
        EXPECT_EQ(f.ret, FAIL);
        EXPECT_EQ(f.err, E2BIG);
        EXPECT_EQ(f.out, "");
        EXPECT_EQ(d.st()->compose_pending_len, 2u);
        EXPECT_EQ(d.flush(2).out, "AB");
    }
    {
        SCOPED_TRACE("held A B, reset without output buffer");
        composing d(ABC_FIRST, 2);
        ASSERT_EQ(d.convert(T("AB"), 16).out, "");
        EXPECT_EQ(d.flush(-1).ret, 0u);
        EXPECT_EQ(d.st()->compose_pending_len, 2u);
        EXPECT_EQ(icvtest::hex(d.convert(T("C"), 16).out), "A4 42");
    }
}

// A completed sequence whose code is refused as illegal keeps the
// characters held from the earlier call; the refusal comes from a direct
// conversion bound for the test, which maps like the target except that it
// refuses U+4E01.
const encoding_desc *big5() { return (const encoding_desc *)icv_test_module_symbol("big5hk_desc"); }
int refuse_4e01(unsigned *out, unsigned inc)
{
    if (inc == 0x4E01)
        return -1;
    return big5()->ucs4_to_inc(out, &inc, sizeof inc) > 0 ? 1 : 0;
}

TEST(Compose, HeldKeptWhenCompletedSequenceIsRefused)
{
    ASSERT_NE(big5(), nullptr);
    composing d(ABC_FIRST, 2);
    d.st()->direct_conv = refuse_4e01;
    ASSERT_EQ(d.convert(T("AB"), 16).out, "");
    call_result r = d.convert(T("C"), 16);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.in_consumed, 0u);
    EXPECT_EQ(d.st()->compose_pending_len, 2u);
    ASSERT_EQ(d.ctl(SET_FLAGS, (int)REPLACE_INVALID), 0);
    r = d.convert(T("C"), 16);
    EXPECT_EQ(r.out, "?");
    EXPECT_EQ(r.in_consumed, 4u);
    EXPECT_EQ(d.flush(16).out, "");
}

} // namespace
} // namespace behaviour
