// BIG5-HKSCS2001 against ICU's ibm-5471, which is that edition: every single
// byte and every two-byte code decoded, every code point encoded, by our
// modules and by ICU's C API. Where they differ,
// encodings/big5hkscs/BIG5-HKSCS2001_icu_differences.tsv has the row and its reason,
// and the list has no row more (the other pairs of the edition convert as
// the UCS-4BE ones: unicode_pairs_test). Every code the 2004 edition added
// is refused by the 2001 edition both ways, as a character without a
// counterpart when encoding, with the usual replacements.
#include <stdint.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "edition_sweep.h"
#include "generic_iconv/icv_module.h"

namespace {

using namespace sweep;

// ibm-5471 through ICU's C API, one whole input a call with a flush, the
// stop callbacks and ICU's default fallback setting: as the generator of
// the list asks it (tools/big5hk_sources.py, IcuConverter).
struct icu {
    UConverter *cnv = nullptr;
    icu()
    {
        UErrorCode err = U_ZERO_ERROR;
        cnv = ucnv_open("ibm-5471_P100-2006", &err);
        if (U_FAILURE(err)) {
            cnv = nullptr;
            return;
        }
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, NULL, NULL, NULL, &err);
        ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, NULL, NULL, NULL, &err);
    }
    ~icu()
    {
        if (cnv)
            ucnv_close(cnv);
    }
    icu(const icu &) = delete;
    icu &operator=(const icu &) = delete;
    std::string decode(const std::string &in)
    {
        UChar buf[16];
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(cnv, buf, 16, in.data(), (int32_t)in.size(), &err);
        if (U_FAILURE(err))
            return err == U_TRUNCATED_CHAR_FOUND ? "incomplete" : "illegal";
        std::string s;
        for (int32_t i = 0; i < n; i++) {
            uint32_t cp = buf[i];
            if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (buf[++i] - 0xDC00u);
            s += (s.empty() ? "" : " ") + u(cp);
        }
        return s;
    }
    std::string encode(uint32_t cp)
    {
        UChar src[2];
        int32_t len = 1;
        if (cp < 0x10000) {
            src[0] = (UChar)cp;
        } else {
            src[0] = (UChar)(0xD800 + ((cp - 0x10000) >> 10));
            src[1] = (UChar)(0xDC00 + ((cp - 0x10000) & 0x3FF));
            len = 2;
        }
        char out[16];
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(cnv, out, sizeof out, src, len, &err);
        if (U_FAILURE(err))
            return "none";
        return n == 0 ? "nothing written" : hex(std::string(out, (size_t)n));
    }
};

// The tags the list's head explains ("#   tag: why").
std::set<std::string> reason_tags()
{
    std::ifstream f(ICV_ICU_DIFFERENCES);
    std::set<std::string> tags;
    std::string line;
    while (std::getline(f, line)) {
        const size_t colon = line.find(": ");
        if (line.rfind("#   ", 0) == 0 && colon != std::string::npos && colon > 4)
            tags.insert(line.substr(4, colon - 4));
    }
    return tags;
}

// The codes the 2004 edition added, which the 2001 edition lacks.
std::vector<unsigned> lacked_codes()
{
    static const unsigned lacks[] = {
#include "encodings/big5hkscs/BIG5-HKSCS2001_table.inc"
    };
    return {std::begin(lacks), std::end(lacks)};
}

std::string code_bytes(unsigned code) { return {(char)(code >> 8), (char)code}; }

class Edition2001 : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (lib.cnv == nullptr)
            GTEST_SKIP() << "ICU has no ibm-5471";
    }
    icu lib;
};

TEST_F(Edition2001, DiffersFromIbm5471AsListedOnly)
{
    std::set<row> found;
    {
        ours dec("BIG5-HKSCS2001%UCS-4BE");
        for (const std::string &code : every_code()) {
            const std::string a = decoded(dec(code)), b = lib.decode(code);
            if (a != b)
                found.insert({"decode", hex(code), a, b});
        }
    }
    {
        ours enc("UCS-4BE%BIG5-HKSCS2001");
        for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
            if (!scalar_value(cp))
                continue;
            const std::string a = encoded(enc(ucs4be(cp))), b = lib.encode(cp);
            if (a != b)
                found.insert({"encode", u(cp), a, b});
        }
    }
    const std::set<std::string> tags = reason_tags();
    ASSERT_FALSE(tags.empty()) << ICV_ICU_DIFFERENCES;
    expect_only_listed(found,
                       listed_differences(ICV_ICU_DIFFERENCES,
                                          [&](const std::string &why) { return tags.count(why); }),
                       "ibm-5471");
}

// Each code the 2004 edition added: the 2004 edition's modules read and
// write it; the 2001 edition's decoder finds it illegal, and its encoders
// find its character without a counterpart, which the usual flags replace
// ("?", hex escape of the input bytes) or drop; ibm-5471 has neither.
TEST_F(Edition2001, EveryAdditionOfThe2004EditionIsRefused)
{
    ours dec2004("BIG5-HKSCS2004%UTF-8"), dec2001("BIG5-HKSCS2001%UCS-4BE");
    ours enc2004("UTF-8%BIG5-HKSCS2004"), enc2001("UTF-8%BIG5-HKSCS2001"),
        enc2001_be("UCS-4BE%BIG5-HKSCS2001");
    ours hex2001("UTF-8%BIG5-HKSCS2001", NON_ID_REPLACE_HEX),
        discard2001("UTF-8%BIG5-HKSCS2001", NON_ID_DISCARD);
    const std::vector<unsigned> lacks = lacked_codes();
    ASSERT_EQ(lacks.size(), 123u);
    std::map<unsigned, unsigned> per_row;
    for (unsigned code : lacks) {
        per_row[code >> 8]++;
        const std::string bytes = code_bytes(code);
        const outcome d = dec2004(bytes);
        ASSERT_EQ(d.error, nullptr) << hex(bytes);
        const std::string utf8 = d.out;
        EXPECT_EQ(encoded(enc2004(utf8)), hex(bytes));
        EXPECT_STREQ(dec2001(bytes).error, "illegal") << hex(bytes);
        EXPECT_EQ(lib.decode(bytes), "illegal") << hex(bytes);

        const outcome e = enc2001(utf8 + "a");
        EXPECT_TRUE(e.unmapped) << hex(bytes);
        EXPECT_EQ(e.out, "?a") << hex(bytes);
        std::string escapes;
        for (unsigned char b : utf8) {
            char esc[8];
            snprintf(esc, sizeof esc, "NI--%02X", b);
            escapes += esc;
        }
        EXPECT_EQ(hex2001(utf8 + "a").out, escapes + "a") << hex(bytes);
        EXPECT_EQ(discard2001(utf8 + "a").out, "a") << hex(bytes);
        const std::vector<uint32_t> cps = code_points(ours("BIG5-HKSCS2004%UCS-4BE")(bytes).out);
        ASSERT_EQ(cps.size(), 1u);
        EXPECT_EQ(encoded(enc2001_be(ucs4be(cps[0]))), "none") << hex(bytes);
        EXPECT_EQ(lib.encode(cps[0]), "none") << hex(bytes);
    }
    EXPECT_EQ(per_row, (std::map<unsigned, unsigned>{{0x87, 57}, {0x8C, 35}, {0x8D, 31}}));
}

} // namespace
