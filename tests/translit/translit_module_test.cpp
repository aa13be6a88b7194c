// The module with NON_ID_TRANSLITERATE and the built transliteration library
// in place of its fixed path: one or two characters of each category give the
// expected Big5-HKSCS bytes, characters without a transliteration still give
// "?", and the bundled simplified-Chinese sample comes out as traditional text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_interpose.h"
#include "icv_test_support.h"
#include "translit_test_util.h"

namespace {

using namespace translit_test;

class TranslitThroughModule : public ::testing::Test {
  protected:
    void SetUp() override
    {
        icv_test_set_translit_path(ICV_TRANSLIT_FILE);
        m = icv_test_module();
        cd = m->open_attr(NON_ID_TRANSLITERATE, nullptr);
        ASSERT_NE(cd, (void *)-1);
    }
    void TearDown() override
    {
        if (cd != (void *)-1)
            m->close(cd);
        icv_test_set_translit_path(nullptr);
    }

    // Whole conversion of cps, flush included; room is ample for the input.
    std::string convert_all(const std::vector<uint32_t> &cps, size_t *ret = nullptr)
    {
        const size_t room = cps.size() * 44 + 16;
        icvtest::call_result r = icvtest::convert(cd, icvtest::ucs4be(cps), room);
        EXPECT_NE(r.ret, size_t(-1)) << "errno " << r.err;
        EXPECT_EQ(r.in_left, 0u);
        icvtest::call_result f = icvtest::flush(cd, 16);
        EXPECT_NE(f.ret, size_t(-1));
        if (ret)
            *ret = r.ret;
        return r.out + f.out;
    }

    const icv_module *m = nullptr;
    void *cd = (void *)-1;
};

struct category_case {
    const char *what;
    std::vector<uint32_t> in;
    const char *bytes; // expected output, hex pairs
};

const category_case category_cases[] = {
    // Same Big5 code as Windows code page 950 or the HKSCS codec decode it.
    {"U+2027 hyphenation point, cp950's A145", {0x2027}, "A1 45"},
    {"U+FF5E fullwidth tilde, cp950's A1E3", {0xFF5E}, "A1 E3"},
    {"U+31C0 CJK stroke, HKSCS 8840", {0x31C0}, "88 40"},
    // Compatibility and width variants.
    {"U+FB01 ligature fi", {0xFB01}, "66 69"},
    {"U+3251 circled number 21", {0x3251}, "32 31"},
    {"U+FF71 halfwidth katakana a", {0xFF71}, "C7 7C"},
    {"U+FF61 halfwidth ideographic full stop", {0xFF61}, "A1 43"},
    // Simplified to traditional.
    {"U+4EEC men -> U+5011", {0x4EEC}, "AD CC"},
    {"U+8FD9 zhe -> U+9019", {0x8FD9}, "B3 6F"},
    // Letters without the marks the table lacks, punctuation, invisibles.
    {"U+0103 a with breve -> a", {0x0103}, "61"},
    {"U+1EC7 e with circumflex and dot below -> e with circumflex", {0x1EC7}, "88 A7"},
    {"U+2010 hyphen", {0x2010}, "2D"},
    {"e + U+0301 combining acute: the mark is left out", {0x65, 0x0301}, "65"},
    {"U+200B zero width space is left out", {0x41, 0x200B, 0x42}, "41 42"},
    // Nothing covers these: the module writes "?".
    {"U+1F600 emoji", {0x1F600}, "3F"},
    {"U+0E01 Thai letter", {0x0E01}, "3F"},
    {"mixed", {0x4E00, 0x4EEC, 0x1F600, 0x41}, "A4 40 AD CC 3F 41"},
};

TEST_F(TranslitThroughModule, OneOrTwoCharactersOfEachCategory)
{
    for (const category_case &c : category_cases) {
        SCOPED_TRACE(c.what);
        size_t ret = 0;
        EXPECT_EQ(icvtest::hex(convert_all(c.in, &ret)), icvtest::hex(icvtest::bytes(c.bytes)));
        // Transliterated or not, a character the table lacks counts 4.
        size_t non_identical = 0;
        for (uint32_t cp : c.in)
            non_identical += convertible(cp) ? 0 : 4;
        EXPECT_EQ(ret, non_identical);
    }
}

// A UTF-8 decoder for the sample (the test's own input, well-formed).
std::vector<uint32_t> utf8_code_points(const std::string &s)
{
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = s[i];
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        cps.push_back(cp);
        i += n;
    }
    return cps;
}

std::string module_bytes(unsigned cp)
{
    const unsigned code = module_codes()[cp];
    if (cp < 0x80)
        return std::string(1, char(code));
    return std::string{char(code >> 8), char(code & 0xFF)};
}

// The sample converts character by character to what the table and the
// library give; "?" only for characters no category covers, which are
// listed. A few words are checked against their known Big5 bytes too.
TEST_F(TranslitThroughModule, SimplifiedSampleBecomesTraditional)
{
    std::ifstream f(ICV_TRANSLIT_SAMPLE, std::ios::binary);
    ASSERT_TRUE(f) << ICV_TRANSLIT_SAMPLE;
    std::stringstream ss;
    ss << f.rdbuf();
    const std::vector<uint32_t> cps = utf8_code_points(ss.str());
    ASSERT_FALSE(cps.empty());

    translit_fn fn = library_fn();
    ASSERT_NE(fn, nullptr);
    std::string expected;
    std::string uncovered;
    size_t translated = 0;
    for (uint32_t cp : cps) {
        if (convertible(cp)) {
            expected += module_bytes(cp);
            continue;
        }
        unsigned out[11];
        size_t len = 0;
        if (fn(out, &len, &cp, sizeof cp)) {
            ++translated;
            for (size_t i = 0; i < len / 4; ++i)
                expected += module_bytes(out[i]);
        } else {
            expected += '?';
            char buf[16];
            std::snprintf(buf, sizeof buf, " U+%04X", cp);
            uncovered += buf;
        }
    }
    EXPECT_GT(translated, 0u);
    std::printf("sample: %zu characters, %zu transliterated, not covered:%s\n", cps.size(),
                translated, uncovered.empty() ? " none" : uncovered.c_str());

    size_t ret = 0;
    const std::string got = convert_all(cps, &ret);
    EXPECT_EQ(icvtest::hex(got), icvtest::hex(expected));
    EXPECT_EQ(uncovered, "") << "characters of the sample that no category covers";

    // 我們這, 圖書館 and 閱覽室, from their Big5 codes.
    for (const char *word : {"A7 DA AD CC B3 6F", "B9 CF AE D1 C0 5D", "BE 5C C4 FD AB C7"})
        EXPECT_NE(got.find(icvtest::bytes(word)), std::string::npos) << word;
}

} // namespace
