// The UTF-8 encoding through the slots of its descriptor: the reader against
// Python's strict decoder on exhaustive short inputs, structured malformed
// ones and random text (the place, length and kind of every error), the
// writer against Python's encoder on every scalar value, and the mapping
// slots.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encodings/UTF-8.h"
#include "generic_iconv/generic_iconv.h"

namespace {

const unsigned UNSET = 0xA5A5A5A5u; // an internal code no reader stores

std::string bytes(const char *hex)
{
    std::string s;
    for (const char *p = hex; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        s.push_back((char)strtoul(std::string(p, 2).c_str(), NULL, 16));
        p += 2;
    }
    return s;
}

// --- Reader: named cases ------------------------------------------------

struct read_case {
    const char *in;
    size_t ret;
    int err;
    unsigned inc; // stored internal code, UNSET when none
};

TEST(Utf8Reader, ReadsOneCharacterOrItsMaximalSubpart)
{
    const read_case cases[] = {
        {"41", 1, 0, 0x41},
        {"00", 1, 0, 0},
        {"7F 80", 1, 0, 0x7F},
        {"C2 80", 2, 0, 0x80},
        {"DF BF", 2, 0, 0x7FF},
        {"E0 A0 80", 3, 0, 0x800},
        {"ED 9F BF", 3, 0, 0xD7FF},
        {"EE 80 80", 3, 0, 0xE000},
        {"EF BF BE", 3, 0, 0xFFFE}, // noncharacters are well-formed
        {"EF BF BF", 3, 0, 0xFFFF},
        {"F0 90 80 80", 4, 0, 0x10000},
        {"F4 8F BF BF", 4, 0, 0x10FFFF},
        {"EF BB BF 41", 3, 0, NO_CHAR_INC}, // byte-order mark: no character
        // Illegal: the bytes that can begin no sequence, one each.
        {"80", 1, EILSEQ, UNSET},
        {"BF 41", 1, EILSEQ, UNSET},
        {"C0 80", 1, EILSEQ, UNSET},
        {"C1 BF", 1, EILSEQ, UNSET},
        {"F5 80 80 80", 1, EILSEQ, UNSET},
        {"FF", 1, EILSEQ, UNSET},
        // Overlong forms, surrogates and values above U+10FFFF fail at the
        // second byte: one byte.
        {"E0 9F BF", 1, EILSEQ, UNSET},
        {"F0 8F BF BF", 1, EILSEQ, UNSET},
        {"ED A0 80", 1, EILSEQ, UNSET},
        {"ED BF BF", 1, EILSEQ, UNSET},
        {"F4 90 80 80", 1, EILSEQ, UNSET},
        // A good beginning followed by a byte that cannot continue it.
        {"C2 41", 1, EILSEQ, UNSET},
        {"E1 80 41", 2, EILSEQ, UNSET},
        {"F1 80 80 C0", 3, EILSEQ, UNSET},
        {"F0 90 80 41", 3, EILSEQ, UNSET},
        // A good beginning cut by the end of the input: incomplete.
        {"C2", 0, EINVAL, UNSET},
        {"E0", 0, EINVAL, UNSET},
        {"E0 A0", 0, EINVAL, UNSET},
        {"F4 8F BF", 0, EINVAL, UNSET},
        // A bad second byte is illegal even at the end of the input.
        {"E0 80", 1, EILSEQ, UNSET},
        {"F4 90", 1, EILSEQ, UNSET},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        generic_iconv_state st{};
        const std::string in = bytes(c.in);
        unsigned inc = UNSET;
        EXPECT_EQ(utf8_desc.read_char(&st, (const unsigned char *)in.data(), in.size(), &inc),
                  c.ret);
        EXPECT_EQ(st._errno, c.err);
        EXPECT_EQ(inc, c.inc);
    }
}

// --- Reader against Python ----------------------------------------------

// Reads a whole input character by character as the engine does, stopping
// at an incomplete character, in the oracle's notation.
std::string reader_events(const std::string &in)
{
    std::string out;
    auto add = [&out](const std::string &t) {
        if (!out.empty())
            out += ' ';
        out += t;
    };
    const unsigned char *p = (const unsigned char *)in.data();
    size_t pos = 0;
    char buf[32];
    while (pos < in.size()) {
        generic_iconv_state st{};
        unsigned inc = UNSET;
        const size_t r = utf8_desc.read_char(&st, p + pos, in.size() - pos, &inc);
        if (st._errno == EINVAL) {
            snprintf(buf, sizeof buf, "?%zu%s", pos, r == 0 ? "" : "(consumed)");
            add(buf);
            break;
        }
        if (st._errno == EILSEQ) {
            snprintf(buf, sizeof buf, "!%zu:%zu", pos, pos + r);
            add(buf);
            if (r == 0)
                break; // would loop; reported as a mismatch
        } else if (st._errno != 0) {
            add("errno" + std::to_string(st._errno));
            break;
        } else if (inc == NO_CHAR_INC) {
            add(r == 3 ? "bom" : "nochar");
        } else {
            snprintf(buf, sizeof buf, "%X", inc);
            add(buf);
        }
        pos += r;
    }
    return out;
}

// Runs the oracle over the inputs; one line of events per input.
std::vector<std::string> python_events(const std::vector<std::string> &inputs)
{
    char path[] = "/tmp/icv-utf8-oracle-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::string blob;
    for (const auto &in : inputs) {
        const uint32_t n = (uint32_t)in.size();
        for (int i = 0; i < 4; i++)
            blob.push_back((char)(n >> (8 * i)));
        blob += in;
    }
    EXPECT_EQ(write(fd, blob.data(), blob.size()), (ssize_t)blob.size());
    close(fd);
    const std::string cmd = std::string(ICV_PYTHON3) + " " ICV_UTF8_ORACLE " " + path;
    FILE *f = popen(cmd.c_str(), "r");
    std::vector<std::string> lines;
    std::string line;
    char buf[65536];
    size_t n;
    std::string all;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        all.append(buf, n);
    EXPECT_EQ(pclose(f), 0);
    unlink(path);
    size_t start = 0;
    for (size_t i = 0; i < all.size(); i++)
        if (all[i] == '\n') {
            lines.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    return lines;
}

void expect_same_as_python(const std::vector<std::string> &inputs)
{
    if (ICV_PYTHON3[0] == '\0')
        GTEST_SKIP() << "python3 not found";
    const std::vector<std::string> want = python_events(inputs);
    ASSERT_EQ(want.size(), inputs.size());
    size_t bad = 0;
    for (size_t i = 0; i < inputs.size() && bad < 10; i++) {
        const std::string got = reader_events(inputs[i]);
        if (got != want[i]) {
            // The events from the first difference on, and the input.
            size_t d = 0;
            while (d < got.size() && d < want[i].size() && got[d] == want[i][d])
                d++;
            d = got.rfind(' ', d) == std::string::npos ? 0 : got.rfind(' ', d);
            std::string hex;
            for (unsigned char c : inputs[i].substr(0, 48)) {
                char b[4];
                snprintf(b, sizeof b, "%02X ", c);
                hex += b;
            }
            ADD_FAILURE() << "input " << inputs[i].size() << " bytes: " << hex << "\n  ours:   ..."
                          << got.substr(d, 80) << "\n  python: ..." << want[i].substr(d, 80);
            bad++;
        }
    }
}

// Every input of one and two bytes, and every three- and four-byte input
// whose bytes after the second are drawn from the values where the rules
// change.
TEST(Utf8Reader, MatchesPythonOnEveryShortInput)
{
    const unsigned edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                              0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    std::vector<std::string> inputs;
    for (unsigned a = 0; a < 256; a++) {
        inputs.push_back(std::string(1, (char)a));
        for (unsigned b = 0; b < 256; b++) {
            inputs.push_back(std::string{(char)a, (char)b});
            if (a < 0xC0)
                continue;
            for (unsigned c : edges) {
                inputs.push_back(std::string{(char)a, (char)b, (char)c});
                if (a >= 0xF0 && a <= 0xF7 && (b >= 0x80 && b <= 0xBF))
                    for (unsigned d : edges)
                        inputs.push_back(std::string{(char)a, (char)b, (char)c, (char)d});
            }
        }
    }
    expect_same_as_python(inputs);
}

// Random texts of valid characters of every length, byte-order marks and
// noncharacters, with every kind of damage mixed in: stray and missing
// continuation bytes, truncated characters, overlong forms, surrogates,
// values above U+10FFFF, the never-valid bytes, and random bytes.
TEST(Utf8Reader, MatchesPythonOnRandomAndMalformedText)
{
    std::mt19937 rng(20261221);
    auto pick = [&rng](unsigned lo, unsigned hi) {
        return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
    };
    auto encode = [](unsigned cp) {
        unsigned char b[4];
        const size_t n = utf8_put(cp, b);
        return std::string((const char *)b, n);
    };
    auto piece = [&]() -> std::string {
        switch (pick(0, 15)) {
        case 0:
        case 1:
        case 2:
            return std::string(1, (char)pick(0, 0x7F));
        case 3:
            return encode(pick(0x80, 0x7FF));
        case 4:
        case 5:
            return encode(pick(0, 1) ? pick(0x800, 0xD7FF) : pick(0xE000, 0xFFFF));
        case 6:
            return encode(pick(0x10000, 0x10FFFF));
        case 7: {
            const unsigned edge[] = {0x7F,   0x80,   0x7FF,  0x800,   0xD7FF,   0xE000,
                                     0xFEFF, 0xFFFE, 0xFFFF, 0x10000, 0x10FFFF, 0xFFFD};
            return encode(edge[pick(0, 11)]);
        }
        case 8: { // truncated character
            std::string s = encode(pick(0, 1) ? pick(0x800, 0xFFFF) : pick(0x10000, 0x10FFFF));
            s.resize(pick(1, (unsigned)s.size() - 1));
            return s;
        }
        case 9: // stray continuation bytes
            return std::string(pick(1, 3), (char)pick(0x80, 0xBF));
        case 10: { // overlong form of a small value
            const unsigned v = pick(0, 0xFFFF);
            const unsigned len = pick(2, 4);
            std::string s;
            if (len == 2)
                s = {(char)(0xC0 | ((v >> 6) & 1)), (char)(0x80 | (v & 0x3F))};
            else if (len == 3)
                s = {(char)0xE0, (char)(0x80 | ((v >> 6) & 0x1F)), (char)(0x80 | (v & 0x3F))};
            else
                s = {(char)0xF0, (char)(0x80 | ((v >> 12) & 0x0F)),
                     (char)(0x80 | ((v >> 6) & 0x3F)), (char)(0x80 | (v & 0x3F))};
            return s;
        }
        case 11: { // surrogate
            const unsigned v = pick(0xD800, 0xDFFF);
            return {(char)0xED, (char)(0x80 | ((v >> 6) & 0x3F)), (char)(0x80 | (v & 0x3F))};
        }
        case 12: { // above U+10FFFF, or a lead byte that is never valid
            if (pick(0, 1))
                return {(char)0xF4, (char)pick(0x90, 0xBF), (char)pick(0x80, 0xBF),
                        (char)pick(0x80, 0xBF)};
            return {(char)pick(0xF5, 0xFF), (char)pick(0x80, 0xBF), (char)pick(0x80, 0xBF)};
        }
        case 13:
            return std::string(1, (char)pick(0, 255));
        case 14: { // a character with one byte replaced
            std::string s = encode(pick(0x80, 0x10FFFF) & ~0u);
            if ((pick(0, 1) ? 0 : 1) == 0 && s.size() > 1)
                s[pick(1, (unsigned)s.size() - 1)] = (char)pick(0, 255);
            return s;
        }
        default:
            return "\xEF\xBB\xBF";
        }
    };
    std::vector<std::string> inputs;
    for (int i = 0; i < 30000; i++) {
        std::string s;
        const unsigned n = i < 200 ? pick(500, 3000) : pick(0, 24);
        for (unsigned k = 0; k < n; k++)
            s += piece();
        inputs.push_back(s);
    }
    expect_same_as_python(inputs);
}

// --- Writer and mappings ------------------------------------------------

// Every scalar value, written one by one into exactly the room it needs,
// gives the bytes of Python's encoder.
TEST(Utf8Writer, WritesEveryScalarValueAsPythonDoes)
{
    if (ICV_PYTHON3[0] == '\0')
        GTEST_SKIP() << "python3 not found";
    const std::string cmd =
        std::string(ICV_PYTHON3)
        + " -c \"import sys; sys.stdout.buffer.write(''.join(chr(c) for c in range(0x110000)"
          " if not 0xD800 <= c <= 0xDFFF).encode('utf-8'))\"";
    FILE *f = popen(cmd.c_str(), "r");
    std::string want;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        want.append(buf, n);
    ASSERT_EQ(pclose(f), 0);

    std::string got;
    size_t errors = 0;
    for (unsigned c = 0; c < 0x110000; c++) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        generic_iconv_state st{};
        unsigned inc = UNSET;
        if (utf8_desc.ucs4_to_inc(&inc, &c, sizeof c) != 4 || inc != c) {
            errors += errors < 5 ? (ADD_FAILURE() << "ucs4_to_inc " << c, 1) : 1;
            continue;
        }
        unsigned char out[4];
        const size_t room = utf8_length(c);
        // One byte short: E2BIG, nothing written.
        memset(out, 0xEE, sizeof out);
        if (utf8_desc.output_char(&st, inc, out, room - 1) != 0 || st._errno != E2BIG
            || out[0] != 0xEE)
            errors += errors < 5 ? (ADD_FAILURE() << "room short " << c, 1) : 1;
        st._errno = 0;
        const int w = utf8_desc.output_char(&st, inc, out, room);
        if (w != (int)room || st._errno != 0)
            errors += errors < 5 ? (ADD_FAILURE() << "output_char " << c, 1) : 1;
        got.append((const char *)out, room);
    }
    EXPECT_EQ(errors, 0u);
    EXPECT_TRUE(got == want) << "the written bytes differ from Python's";
}

TEST(Utf8Mapping, RefusesWhatUtf8CannotHoldAndPassesTheRest)
{
    const struct {
        unsigned cp;
        int ret;
    } cases[] = {
        {0x41, 4},
        {0xD7FF, 4},
        {0xD800, 0},
        {0xDFFF, 0},
        {0xE000, 4},
        {0xFEFF, 4},
        {0xFFFF, 4},
        {0x10FFFF, 4},
        {0x110000, 0},
        {0x7FFFFFFF, 0},
        // Composite codes are no code points (the engine's output step
        // expands them before UTF-8 sees them); -1 is no character.
        {COMPOSITE_INC_MIN, 0},
        {0xFFFF8862u, 0},
        {0xFFFFFFFFu, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cp);
        unsigned inc = UNSET;
        EXPECT_EQ(utf8_desc.ucs4_to_inc(&inc, &c.cp, sizeof c.cp), c.ret);
        EXPECT_EQ(inc, c.ret ? c.cp : UNSET);
    }
    // A run of several code points: the first one only (the engine calls
    // again for the rest, as it does for a transliteration).
    const unsigned two[2] = {0x4E00, 0x41};
    unsigned inc = UNSET;
    EXPECT_EQ(utf8_desc.ucs4_to_inc(&inc, two, sizeof two), 4);
    EXPECT_EQ(inc, 0x4E00u);

    unsigned ucs4[GENERIC_UCS4_BUF_UNITS] = {};
    size_t len = 0;
    EXPECT_EQ(utf8_desc.inc_to_ucs4(ucs4, &len, 0x20000), 4);
    EXPECT_EQ(ucs4[0], 0x20000u);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(utf8_desc.inc_to_ucs4(ucs4, &len, NO_CHAR_INC), -1);

    // The hex-escape slots that restoration reads.
    EXPECT_EQ(utf8_desc.ascii_hex_to_int('a'), 10);
    EXPECT_EQ(utf8_desc.ascii_hex_to_int('F'), 15);
    EXPECT_EQ(utf8_desc.ascii_hex_to_int(0xFF10), -1);
    EXPECT_EQ(utf8_desc.illegal_prefix[0], (unsigned)'I');
    EXPECT_EQ(utf8_desc.non_id_prefix[0], (unsigned)'N');
    EXPECT_EQ(utf8_desc.init_udata, nullptr); // no state: nothing to save or reset
}

} // namespace
