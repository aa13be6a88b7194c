// The 2008 edition's descriptors beside the 2004 edition's: each reads and
// writes by its own edition's tables, so the 68 additions are known to the
// 2008 edition only and everything else is the same in both.
#include <map>

#include <gtest/gtest.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_writer.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_read.h"
#include "encodings/big5hkscs/BIG5-HKSCS2008.h"

namespace {

// The code point a descriptor reads a two-byte code as, 0 when it refuses it.
unsigned read_code(const encoding_desc &d, unsigned code)
{
    const unsigned char in[2] = {(unsigned char)(code >> 8), (unsigned char)code};
    generic_iconv_state st{};
    unsigned inc = 0;
    const size_t n = d.read_char(&st, in, 2, &inc);
    EXPECT_EQ(n, 2u) << std::hex << code;
    if (st._errno != 0)
        return 0;
    EXPECT_EQ(inc, code);
    unsigned cp = 0;
    size_t len = 0;
    EXPECT_EQ(d.inc_to_ucs4(&cp, &len, inc), 4) << std::hex << code;
    return cp;
}

// The Big5 code a descriptor writes a code point as, 0 when it has none.
unsigned write_code(const encoding_desc &d, unsigned cp)
{
    unsigned inc = 0;
    return d.ucs4_to_inc(&inc, &cp, sizeof cp) == 0 ? 0 : inc;
}

TEST(Edition2008, EachEditionByItsOwnTables)
{
    const struct {
        unsigned code, cp_2004, cp_2008;
    } cases[] = {
        {0x877A, 0, 0x3875},      // first addition of 2008
        {0x87DC, 0, 0x2ADFF},     // an addition in plane 2
        {0x87DF, 0, 0x9FCB},      // last addition
        {0x87E0, 0, 0},           // after them, unassigned in both
        {0x8779, 0x749D, 0x749D}, // a 2004 addition just before them
        {0x8862, BIG5HK_COMPOSITE(0x8862), BIG5HK_COMPOSITE(0x8862)}, // a sequence
        {0xA15A, 0x2574, 0x2574}, // the 2004 answer the C library lacks
        {0xA2CC, 0x5341, 0x5341}, // a duplicate
        {0xA440, 0x4E00, 0x4E00},
        {0x8140, 0, 0}, // user-defined area
    };
    for (const auto &c : cases) {
        EXPECT_EQ(read_code(big5hk_read_desc, c.code), c.cp_2004) << std::hex << c.code;
        EXPECT_EQ(read_code(big5hk2008_read_desc, c.code), c.cp_2008) << std::hex << c.code;
        if (c.cp_2008 != 0 && c.code != 0xA2CC) {
            EXPECT_EQ(write_code(big5hk_edition_writer_desc, c.cp_2008), c.cp_2004 ? c.code : 0u)
                << std::hex << c.code;
            EXPECT_EQ(write_code(big5hk2008_writer_desc, c.cp_2008), c.code) << std::hex << c.code;
        }
    }
    // The designed table's own choices stay in both.
    for (const encoding_desc *d : {&big5hk_edition_writer_desc, &big5hk2008_writer_desc}) {
        EXPECT_EQ(write_code(*d, 0xF303), 0x8840u);
        EXPECT_EQ(write_code(*d, 0x2550), 0xA2A4u);
        EXPECT_EQ(write_code(*d, 0x5341), 0xA451u);
    }
}

TEST(Edition2008, TheTwoEditionsDifferByTheAdditionsOnly)
{
    std::map<unsigned, unsigned> decode_2004, added;
    for (const big5hk_ucs4_entry &e : big5hk_decode_tab)
        decode_2004[e.big5] = e.ucs4;
    for (const big5hk_ucs4_entry &e : big5hk2008_decode_tab) {
        auto it = decode_2004.find(e.big5);
        if (it == decode_2004.end())
            added[e.big5] = e.ucs4;
        else
            EXPECT_EQ(e.ucs4, it->second) << std::hex << e.big5;
        EXPECT_EQ(read_code(big5hk2008_read_desc, e.big5), e.ucs4) << std::hex << e.big5;
    }
    ASSERT_EQ(added.size(), 68u);
    EXPECT_EQ(added.begin()->first, 0x877Au);
    EXPECT_EQ(added.rbegin()->first, 0x87DFu);
    for (const auto &[code, cp] : added) {
        EXPECT_EQ(read_code(big5hk_read_desc, code), 0u) << std::hex << code;
        EXPECT_EQ(write_code(big5hk_edition_writer_desc, cp), 0u) << std::hex << cp;
        EXPECT_EQ(write_code(big5hk2008_writer_desc, cp), code) << std::hex << cp;
    }
    // Encoding: the 2004 edition's entries, each written the same, and the 68.
    size_t same = 0;
    for (const ucs4_big5hk_entry &e : big5hk2008_edition_tab) {
        EXPECT_EQ(write_code(big5hk2008_writer_desc, e.ucs4), e.big5) << std::hex << e.ucs4;
        same += write_code(big5hk_edition_writer_desc, e.ucs4) == e.big5;
    }
    EXPECT_EQ(same, (size_t)BIG5HK_EDITION_TAB_LEN);
}

} // namespace
