// Hex escapes in the input turned back into the bytes they name: within one
// call, split across calls, and abandoned by a non-digit, a read error or a
// byte-order mark.
#include <errno.h>

#include "behaviour_util.h"

namespace behaviour {
namespace {

const size_t FAIL = (size_t)-1;
constexpr unsigned BOTH_RESTORE = ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX;

TEST(RestoreHex, WithinOneCall)
{
    const uint32_t BOM = 0xFEFF;
    const struct {
        const char *what;
        unsigned flags;
        std::string in;
        std::string out;
        size_t ret;
        size_t consumed;
    } cases[] = {
        {"uppercase digits", ILLEGAL_RESTORE_HEX, T("IL--41"), "A", 0, 24},
        {"lowercase digit", ILLEGAL_RESTORE_HEX, T("IL--4a"), B("4A"), 0, 24},
        {"both lowercase", ILLEGAL_RESTORE_HEX, T("IL--fe"), B("FE"), 0, 24},
        {"mixed case", ILLEGAL_RESTORE_HEX, T("IL--aF"), B("AF"), 0, 24},
        {"FF", ILLEGAL_RESTORE_HEX, T("IL--FF"), B("FF"), 0, 24},
        {"00", ILLEGAL_RESTORE_HEX, T("IL--00"), B("00"), 0, 24},
        // Restored bytes bypass the target: half a Big5 character each.
        {"two restored bytes", ILLEGAL_RESTORE_HEX, T("IL--A4IL--40"), B("A4 40"), 0, 48},
        {"NI-- with only the illegal bit", ILLEGAL_RESTORE_HEX, T("NI--41"), "NI--41", 0, 24},
        {"NI-- with the non-identical bit", NON_ID_RESTORE_HEX, T("NI--41"), "A", 0, 24},
        {"IL-- with only the non-identical bit", NON_ID_RESTORE_HEX, T("IL--41"), "IL--41", 0, 24},
        {"both kinds with both bits", BOTH_RESTORE, T("IL--41NI--42"), "AB", 0, 48},
        {"no restore bit", 0, T("IL--41"), "IL--41", 0, 24},
        {"prefix in lowercase", BOTH_RESTORE, T("il--41"), "il--41", 0, 24},
        {"non-digit last", ILLEGAL_RESTORE_HEX, T("IL--4G"), "IL--4G", 0, 24},
        {"non-digit first", ILLEGAL_RESTORE_HEX, T("IL--G4"), "IL--G4", 0, 24},
        {"broken prefix", ILLEGAL_RESTORE_HEX, T("IL-X41"), "IL-X41", 0, 24},
        // After a failed attempt the next one starts one character later.
        {"text before", ILLEGAL_RESTORE_HEX, T("IIL--41"), "IA", 0, 28},
        {"prefix twice", ILLEGAL_RESTORE_HEX, T("IL--IL--41"), "IL--A", 0, 40},
        {"text after", ILLEGAL_RESTORE_HEX, T("IL--41B"), "AB", 0, 28},
        {"mark before the digits", ILLEGAL_RESTORE_HEX, T("IL--") + U({BOM}) + T("41"), "IL--41", 0,
         28},
        {"mark inside the prefix", ILLEGAL_RESTORE_HEX, T("I") + U({BOM}) + T("L--41"), "IL--41", 0,
         28},
        // Restored bytes are not counted as non-identical.
        {"restored byte and U+0E01", ILLEGAL_RESTORE_HEX, T("IL--41") + U({0x0E01}), "A?", 4, 28},
        {"read error inside", ILLEGAL_RESTORE_HEX, T("IL") + U({0xD800}), "IL", FAIL, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        descriptor d((int)c.flags);
        call_result r = d.convert(c.in, 64);
        EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(c.out));
        EXPECT_EQ(r.ret, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(r.err, EILSEQ);
        }
        EXPECT_EQ(r.in_consumed, c.consumed);
    }
}

TEST(RestoreHex, ExactlyOneByteOfRoom)
{
    descriptor d(ILLEGAL_RESTORE_HEX);
    call_result r = d.convert(T("IL--41"), 1);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "A");
    EXPECT_EQ(r.out_left, 0u);
    EXPECT_EQ(r.in_left, 0u);
}

// The same text cut anywhere into two or three calls gives the bytes it
// gives in one call, also when a cut falls inside a character or right after
// an attempt that held characters.
TEST(RestoreHex, CutAnywhere)
{
    const struct {
        unsigned flags;
        const char *text;
        std::string out;
    } cases[] = {
        {ILLEGAL_RESTORE_HEX, "xIL--4ay", "xJy"},
        {ILLEGAL_RESTORE_HEX, "IL--4G", "IL--4G"},
        {ILLEGAL_RESTORE_HEX, "IL-x", "IL-x"},
        {ILLEGAL_RESTORE_HEX, "IIL--41", "IA"},
        {ILLEGAL_RESTORE_HEX, "IL-IL--41", "IL-A"},
        {ILLEGAL_RESTORE_HEX, "IL--IL--41", "IL--A"},
        {BOTH_RESTORE, "NIL--41", "NA"},
        {BOTH_RESTORE, "NI--4IL--42", "NI--4B"},
    };
    for (const auto &c : cases) {
        const std::string text = T(c.text);
        {
            descriptor whole((int)c.flags);
            ASSERT_EQ(convert_in_pieces(whole, text, {}), c.out) << c.text;
        }
        for (const std::vector<size_t> &cuts : all_cuts(text.size())) {
            SCOPED_TRACE(std::string(c.text) + ", " + describe_cuts(cuts));
            descriptor d((int)c.flags);
            EXPECT_EQ(convert_in_pieces(d, text, cuts), c.out);
        }
    }
}

// An incomplete character inside a possible escape: what was read stays
// held and the call stops in front of it; a text that ends there gets the
// held characters from the flush.
TEST(RestoreHex, IncompleteCharacterInsideEscape)
{
    descriptor d(ILLEGAL_RESTORE_HEX);
    call_result r = d.convert(T("IL") + B("00 00"), 16);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, EINVAL);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.in_consumed, 8u);
    EXPECT_EQ(d.flush(16).out, "IL");
}

