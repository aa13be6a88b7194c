// Hex escapes cut between conversion calls: found by fuzz_stream, kept as
// regression tests. Each case converts a text in pieces, the way a caller
// feeding input from fixed-size reads does, and expects the bytes of one call
// over the whole text. The pieces end where a character, or an attempt at an
// escape, is cut off.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_support.h"

using namespace icvtest;

namespace {

// Converts text in pieces of the given sizes (the last piece takes the
// rest), carrying unconsumed bytes into the next piece, then flushes.
std::string convert_in_pieces(unsigned flags, const std::string &text,
                              const std::vector<size_t> &pieces)
{
    const icv_module *m = icv_test_module();
    void *cd = m->open_attr((int)flags, nullptr);
    EXPECT_NE(cd, (void *)-1);
    std::string out;
    size_t pos = 0, limit = 0;
    for (size_t i = 0; i <= pieces.size(); ++i) {
        limit = i < pieces.size() ? std::min(text.size(), limit + pieces[i]) : text.size();
        call_result r = convert(cd, text.substr(pos, limit - pos), 256);
        EXPECT_TRUE(r.ret != (size_t)-1 || r.err == EINVAL) << "piece " << i << " errno " << r.err;
        out += r.out;
        pos += r.in_consumed;
    }
    out += flush(cd, 64).out;
    m->close(cd);
    return out;
}

struct Case {
    const char *name;
    unsigned flags;
    const char *text;           // ASCII, converted to UCS-4BE
    std::vector<size_t> pieces; // piece sizes in bytes
    const char *want;           // bytes of one call over the whole text
};

const Case kCases[] = {
    // The first piece ends one byte into the fifth character of I L - - 4 1.
    {"cut_inside_a_character", ILLEGAL_RESTORE_HEX, "IL--41", {13}, "41"},
    // I L - is held; the next piece begins with N, which ends that attempt
    // and begins NI--a4 itself.
    {"held_attempt_ended_by_an_escape",
     ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX,
     "IL-NI--a4",
     {12},
     "49 4C 2D A4"},
    // N I is held; L ends that attempt, and the held I begins IL--41.
    {"escape_begins_inside_held_characters",
     ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX,
     "NIL--41",
     {8},
     "4E 41"},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RestoreHexAcrossCalls : public ::testing::TestWithParam<Case> {};

TEST_P(RestoreHexAcrossCalls, PiecesGiveTheBytesOfOneCall)
{
    const Case &c = GetParam();
    const std::string text = ucs4be_ascii(c.text);
    ASSERT_EQ(hex(convert_in_pieces(c.flags, text, {})), hex(bytes(c.want))) << "one call";
    EXPECT_EQ(hex(convert_in_pieces(c.flags, text, c.pieces)), hex(bytes(c.want)));
}

INSTANTIATE_TEST_SUITE_P(Regressions, RestoreHexAcrossCalls, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.name);
                         });

} // namespace
