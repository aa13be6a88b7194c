// Direct tests of cjkv_translit.so.1: the call contract, and a sweep over
// every code point proving that each result is one the module can convert.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "icv_test_support.h"
#include "translit_test_util.h"

namespace {

using namespace translit_test;

// The generated tables, to hold the library's lookup against them.
struct translit_entry {
    unsigned from;
    unsigned ref;
};
#include "translit_tables.inc"

struct named_table {
    const char *name;
    const translit_entry *entries;
    size_t len;
};
#define TABLE(t)                                                                                   \
    named_table { #t, t, sizeof t / sizeof t[0] }
const named_table generated[] = {TABLE(translit_same_code), TABLE(translit_compat),
                                 TABLE(translit_traditional), TABLE(translit_marks)};

constexpr unsigned sentinel = 0xDEADBEEFu;
constexpr size_t room = 16; // more than the 11 values allowed, to catch overruns

struct outcome {
    int ok;
    size_t len;
    unsigned out[room];
};

outcome call(translit_fn fn, const unsigned *in, size_t in_len)
{
    outcome o;
    o.len = sentinel;
    for (unsigned &u : o.out)
        u = sentinel;
    o.ok = fn(o.out, &o.len, in, in_len);
    return o;
}

TEST(TranslitLibrary, TheModuleTableIsLoaded)
{
    ASSERT_NE(icv_test_module_symbol("unicode_big5hk_tab"), nullptr);
    // A few characters every Big5 table has.
    EXPECT_EQ(module_codes()[0x4E00], 0xA440u); // 一
    EXPECT_EQ(module_codes()[0x3000], 0xA140u); // ideographic space
}

// Every code point, and values beyond Unicode: a success stays within the
// 11-value, 44-byte contract, writes nothing past its length, and gives only
// code points the module converts; a failure touches neither buffer nor
// count; a code point the module converts itself has no entry (an entry
// there would mean tables generated from another version of the table).
TEST(TranslitLibrary, EveryResultIsWithinContractAndConvertible)
{
    translit_fn fn = library_fn();
    ASSERT_NE(fn, nullptr);
    std::vector<unsigned> cps;
    for (unsigned cp = 0; cp <= 0x10FFFF; ++cp)
        cps.push_back(cp);
    for (unsigned cp : {0x110000u, 0x1FFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu})
        cps.push_back(cp);
    size_t successes = 0;
    for (unsigned cp : cps) {
        outcome o = call(fn, &cp, sizeof cp);
        if (!o.ok) {
            ASSERT_EQ(o.len, size_t(sentinel)) << std::hex << "U+" << cp;
            for (unsigned u : o.out)
                ASSERT_EQ(u, sentinel) << std::hex << "U+" << cp;
            continue;
        }
        ++successes;
        ASSERT_LE(cp, 0x10FFFFu);
        ASSERT_FALSE(convertible(cp))
            << std::hex << "U+" << cp << " is in the table but has an entry";
        ASSERT_EQ(o.len % 4, 0u) << std::hex << "U+" << cp;
        ASSERT_LE(o.len, 44u) << std::hex << "U+" << cp;
        const size_t n = o.len / 4;
        for (size_t i = 0; i < n; ++i)
            ASSERT_TRUE(convertible(o.out[i]))
                << std::hex << "U+" << cp << " gives U+" << o.out[i] << ", which the table lacks";
        for (size_t i = n; i < room; ++i)
            ASSERT_EQ(o.out[i], sentinel) << std::hex << "U+" << cp << " wrote past its length";
    }
    EXPECT_GT(successes, 0u);
}

// The lookup finds every generated entry with exactly its values, in the
// first table that has it, and nothing else.
TEST(TranslitLibrary, LookupReturnsTheGeneratedEntries)
{
    translit_fn fn = library_fn();
    ASSERT_NE(fn, nullptr);
    std::map<unsigned, std::vector<unsigned>> expected;
    for (const named_table &t : generated)
        for (size_t i = 0; i < t.len; ++i) {
            const unsigned off = t.entries[i].ref >> 4, n = t.entries[i].ref & 0xF;
            std::vector<unsigned> seq(translit_pool + off, translit_pool + off + n);
            EXPECT_TRUE(expected.emplace(t.entries[i].from, seq).second)
                << std::hex << "U+" << t.entries[i].from << " is in more than one table";
            if (i > 0) {
                EXPECT_LT(t.entries[i - 1].from, t.entries[i].from) << t.name << " is not sorted";
            }
        }
    for (unsigned cp = 0; cp <= 0x10FFFF; ++cp) {
        outcome o = call(fn, &cp, sizeof cp);
        auto it = expected.find(cp);
        if (it == expected.end()) {
            ASSERT_EQ(o.ok, 0) << std::hex << "U+" << cp;
            continue;
        }
        ASSERT_NE(o.ok, 0) << std::hex << "U+" << cp;
        ASSERT_EQ(std::vector<unsigned>(o.out, o.out + o.len / 4), it->second)
            << std::hex << "U+" << cp;
    }
}

// Arguments: the first code point of a longer input is the one
// transliterated; short lengths and null pointers give no transliteration.
TEST(TranslitLibrary, Arguments)
{
    translit_fn fn = library_fn();
    ASSERT_NE(fn, nullptr);
    const unsigned one[] = {0x4EEC}; // 们
    const unsigned two[] = {0x4EEC, 0x0041};
    const outcome single = call(fn, one, sizeof one);
    ASSERT_NE(single.ok, 0);
    const outcome pair = call(fn, two, sizeof two);
    ASSERT_NE(pair.ok, 0);
    EXPECT_EQ(pair.len, single.len);
    EXPECT_EQ(std::vector<unsigned>(pair.out, pair.out + pair.len / 4),
              std::vector<unsigned>(single.out, single.out + single.len / 4));

    for (size_t len : {0u, 1u, 2u, 3u})
        EXPECT_EQ(call(fn, one, len).ok, 0) << "length " << len;
    unsigned out[11];
    size_t out_len = 0;
    EXPECT_EQ(fn(nullptr, &out_len, one, sizeof one), 0);
    EXPECT_EQ(fn(out, nullptr, one, sizeof one), 0);
    EXPECT_EQ(fn(out, &out_len, nullptr, sizeof one), 0);
}

} // namespace