// A first call with I L - ends holding the three characters; what the next
// call brings decides what becomes of them.
TEST(RestoreHex, HeldCharactersTakenUpByNextCall)
{
    const struct {
        const char *what;
        std::string in;
        std::string out;
        size_t ret;
        int err;
        size_t consumed;
    } cases[] = {
        {"completed", T("-41"), "A", 0, 0, 12},
        {"completed, lowercase", T("-4f"), B("4F"), 0, 0, 12},
        {"abandoned by X", T("X"), "IL-X", 0, 0, 4},
        {"abandoned by a non-digit", T("-4G"), "IL--4G", 0, 0, 12},
        {"abandoned by a mark", U({0xFEFF}) + T("-41"), "IL--41", 0, 0, 16},
        {"abandoned by a read error", U({0xD800}), "IL-", FAIL, EILSEQ, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        descriptor d(ILLEGAL_RESTORE_HEX);
        call_result held = d.convert(T("IL-"), 64);
        ASSERT_EQ(held.ret, 0u);
        ASSERT_EQ(held.out, "");
        ASSERT_EQ(held.in_consumed, 12u);
        call_result r = d.convert(c.in, 64);
        EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(c.out));
        EXPECT_EQ(r.ret, c.ret);
        if (c.ret == FAIL) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.in_consumed, c.consumed);
        // Nothing stays held.
        EXPECT_EQ(d.flush(64).out, "");
    }
}

TEST(RestoreHex, AbandonedOverThreeCalls)
{
    descriptor d(ILLEGAL_RESTORE_HEX);
    std::string out;
    for (const char *p : {"IL", "--4", "G"}) {
        call_result r = d.convert(T(p), 64);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(r.in_left, 0u);
        out += r.out;
    }
    EXPECT_EQ(out, "IL--4G");
}

// Held characters that do not fit at a failed attempt: the call fails,
// consuming and writing nothing, and they stay held for a call with room.
TEST(RestoreHex, HeldCharactersKeptOnE2big)
{
    descriptor d(ILLEGAL_RESTORE_HEX);
    ASSERT_EQ(d.convert(T("IL-"), 64).ret, 0u);
    call_result r = d.convert(T("X"), 2);
    EXPECT_EQ(r.ret, FAIL);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.out_left, 2u);
    EXPECT_EQ(r.in_consumed, 0u);
    r = d.convert(T("X"), 4);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "IL-X");
}

// With both restore bits cleared the recognizer does not run: the held
// characters wait for the flush while the text goes on.
TEST(RestoreHex, HeldCharactersWaitWhileRestoreIsOff)
{
    descriptor d(ILLEGAL_RESTORE_HEX);
    ASSERT_EQ(d.convert(T("IL-"), 64).ret, 0u);
    ASSERT_EQ(d.ctl(SET_FLAGS, 0), 0);
    call_result r = d.convert(T("X"), 64);
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "X");
    call_result f = d.flush(64);
    EXPECT_EQ(f.ret, 0u);
    EXPECT_EQ(f.out, "IL-");
}

} // namespace
} // namespace behaviour
