// The whole-edition tables: the generated sources against a fresh run of
// their generator, and what the compile-time proofs cannot state: that the
// edition table encodes every decoded code point back to a code that decodes
// to it, that only the listed duplicates are unreachable, and that the
// designed table's entries stand in it unchanged.
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "icv_test_generated.h"

namespace {

constexpr ucs4_big5hk_entry designed[] = {
#include "encodings/big5hkscs/BIG5-HKSCS2004_table.inc"
};

TEST(EditionTables, RegenerateByteForByte)
{
    const std::string python = ICV_DECODE_PYTHON3;
    if (python.empty() || access(python.c_str(), X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    if (!icvtest::on_path("uconv"))
        GTEST_SKIP() << "uconv (icu-devtools) is not installed";
    iconv_t clib = iconv_open("UCS-4BE", "BIG5-HKSCS");
    if (clib == (iconv_t)-1)
        GTEST_SKIP() << "the C library has no BIG5-HKSCS";
    iconv_close(clib);
    const std::string src = ICV_DECODE_SOURCE_DIR;
    EXPECT_EQ(icvtest::regenerate_and_compare(python, src + "/tools/gen_big5hk_decode.py", nullptr,
                                              {"BIG5-HKSCS2004_edition_table.inc",
                                               "BIG5-HKSCS2004_compose_table.inc",
                                               "BIG5-HKSCS2008_table.inc"},
                                              src + "/encodings/big5hkscs"),
              "");
}

// The 2001 edition's lacked codes, the private-use code points of Unicode
// 3.0-era text and the list of differences from ibm-5471, which the
// generator asks through ICU's C API.
TEST(EditionTables, The2001DataRegeneratesByteForByte)
{
    const std::string python = ICV_DECODE_PYTHON3;
    if (python.empty() || access(python.c_str(), X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    const std::string src = ICV_DECODE_SOURCE_DIR;
    EXPECT_EQ(
        icvtest::regenerate_and_compare(python, src + "/tools/gen_big5hk_2001.py", nullptr,
                                        {"BIG5-HKSCS2001_table.inc", "BIG5-HKSCS_pua30_table.inc",
                                         "BIG5-HKSCS2001_icu_differences.tsv"},
                                        src + "/encodings/big5hkscs"),
        "");
}

TEST(EditionTables, EncodingInvertsDecoding)
{
    std::map<unsigned, unsigned> edition;
    for (const ucs4_big5hk_entry &e : big5hk_edition_tab)
        edition[e.ucs4] = e.big5;
    std::map<unsigned, unsigned> decode;
    for (const big5hk_ucs4_entry &e : big5hk_decode_tab)
        decode[e.big5] = e.ucs4;

    // Every code decodes to something the edition encodes, to this code or
    // to the other code of a duplicate pair.
    std::set<unsigned> unreached;
    for (const auto &[code, cp] : decode) {
        auto it = edition.find(cp);
        ASSERT_NE(it, edition.end()) << std::hex << "code " << code;
        EXPECT_EQ(decode.at(it->second), cp) << std::hex << "code " << code;
        if (it->second != code)
            unreached.insert(code);
    }
    const std::set<unsigned> duplicates = {0xA1FE, 0xA240, 0xA2CC, 0xA2CE, 0xF9E9, 0xF9EA,
                                           0xF9EB, 0xF9F9, 0xF9FA, 0xF9FB, 0xF9FC, 0xF9FD};
    EXPECT_EQ(unreached, duplicates);

    // The designed entries stand unchanged; the rest are code points that
    // decoding gives.
    for (const ucs4_big5hk_entry &e : designed)
        EXPECT_EQ(edition.at(e.ucs4), e.big5) << std::hex << "U+" << e.ucs4;
    size_t extra = 0;
    std::set<unsigned> decoded_cps;
    for (const auto &[code, cp] : decode)
        decoded_cps.insert(cp);
    for (const auto &[cp, code] : edition) {
        if (std::binary_search(std::begin(designed), std::end(designed), ucs4_big5hk_entry{cp, 0},
                               [](auto a, auto b) { return a.ucs4 < b.ucs4; }))
            continue;
        extra++;
        EXPECT_TRUE(decoded_cps.count(cp)) << std::hex << "U+" << cp;
    }
    EXPECT_EQ(extra, BIG5HK_EDITION_TAB_LEN - UNICODE_BIG5HK_TAB_LEN);

    // Lookups agree with the tables.
    for (const auto &[cp, code] : edition)
        ASSERT_EQ(big5hk_edition_code_of(cp), code) << std::hex << cp;
    for (unsigned cp = 0x80; cp < 0x110000; cp++) {
        auto it = edition.find(cp);
        ASSERT_EQ(big5hk_edition_code_of(cp), it == edition.end() ? 0u : it->second)
            << std::hex << cp;
    }
    for (unsigned lead = 0x81; lead <= 0xFE; lead++) {
        for (unsigned trail = 0; trail < 0x100; trail++) {
            if (big5hk_trail_index(trail) < 0)
                continue;
            auto it = decode.find(lead << 8 | trail);
            ASSERT_EQ(big5hk_decode_code(lead, trail), it == decode.end() ? 0u : it->second);
        }
    }
}

TEST(EditionTables, SequencesAndSamples)
{
    // The four codes of a letter and a mark, each entry's composite code the
    // code itself marked; samples of each kind of entry the edition adds.
    const struct {
        unsigned code, first, second;
    } seqs[] = {
        {0x8862, 0xCA, 0x304}, {0x8864, 0xCA, 0x30C}, {0x88A3, 0xEA, 0x304}, {0x88A5, 0xEA, 0x30C}};
    for (unsigned i = 0; i < BIG5HK_COMPOSE_TAB_LEN; i++) {
        const compose_entry &e = big5hk_compose_tab[i];
        EXPECT_EQ(e.len, 2u);
        EXPECT_EQ(e.seq[0], seqs[i].first);
        EXPECT_EQ(e.seq[1], seqs[i].second);
        EXPECT_EQ(e.inc, BIG5HK_COMPOSITE(seqs[i].code));
        EXPECT_EQ(big5hk_decode_code(seqs[i].code >> 8, seqs[i].code & 0xFF), e.inc);
        EXPECT_EQ(big5hk_edition_code_of(e.inc), seqs[i].code);
    }
    const struct {
        unsigned code, cp;
    } samples[] = {
        {0x8740, 0x43F0},  // row 87, a 2004 addition
        {0x8840, 0x31C0},  // standard code point of a private-use entry
        {0x9EE5, 0x27F2E}, // the designed table has U+47B6 for it
        {0xA15A, 0x2574},  // a code the designed table leaves without entry
        {0xA4A1, 0x4E11},  // an ordinary Big5 character
    };
    for (const auto &s : samples) {
        EXPECT_EQ(big5hk_decode_code(s.code >> 8, s.code & 0xFF), s.cp) << std::hex << s.code;
        EXPECT_EQ(big5hk_edition_code_of(s.cp), s.code) << std::hex << s.code;
    }
    EXPECT_EQ(big5hk_edition_code_of(0xF303), 0x8840u); // designed entries stay
    EXPECT_EQ(big5hk_edition_code_of(0x47B6), 0x9EE5u);
    EXPECT_EQ(big5hk_decode_code(0x81, 0x40), 0u); // user-defined area
    EXPECT_EQ(big5hk_decode_code(0xA3, 0xE1), 0u);
}

} // namespace
