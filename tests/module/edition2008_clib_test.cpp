// BIG5-HKSCS2008 against the C library's BIG5-HKSCS, which is that edition:
// every single byte and every two-byte code decoded, every code point
// encoded, by our modules and by iconv(3). Where they differ,
// encodings/big5hkscs/BIG5-HKSCS2008_clib_differences.tsv has the row and its reason,
// and the list has no row more (the other pairs of the edition convert as
// the UCS-4BE ones: unicode_pairs_test). A round trip; the 2004 edition's
// modules still do not know the 68 additions.
#include <iconv.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "edition_sweep.h"

namespace {

using namespace sweep;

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
    expect_only_listed(found,
                       listed_differences(ICV_CLIB_DIFFERENCES,
                                          [](const std::string &why) { return !why.empty(); }),
                       "C library");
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
