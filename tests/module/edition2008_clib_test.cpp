// BIG5-HKSCS2008 against the C library's BIG5-HKSCS, which is that edition:
// every single byte and every two-byte code decoded, every code point
// encoded, by our modules and by iconv(3). Where they differ,
// encodings/big5hkscs/BIG5-HKSCS2008_clib_differences.tsv has the row and its reason,
// and the list has no row more (the other pairs of the edition convert as
// the UCS-4BE ones: unicode_pairs_test). A round trip; the 2004 edition's
// modules still do not know the 68 additions.
#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "icv_test_pairs.h"

namespace {

using module = icv_module;

// A module of the build's module folder, by its pair's name; loaded once.
const module &load(const std::string &pair) { return icvtest::pair_named(pair).module(); }

// One text through a conversion function, then a flush: the output, or
// "illegal"/"incomplete" when the call stops; whether characters had no
// counterpart (a module's result counts them).
struct outcome {
    std::string out;
    const char *error = nullptr;
    bool unmapped = false;
};
template <typename Call> outcome run(Call call, const std::string &in)
{
    outcome o;
    char buf[64];
    const char *ip = in.data();
    size_t il = in.size();
    char *op = buf;
    size_t ol = sizeof buf;
    size_t r = call(&ip, &il, &op, &ol);
    if (r == (size_t)-1) {
        o.error = errno == EINVAL ? "incomplete" : "illegal";
        call(nullptr, nullptr, nullptr, nullptr); // reset
        return o;
    }
    o.unmapped = r > 0;
    r = call(nullptr, nullptr, &op, &ol);
    o.out.assign(buf, sizeof buf - ol);
    return o;
}

struct ours {
    const module &m;
    void *cd;
    explicit ours(const std::string &pair) : m(load(pair)), cd(m.open(NULL)) {}
    ~ours() { m.close(cd); }
    outcome operator()(const std::string &in)
    {
        return run([this](const char **ip, size_t *il, char **op,
                          size_t *ol) { return m.iconv(cd, ip, il, op, ol); },
                   in);
    }
};

struct clib {
    iconv_t cd;
    clib(const char *to, const char *from) : cd(iconv_open(to, from)) {}
    ~clib()
    {
        if (cd != (iconv_t)-1)
            iconv_close(cd);
    }
    outcome operator()(const std::string &in)
    {
        return run([this](const char **ip, size_t *il, char **op,
                          size_t *ol) { return iconv(cd, const_cast<char **>(ip), il, op, ol); },
                   in);
    }
};

std::string hex(const std::string &bytes)
{
    std::string s;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X", c);
        s += b;
    }
    return s;
}
std::string u(uint32_t cp)
{
    char b[16];
    snprintf(b, sizeof b, "U+%04X", cp);
    return b;
}

// A code point in UCS-4BE.
std::string ucs4be(uint32_t cp)
{
    return {(char)(cp >> 24), (char)(cp >> 16), (char)(cp >> 8), (char)cp};
}
// How a decoding result reads in the list: its code points, or the error.
std::string decoded(const outcome &o)
{
    if (o.error)
        return o.error;
    std::string s;
    for (size_t i = 0; i + 4 <= o.out.size(); i += 4) {
        const auto *b = (const unsigned char *)o.out.data() + i;
        s += (s.empty() ? "" : " ") + u((uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    }
    return s;
}
// How an encoding result reads in the list: its bytes, "none" for a
// character without a counterpart, "nothing written".
std::string encoded(const outcome &o)
{
    if (o.error || o.unmapped)
        return "none";
    return o.out.empty() ? "nothing written" : hex(o.out);
}

using row = std::tuple<std::string, std::string, std::string, std::string>;

// The rows of the committed list, a range of code points one row each.
std::set<row> listed_differences()
{
    std::ifstream f(ICV_CLIB_DIFFERENCES);
    EXPECT_TRUE(f.good()) << ICV_CLIB_DIFFERENCES;
    std::set<row> rows;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> field;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, '\t');)
            field.push_back(x);
        EXPECT_EQ(field.size(), 5u) << line;
        if (field.size() != 5)
            continue;
        EXPECT_FALSE(field[4].empty()) << "a row without its reason: " << line;
        const size_t dots = field[1].find("..");
        if (dots == std::string::npos) {
            rows.insert({field[0], field[1], field[2], field[3]});
            continue;
        }
        const uint32_t first = (uint32_t)std::stoul(field[1].substr(2, dots - 2), nullptr, 16);
        const uint32_t last = (uint32_t)std::stoul(field[1].substr(dots + 4), nullptr, 16);
        for (uint32_t cp = first; cp <= last; cp++)
            rows.insert({field[0], u(cp), field[2], field[3]});
    }
    return rows;
}

bool well_formed_trail(unsigned t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); }

