// The private-use code points of Unicode 3.0-era text (SET_LEGACY_PUA) on
// every pair of the module folder. The era's text is made by ICU's
// ibm-5471, through its C API, from Big5-HKSCS bytes: with the setting on,
// every writer turns it back into those bytes and every decoder turns those
// bytes into it; with the setting off (as at open) nothing differs from a
// module without it.
#include <errno.h>
#include <stdint.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include "edition_sweep.h"
#include "generic_iconv/icv_module.h"

namespace {

using namespace sweep;

// UTF-8 of code points.
std::string utf8(const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) {
            s += (char)c;
        } else if (c < 0x800) {
            s += (char)(0xC0 | c >> 6);
            s += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += (char)(0xE0 | c >> 12);
            s += (char)(0x80 | (c >> 6 & 0x3F));
            s += (char)(0x80 | (c & 0x3F));
        } else {
            s += (char)(0xF0 | c >> 18);
            s += (char)(0x80 | (c >> 12 & 0x3F));
            s += (char)(0x80 | (c >> 6 & 0x3F));
            s += (char)(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Code points of one ibm-5471 decoding, or none when it fails.
std::vector<uint32_t> icu_decode(UConverter *cnv, const std::string &in)
{
    UChar buf[16];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(cnv, buf, 16, in.data(), (int32_t)in.size(), &err);
    std::vector<uint32_t> cps;
    if (U_FAILURE(err))
        return cps;
    for (int32_t i = 0; i < n; i++) {
        uint32_t cp = buf[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (buf[++i] - 0xDC00u);
        cps.push_back(cp);
    }
    return cps;
}

bool private_use(uint32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

// A whole text through a pair in one call and a flush, with the setting as
// given; "illegal" or "none" when the call stops or counts a character
// without a counterpart.
std::string convert(const std::string &pair, const std::string &in, bool legacy, size_t piece = 0)
{
    const icv_module &m = icvtest::pair_named(pair).module();
    void *cd = m.open_attr(0, NULL);
    int on = legacy ? 1 : 0;
    EXPECT_EQ(m.iconvctl(cd, SET_LEGACY_PUA, &on), 0) << pair;
    std::string out(in.size() * 4 + 16, '\0');
    char *op = out.data();
    size_t ol = out.size();
    // Pieces of `piece` bytes (all at once for 0); what a call leaves of
    // its piece (a character cut by its end) is offered again with the next.
    const char *ip = in.data();
    size_t left = in.size(), offered = 0, unmapped = 0;
    bool failed = false;
    while (left > 0 && !failed) {
        offered = piece == 0 ? left : std::min(left, offered + piece);
        size_t il = offered;
        const size_t r = m.iconv(cd, &ip, &il, &op, &ol);
        left -= offered - il;
        if (r == (size_t)-1) // a cut character is fine while more input follows
            failed = errno != EINVAL || il == left;
        else
            unmapped += r;
        offered = il;
    }
    if (!failed && m.iconv(cd, nullptr, nullptr, &op, &ol) == (size_t)-1)
        failed = true;
    m.close(cd);
    if (failed)
        return "illegal";
    if (unmapped > 0)
        return "none";
    out.resize(out.size() - ol);
    return out;
}

// The era's text and the Big5-HKSCS bytes it was made from: every two-byte
// code of the 2001 edition (which every edition has) whose ibm-5471
// decoding is a private-use code point, or the code point the 2004 edition
// decodes it to, written back to the same code by the 2004 edition (so not
// the duplicates, nor the few symbols for which ibm-5471 chooses another
// code point); ASCII and line ends between them.
struct era_text {
    std::string big5;          // the original bytes
    std::string utf8;          // ibm-5471's decoding of them
    std::vector<uint32_t> cps; // the same, as code points
    size_t private_use = 0;    // of them private use
};

const era_text &text()
{
    static const era_text t = [] {
        era_text e;
        UErrorCode err = U_ZERO_ERROR;
        UConverter *cnv = ucnv_open("ibm-5471_P100-2006", &err);
        if (U_FAILURE(err))
            return e;
        ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, NULL, NULL, NULL, &err);
        ours dec("BIG5-HKSCS2001%UCS-4BE"), enc("UCS-4BE%BIG5-HKSCS2008");
        size_t n = 0;
        for (const std::string &code : every_code()) {
            if (code.size() != 2)
                continue;
            const std::vector<uint32_t> icu = icu_decode(cnv, code);
            const outcome d = dec(code);
            if (icu.size() != 1 || d.error != nullptr)
                continue;
            const std::vector<uint32_t> standard = code_points(d.out);
            const bool pua = private_use(icu[0]);
            if (!pua && !(standard == icu && enc(d.out).out == code))
                continue;
            e.private_use += pua;
            e.big5 += code;
            e.cps.push_back(icu[0]);
            if (++n % 40 == 0) {
                e.big5 += "ab\n";
                e.cps.insert(e.cps.end(), {'a', 'b', '\n'});
            }
        }
        ucnv_close(cnv);
        e.utf8 = utf8(e.cps);
        return e;
    }();
    return t;
}

std::string ucs4be_of(const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps)
        s += ucs4be(c);
    return s;
}

class LegacyPua : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (text().big5.empty())
            GTEST_SKIP() << "ICU has no ibm-5471";
        ASSERT_EQ(text().private_use, 1686u);
        ASSERT_GT(text().cps.size(), 18000u);
    }
};

// Each edition's UTF-8 and UCS-4BE writers read the era's text back into
// its bytes, in one call and in pieces of a few bytes.
TEST_F(LegacyPua, WritersReadTheEraTextBackIntoItsBytes)
{
    for (const char *edition : {"BIG5-HKSCS2004", "BIG5-HKSCS2008", "BIG5-HKSCS2001"}) {
        const std::string to_utf8 = std::string("UTF-8%") + edition;
        EXPECT_TRUE(convert(to_utf8, text().utf8, true) == text().big5) << to_utf8;
        for (size_t piece : {1u, 2u, 5u})
            EXPECT_TRUE(convert(to_utf8, text().utf8, true, piece) == text().big5)
                << to_utf8 << " in pieces of " << piece;
        if (std::string(edition) != "BIG5-HKSCS2004") {
            const std::string from_ucs4 = std::string("UCS-4BE%") + edition;
            EXPECT_TRUE(convert(from_ucs4, ucs4be_of(text().cps), true) == text().big5)
                << from_ucs4;
        }
    }
}

// Every writer of the module folder reads each private-use code point of
// the era as its code, and refuses it without the setting unless it had
// a code before (the designed table's 35, to the same codes).
TEST_F(LegacyPua, EveryWriterTakesEachPrivateUseCodePoint)
{
    std::map<uint32_t, std::string> code_of;
    for (size_t i = 0, b = 0; i < text().cps.size(); i++) {
        const uint32_t c = text().cps[i];
        const size_t len = c < 0x80 ? 1 : 2;
        if (private_use(c))
            code_of[c] = text().big5.substr(b, len);
        b += len;
    }
    ASSERT_EQ(code_of.size(), 1686u);
    for (const icvtest::module_pair &p : icvtest::module_pairs()) {
        if (p.decodes())
            continue;
        size_t kept = 0;
        for (const auto &[cp, code] : code_of) {
            const std::string in = icvtest::source_text(p, {cp});
            ASSERT_EQ(convert(p.name, in, true), code) << p.name << " " << u(cp);
            const std::string off = convert(p.name, in, false);
            kept += off == code;
            EXPECT_TRUE(off == code || off == "none") << p.name << " " << u(cp) << ": " << off;
        }
        EXPECT_EQ(kept, 35u) << p.name;
    }
}

// Every decoder of the module folder writes the era's text for its bytes
// with the setting on, and standard code points without it.
TEST_F(LegacyPua, DecodersWriteTheEraText)
{
    const std::string want = convert("UTF-8%BIG5-HKSCS2004", text().utf8, true);
    ASSERT_TRUE(want == text().big5);
    for (const icvtest::module_pair &p : icvtest::module_pairs()) {
        if (!p.decodes())
            continue;
        // Read back by a whole-edition writer (UCS-4BE to BIG5-HKSCS2004 is
        // the designed module, which covers less; the text has no 2008
        // addition).
        const std::string writer =
            p.to + (p.to == "UCS-4BE" ? "%BIG5-HKSCS2008" : "%BIG5-HKSCS2004");
        const std::string on = convert(p.name, text().big5, true);
        const std::string back = convert(writer, on, true);
        EXPECT_TRUE(back == text().big5) << p.name << ": the setting's output read back";
        if (p.to == "UTF-8") {
            EXPECT_TRUE(on == text().utf8) << p.name;
            for (size_t piece : {1u, 3u})
                EXPECT_TRUE(convert(p.name, text().big5, true, piece) == text().utf8)
                    << p.name << " in pieces of " << piece;
        }
        const std::string off = convert(p.name, text().big5, false);
        ASSERT_NE(off, "illegal") << p.name;
        EXPECT_TRUE(convert(writer, off, false) == text().big5) << p.name;
        if (p.to == "UTF-8") {
            EXPECT_EQ(off.find("\xEE"), std::string::npos) << p.name << ": private use written";
            EXPECT_NE(off, on);
        }
    }
}

// The setting: off at open, on and off by request, kept by a reset and by
// SET_FLAGS with every bit set.
TEST(LegacyPuaSetting, OffAtOpenAndSetOnlyByItsRequest)
{
    for (const icvtest::module_pair &p : icvtest::module_pairs()) {
        const icv_module &m = p.module();
        void *cd = m.open_attr(0xFFFF, NULL);
        int v = -1;
        ASSERT_EQ(m.iconvctl(cd, GET_LEGACY_PUA, &v), 0) << p.name;
        EXPECT_EQ(v, 0) << p.name;
        int all = -1;
        ASSERT_EQ(m.iconvctl(cd, SET_FLAGS, &all), 0);
        ASSERT_EQ(m.iconvctl(cd, GET_LEGACY_PUA, &v), 0);
        EXPECT_EQ(v, 0) << p.name << ": SET_FLAGS turned it on";
        int on = 7;
        ASSERT_EQ(m.iconvctl(cd, SET_LEGACY_PUA, &on), 0) << p.name;
        m.iconv(cd, nullptr, nullptr, nullptr, nullptr); // reset
        ASSERT_EQ(m.iconvctl(cd, GET_LEGACY_PUA, &v), 0);
        EXPECT_EQ(v, 1) << p.name;
        int off = 0;
        ASSERT_EQ(m.iconvctl(cd, SET_LEGACY_PUA, &off), 0);
        ASSERT_EQ(m.iconvctl(cd, GET_LEGACY_PUA, &v), 0);
        EXPECT_EQ(v, 0) << p.name;
        m.close(cd);
    }
}

} // namespace
