// Every code point from U+0000 to U+10FFFF, and samples of the values above,
// through the built module: the table's bytes for its entries, the byte
// itself below U+0080, nothing for U+FEFF, EILSEQ for the refused values and
// "?" counted 4 for everything else. Converted in batches of 4096 code
// points; a batch that differs is converted again one code point per call
// to name the code points that differ.
#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "icv_test_support.h"

namespace {

using icvtest::call_result;
using icvtest::convert;
using icvtest::hex;
using icvtest::ucs4be;

const icv_module &mod() { return *icv_test_module(); }

bool refused(uint32_t v)
{
    return (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF || v > 0x7FFFFFFF;
}

class Exhaustive : public ::testing::Test {
  protected:
    void SetUp() override
    {
        tab_ = (const ucs4_big5hk_entry *)icv_test_module_symbol("unicode_big5hk_tab");
        ASSERT_NE(tab_, nullptr);
        for (size_t i = 1; i < UNICODE_BIG5HK_TAB_LEN; i++)
            ASSERT_LT(tab_[i - 1].ucs4, tab_[i].ucs4) << "table not ascending at " << i;
        cd_ = mod().open(NULL);
        ASSERT_NE(cd_, (void *)-1);
    }
    void TearDown() override
    {
        if (cd_ != (void *)-1)
            mod().close(cd_);
    }

    // Expected output of one accepted code point, and whether it counts as
    // non-identical. next_ walks the table along ascending code points.
    std::string expected(uint32_t cp, bool *non_id)
    {
        *non_id = false;
        if (cp < 0x80)
            return std::string(1, (char)cp);
        if (cp == 0xFEFF)
            return "";
        while (next_ < UNICODE_BIG5HK_TAB_LEN && tab_[next_].ucs4 < cp)
            next_++;
        if (next_ < UNICODE_BIG5HK_TAB_LEN && tab_[next_].ucs4 == cp) {
            table_hits_++;
            const unsigned b = tab_[next_].big5;
            return std::string{(char)(b >> 8), (char)b};
        }
        *non_id = true;
        return "?";
    }

    const ucs4_big5hk_entry *tab_ = nullptr;
    void *cd_ = (void *)-1;
    size_t next_ = 0;
    size_t table_hits_ = 0;
};

TEST_F(Exhaustive, EveryAcceptedCodePoint)
{
    const uint32_t BATCH = 0x1000;
    size_t differing = 0;
    for (uint32_t start = 0; start < 0x110000; start += BATCH) {
        std::vector<uint32_t> cps;
        std::vector<std::string> want_each;
        std::vector<bool> non_id_each;
        std::string want;
        size_t want_ret = 0;
        for (uint32_t cp = start; cp < start + BATCH; cp++) {
            if (refused(cp))
                continue;
            bool non_id;
            cps.push_back(cp);
            want_each.push_back(expected(cp, &non_id));
            non_id_each.push_back(non_id);
            want += want_each.back();
            want_ret += non_id ? 4 : 0;
        }
        const std::string in = ucs4be(cps);
        call_result r = convert(cd_, in, want.size());
        if (r.err == 0 && r.ret == want_ret && r.in_left == 0 && r.out_left == 0 && r.out == want)
            continue;
        ADD_FAILURE() << "batch from U+" << std::hex << start << ": errno " << std::dec << r.err
                      << ", result " << r.ret << " (want " << want_ret << "), " << r.in_left
                      << " input bytes left";
        for (size_t i = 0; i < cps.size() && differing < 20; i++) {
            call_result one = convert(cd_, ucs4be({cps[i]}), 8);
            const size_t one_ret = non_id_each[i] ? 4 : 0;
            if (one.err != 0 || one.ret != one_ret || one.out != want_each[i]) {
                differing++;
                ADD_FAILURE() << "U+" << std::hex << cps[i] << ": got " << hex(one.out)
                              << " result " << std::dec << one.ret << " errno " << one.err
                              << ", want " << hex(want_each[i]) << " result " << one_ret;
            }
        }
    }
    // Every entry of the table was met, and met as an entry.
    EXPECT_EQ(table_hits_, (size_t)UNICODE_BIG5HK_TAB_LEN);
}

TEST_F(Exhaustive, EveryRefusedValueBelowTheTopBit)
{
    std::vector<uint32_t> values = {0xFFFE, 0xFFFF};
    for (uint32_t v = 0xD800; v <= 0xDFFF; v++)
        values.push_back(v);
    for (uint32_t v : values) {
        // After an accepted character, so the stop lands after its output.
        call_result r = convert(cd_, ucs4be({'A', v, 'B'}), 8);
        if (r.ret != (size_t)-1 || r.err != EILSEQ || r.in_consumed != 4 || r.out != "A")
            ADD_FAILURE() << "U+" << std::hex << v << ": result " << r.ret << " errno " << std::dec
                          << r.err << " consumed " << r.in_consumed << " out " << hex(r.out);
    }
}

TEST_F(Exhaustive, ValuesAboveUnicode)
{
    // Read as internal codes up to 0x7FFFFFFF, without a Big5-HKSCS character.
    std::vector<uint32_t> accepted = {0x110000, 0x1FFFFF, 0x7FFFFFFE, 0x7FFFFFFF};
    for (uint64_t v = 0x110000; v < 0x80000000u; v += 0x10001)
        accepted.push_back((uint32_t)v);
    std::vector<uint32_t> refused_values = {0x80000000u, 0x80000001u, 0xFFFE0000u, 0xFFFFFFFFu};
    for (uint64_t v = 0x80000000u; v <= 0xFFFFFFFFu; v += 0x1000001)
        refused_values.push_back((uint32_t)v);

    call_result r = convert(cd_, ucs4be(accepted), accepted.size());
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.ret, 4 * accepted.size());
    EXPECT_EQ(r.out, std::string(accepted.size(), '?'));
    EXPECT_EQ(r.in_left, 0u);

    for (uint32_t v : refused_values) {
        call_result one = convert(cd_, ucs4be({v}), 8);
        if (one.ret != (size_t)-1 || one.err != EILSEQ || one.in_consumed != 0 || !one.out.empty())
            ADD_FAILURE() << "0x" << std::hex << v << ": result " << one.ret << " errno "
                          << std::dec << one.err;
    }
}

} // namespace