// Every single byte and every well-formed two-byte code.
std::vector<std::string> every_code()
{
    std::vector<std::string> codes;
    for (unsigned b = 0; b < 0x100; b++)
        codes.push_back(std::string(1, (char)b));
    for (unsigned lead = 0x81; lead <= 0xFE; lead++)
        for (unsigned trail = 0x40; trail <= 0xFE; trail++)
            if (well_formed_trail(trail))
                codes.push_back({(char)lead, (char)trail});
    return codes;
}

bool scalar_value(uint32_t cp) { return cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF); }

class Edition2008 : public ::testing::Test {
  protected:
    void SetUp() override
    {
        iconv_t t = iconv_open("UCS-4BE", "BIG5-HKSCS");
        if (t == (iconv_t)-1)
            GTEST_SKIP() << "the C library has no BIG5-HKSCS";
        iconv_close(t);
    }
};

TEST_F(Edition2008, DiffersFromTheCLibraryAsListedOnly)
{
    std::set<row> found;
    {
        ours dec("BIG5-HKSCS2008%UCS-4BE");
        clib lib("UCS-4BE", "BIG5-HKSCS");
        for (const std::string &code : every_code()) {
            const std::string a = decoded(dec(code)), b = decoded(lib(code));
            if (a != b)
                found.insert({"decode", hex(code), a, b});
        }
    }
    {
        ours enc("UCS-4BE%BIG5-HKSCS2008");
        clib lib("BIG5-HKSCS", "UCS-4BE");
        for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
            if (!scalar_value(cp))
                continue;
            const std::string in = ucs4be(cp);
            const std::string a = encoded(enc(in)), b = encoded(lib(in));
            if (a != b)
                found.insert({"encode", u(cp), a, b});
        }
    }
    const std::set<row> listed = listed_differences();
    for (const row &r : found)
        EXPECT_TRUE(listed.count(r))
            << "not listed: " << std::get<0>(r) << " " << std::get<1>(r) << " ours "
            << std::get<2>(r) << ", C library " << std::get<3>(r);
    for (const row &r : listed)
        EXPECT_TRUE(found.count(r))
            << "listed, but no longer so: " << std::get<0>(r) << " " << std::get<1>(r);
}

// Every code of the edition through UTF-8 and back gives its own bytes, but
// for the duplicates, which come back as the code the edition writes for
// their character; the four sequences come back as their codes.
TEST_F(Edition2008, RoundTripThroughUtf8)
{
    const std::map<std::string, std::string> twin = {
        {"A1FE", "A241"}, {"A240", "A242"}, {"A2CC", "A451"}, {"A2CE", "A4CA"},
        {"F9E9", "A2A5"}, {"F9EA", "A2A6"}, {"F9EB", "A2A7"}, {"F9F9", "A2A4"},
        {"F9FA", "A27E"}, {"F9FB", "A2A1"}, {"F9FC", "A2A2"}, {"F9FD", "A2A3"},
    };
    ours dec("BIG5-HKSCS2008%UTF-8");
    ours enc("UTF-8%BIG5-HKSCS2008");
    size_t codes = 0, twins = 0;
    for (const std::string &code : every_code()) {
        const outcome d = dec(code);
        if (d.error)
            continue;
        codes++;
        const outcome back = enc(d.out);
        ASSERT_EQ(back.error, nullptr) << hex(code);
        auto it = twin.find(hex(code));
        twins += it != twin.end();
        EXPECT_EQ(hex(back.out), it == twin.end() ? hex(code) : it->second);
    }
    EXPECT_EQ(twins, twin.size());
    EXPECT_GT(codes, 18400u);
}

// The 68 codes and their code points are the 2008 edition's only: the 2004
// edition's modules refuse them, the 2008 ones convert them.
TEST_F(Edition2008, TheAdditionsAreNotThe2004Editions)
{
    ours dec2004("BIG5-HKSCS2004%UCS-4BE"), dec2008("BIG5-HKSCS2008%UCS-4BE"),
        dec2008_utf8("BIG5-HKSCS2008%UTF-8");
    ours designed("UCS-4BE%BIG5-HKSCS2004"), enc2004("UTF-8%BIG5-HKSCS2004"),
        enc2008("UTF-8%BIG5-HKSCS2008");
    for (unsigned trail = 0x40; trail <= 0xFE; trail++) {
        if (!well_formed_trail(trail))
            continue;
        const std::string code = {(char)0x87, (char)trail};
        const outcome d = dec2008(code);
        if (trail < 0x7A || trail > 0xDF) {
            EXPECT_EQ(decoded(d), decoded(dec2004(code))) << hex(code);
            continue;
        }
        ASSERT_EQ(d.error, nullptr) << hex(code);
        EXPECT_STREQ(dec2004(code).error, "illegal") << hex(code);
        EXPECT_EQ(encoded(designed(d.out)), "none") << hex(code);
        const std::string cp_utf8 = dec2008_utf8(code).out;
        EXPECT_EQ(encoded(enc2004(cp_utf8)), "none") << hex(code);
        EXPECT_EQ(encoded(enc2008(cp_utf8)), hex(code));
    }
}

} // namespace
