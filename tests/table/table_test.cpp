// The Unicode to Big5-HKSCS table, checked as the built module exports it:
// its invariants, how its entries spread over the Big5 code space and the
// Unicode blocks, the private-use and compatibility entries, the listed rows,
// the module's lookup of every code point, and the generated source against a
// fresh run of its generator.
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "icv_test_generated.h"
#include "icv_test_support.h"

namespace {

// The committed table compiled into this test, to prove at compile time what
// the lookup depends on, and to check that the module carries the same data.
constexpr ucs4_big5hk_entry committed[] = {
#include "encodings/big5hkscs/BIG5-HKSCS2004_table.inc"
};

constexpr bool committed_ascends()
{
    for (size_t i = 1; i < std::size(committed); i++)
        if (committed[i - 1].ucs4 >= committed[i].ucs4)
            return false;
    return true;
}
static_assert(std::size(committed) == 18264);
static_assert(std::size(committed) == UNICODE_BIG5HK_TAB_LEN);
static_assert(committed_ascends(), "the table must be sorted by code point, without repeats");

constexpr size_t N = UNICODE_BIG5HK_TAB_LEN;

std::string u(unsigned cp)
{
    char b[16];
    snprintf(b, sizeof b, "U+%04X", cp);
    return b;
}

std::string b5(unsigned code)
{
    char b[16];
    snprintf(b, sizeof b, "%04X", code);
    return b;
}

bool valid_trail(unsigned t) { return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE); }

// Every valid two-byte code from first to last inclusive.
std::vector<unsigned> codes_between(unsigned first, unsigned last)
{
    std::vector<unsigned> v;
    for (unsigned c = first; c <= last; c++)
        if ((c >> 8) >= 0x81 && (c >> 8) <= 0xFE && valid_trail(c & 0xFF))
            v.push_back(c);
    return v;
}

// The module's exported tables, loaded once.
class Table : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        tab = static_cast<const ucs4_big5hk_entry *>(icv_test_module_symbol("unicode_big5hk_tab"));
        rev = static_cast<const big5hk_ucs4_entry *>(icv_test_module_symbol("big5hk_unicode_tab"));
        ASSERT_NE(tab, nullptr);
        ASSERT_NE(rev, nullptr);
        by_code.clear();
        for (size_t i = 0; i < N; i++)
            by_code.insert(tab[i].big5);
    }
    // The Big5 code of cp, or 0 when the table has no entry.
    static unsigned lookup(unsigned cp)
    {
        const ucs4_big5hk_entry *end = tab + N;
        const ucs4_big5hk_entry *e = std::lower_bound(
            tab, end, cp, [](const ucs4_big5hk_entry &x, unsigned v) { return x.ucs4 < v; });
        return (e != end && e->ucs4 == cp) ? e->big5 : 0;
    }

    static std::vector<unsigned> code_points_in(unsigned lo, unsigned hi)
    {
        std::vector<unsigned> v;
        for (size_t i = 0; i < N; i++)
            if (tab[i].ucs4 >= lo && tab[i].ucs4 <= hi)
                v.push_back(tab[i].ucs4);
        return v;
    }

    static const ucs4_big5hk_entry *tab;
    static const big5hk_ucs4_entry *rev;
    static std::set<unsigned> by_code;
};

const ucs4_big5hk_entry *Table::tab;
const big5hk_ucs4_entry *Table::rev;
std::set<unsigned> Table::by_code;

// Size of an exported object as the module's symbol table records it.
size_t symbol_size(const void *addr)
{
    Dl_info info;
    void *extra = nullptr;
    if (!dladdr1(addr, &info, &extra, RTLD_DL_SYMENT) || !extra)
        return 0;
    return static_cast<const ElfW(Sym) *>(extra)->st_size;
}

TEST_F(Table, ExportedArraysHaveTheirSizes)
{
    EXPECT_EQ(symbol_size(tab), 146112u) << "18264 entries of two 32-bit numbers";
    EXPECT_EQ(sizeof(ucs4_big5hk_entry), 8u);
    // The reverse table is a single zero entry.
    EXPECT_EQ(symbol_size(rev), sizeof(big5hk_ucs4_entry));
    EXPECT_EQ(rev[0].big5, 0u);
    EXPECT_EQ(rev[0].ucs4, 0u);
}

TEST_F(Table, ModuleCarriesTheCommittedTable)
{
    for (size_t i = 0; i < N; i++) {
        ASSERT_EQ(tab[i].ucs4, committed[i].ucs4) << "entry " << i;
        ASSERT_EQ(tab[i].big5, committed[i].big5) << "entry " << i;
    }
}

TEST_F(Table, BasicPlaneThenPlaneTwoOnly)
{
    EXPECT_EQ(tab[16612].ucs4, 0xFFEDu);
    EXPECT_EQ(tab[16613].ucs4, 0x20021u);
    size_t bmp = 0, plane2 = 0;
    for (size_t i = 0; i < N; i++) {
        unsigned plane = tab[i].ucs4 >> 16;
        ASSERT_TRUE(plane == 0 || plane == 2) << u(tab[i].ucs4);
        (plane == 0 ? bmp : plane2)++;
    }
    EXPECT_EQ(bmp, 16613u);
    EXPECT_EQ(plane2, 1651u);
}

TEST_F(Table, Big5CodesAreValidAndOneToOne)
{
    unsigned lo = 0xFFFF, hi = 0;
    for (size_t i = 0; i < N; i++) {
        unsigned c = tab[i].big5, lead = c >> 8, trail = c & 0xFF;
        ASSERT_LE(c, 0xFFFFu) << u(tab[i].ucs4);
        ASSERT_GE(lead, 0x88u) << u(tab[i].ucs4) << " " << b5(c);
        ASSERT_LE(lead, 0xFEu) << u(tab[i].ucs4) << " " << b5(c);
        ASSERT_TRUE(valid_trail(trail)) << u(tab[i].ucs4) << " " << b5(c);
        lo = std::min(lo, c);
        hi = std::max(hi, c);
    }
    EXPECT_EQ(lo, 0x8840u);
    EXPECT_EQ(hi, 0xFEFEu);
    EXPECT_EQ(by_code.size(), N) << "a Big5 code occurs twice";
}

// How the entries spread over the Big5 code space. Where a range lacks few
// codes, they are listed; otherwise only their number is stated.
struct Big5Range {
    unsigned first, last;
    size_t possible, entries;
    std::vector<unsigned> without; // listed codes without an entry
    bool listed;                   // whether 'without' is the full list
};

std::string b5_list(const std::vector<unsigned> &codes)
{
    std::string s;
    for (unsigned c : codes)
        s += (s.empty() ? "" : " ") + b5(c);
    return s;
}

std::vector<unsigned> concat(std::vector<unsigned> a, const std::vector<unsigned> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Big5Range> &big5_ranges()
{
    static const std::vector<Big5Range> r = {
        {0x8140, 0x87FE, 1099, 0, {}, false},
        {0x8840, 0x8DFE, 942, 757, {}, false},
        {0x8E40, 0xA0FE, 2983, 2898, {}, false},
        {0xA140, 0xA3BF, 408, 401, {0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE}, true},
        {0xA3C0, 0xA3FE, 63, 0, {}, false},
        {0xA440, 0xC67E, 5401, 5401, {}, true},
        {0xC6A1, 0xC8FE, 408, 359,
         concat(concat({0xC6CF, 0xC6D3, 0xC6D5, 0xC6D7, 0xC6DE, 0xC6DF},
                       codes_between(0xC8A5, 0xC8CC)),
                codes_between(0xC8F2, 0xC8F4)),
         true},
        {0xC940, 0xF9D5, 7652, 7652, {}, true},
        {0xF9D6, 0xF9FE, 41, 33,
         concat(codes_between(0xF9E9, 0xF9EB), codes_between(0xF9F9, 0xF9FD)), true},
        {0xFA40,
         0xFEFE,
         785,
         763,
         {0xFA5F, 0xFA66, 0xFABD, 0xFAC5, 0xFAD5, 0xFB48, 0xFBB8, 0xFBF3, 0xFBF9, 0xFC4F, 0xFC6C,
          0xFCB9, 0xFCE2, 0xFCF1, 0xFDB7, 0xFDB8, 0xFDBB, 0xFDF1, 0xFE52, 0xFE6F, 0xFEAA, 0xFEDD},
         true},
    };
    return r;
}

TEST_F(Table, EntriesPerBig5Range)
{
    size_t total = 0;
    for (const Big5Range &r : big5_ranges()) {
        SCOPED_TRACE(b5(r.first) + " to " + b5(r.last));
        std::vector<unsigned> all = codes_between(r.first, r.last);
        EXPECT_EQ(all.size(), r.possible);
        std::vector<unsigned> without;
        size_t entries = 0;
        for (unsigned c : all) {
            if (by_code.count(c))
                entries++;
            else
                without.push_back(c);
        }
        EXPECT_EQ(entries, r.entries);
        EXPECT_EQ(without.size(), r.possible - r.entries);
        if (r.listed) {
            std::vector<unsigned> want = r.without;
            std::sort(want.begin(), want.end());
            EXPECT_EQ(b5_list(without), b5_list(want));
        }
        total += entries;
    }
    // The ranges cover every code the table uses.
    EXPECT_EQ(total, N);
}

// How the entries spread over the Unicode blocks.
struct Block {
    const char *name;
    unsigned lo, hi; // the block
    size_t entries;
    unsigned first, last; // first and last code point with an entry
};

const Block blocks[] = {
    {"Latin-1 Supplement", 0x0080, 0x00FF, 30, 0x00A2, 0x00FC},
    {"Latin Extended-A", 0x0100, 0x017F, 12, 0x0100, 0x016B},
    {"Latin Extended-B", 0x0180, 0x024F, 10, 0x01CD, 0x01DC},
    {"IPA Extensions", 0x0250, 0x02AF, 9, 0x0250, 0x028A},
    {"Spacing Modifier Letters", 0x02B0, 0x02FF, 6, 0x02C6, 0x02D9},
    {"Greek and Coptic", 0x0370, 0x03FF, 48, 0x0391, 0x03C9},
    {"Cyrillic", 0x0400, 0x04FF, 66, 0x0401, 0x0451},
    {"Latin Extended Additional", 0x1E00, 0x1EFF, 4, 0x1EBE, 0x1EC1},
    {"General Punctuation", 0x2000, 0x206F, 13, 0x2013, 0x203E},
    {"Letterlike Symbols", 0x2100, 0x214F, 5, 0x2103, 0x2121},
    {"Number Forms", 0x2150, 0x218F, 20, 0x2160, 0x2179},
    {"Arrows", 0x2190, 0x21FF, 11, 0x2190, 0x21E7},
    {"Mathematical Operators", 0x2200, 0x22FF, 20, 0x221A, 0x22BF},
    {"Enclosed Alphanumerics", 0x2460, 0x24FF, 20, 0x2460, 0x247D},
    {"Box Drawing", 0x2500, 0x257F, 47, 0x2500, 0x2573},
    {"Block Elements", 0x2580, 0x259F, 17, 0x2581, 0x2595},
    {"Geometric Shapes", 0x25A0, 0x25FF, 15, 0x25A0, 0x25E5},
    {"Miscellaneous Symbols", 0x2600, 0x26FF, 6, 0x2605, 0x2642},
    {"Dingbats", 0x2700, 0x27BF, 1, 0x273D, 0x273D},
    {"CJK Radicals Supplement", 0x2E80, 0x2EFF, 28, 0x2E80, 0x2EE3},
    {"Kangxi Radicals", 0x2F00, 0x2FDF, 1, 0x2F33, 0x2F33},
    {"CJK Symbols and Punctuation", 0x3000, 0x303F, 31, 0x3000, 0x3029},
    {"Hiragana", 0x3040, 0x309F, 87, 0x3041, 0x309E},
    {"Katakana", 0x30A0, 0x30FF, 89, 0x30A1, 0x30FE},
    {"Bopomofo", 0x3100, 0x312F, 37, 0x3105, 0x3129},
    {"Enclosed CJK Letters and Months", 0x3200, 0x32FF, 2, 0x3231, 0x32A3},
    {"CJK Compatibility", 0x3300, 0x33FF, 11, 0x338E, 0x33D5},
    {"CJK Unified Ideographs Extension A", 0x3400, 0x4DBF, 511, 0x3435, 0x4D9C},
    {"CJK Unified Ideographs", 0x4E00, 0x9FFF, 15273, 0x4E00, 0x9FA5},
    {"Private Use Area", 0xE000, 0xF8FF, 35, 0xF303, 0xF7ED},
    {"CJK Compatibility Ideographs", 0xF900, 0xFAFF, 3, 0xF907, 0xFA0D},
    {"CJK Compatibility Forms", 0xFE30, 0xFE4F, 27, 0xFE30, 0xFE4F},
    {"Small Form Variants", 0xFE50, 0xFE6F, 23, 0xFE50, 0xFE6B},
    {"Halfwidth and Fullwidth Forms", 0xFF00, 0xFFEF, 95, 0xFF01, 0xFFED},
    {"CJK Unified Ideographs Extension B", 0x20000, 0x2A6DF, 1640, 0x20021, 0x2A6A9},
    {"CJK Compatibility Ideographs Supplement", 0x2F800, 0x2FA1F, 11, 0x2F825, 0x2F9D4},
};

TEST_F(Table, EntriesPerUnicodeBlock)
{
    for (const Block &b : blocks) {
        SCOPED_TRACE(b.name);
        std::vector<unsigned> cps = code_points_in(b.lo, b.hi);
        ASSERT_EQ(cps.size(), b.entries);
        EXPECT_EQ(u(cps.front()), u(b.first));
        EXPECT_EQ(u(cps.back()), u(b.last));
    }
}

TEST_F(Table, NoEntryOutsideTheListedBlocks)
{
    for (size_t i = 0; i < N; i++) {
        unsigned cp = tab[i].ucs4;
        bool inside = std::any_of(std::begin(blocks), std::end(blocks),
                                  [cp](const Block &b) { return cp >= b.lo && cp <= b.hi; });
        EXPECT_TRUE(inside) << u(cp) << " lies in no listed block";
    }
    EXPECT_TRUE(code_points_in(0x31C0, 0x31EF).empty()) << "CJK Strokes";
    EXPECT_TRUE(code_points_in(0x9FA6, 0x9FFF).empty()) << "end of CJK Unified Ideographs";
}

// The code point a private-use Big5 code is the target of.
unsigned private_use_code_point(unsigned code)
{
    unsigned lead = code >> 8, trail = code & 0xFF;
    unsigned index = trail <= 0x7E ? trail - 0x40 : trail - 0x62;
    if (lead == 0x88 || lead == 0x8C)
        return 0xEEB8 + (lead - 0x81) * 157 + index;
    unsigned pos = lead == 0xC6 ? trail - 0xA1 : 94 + (lead - 0xC7) * 157 + index;
    return 0xF6B1 + pos;
}

const unsigned private_use_codes[] = {
    0x8840, 0x8841, 0x8842, 0x8843, 0x8844, 0x8846, 0x8849, 0x884A, 0x884D, 0x884F, 0x8850, 0x8851,
    0x8852, 0x8854, 0x8855, 0x8862, 0x8864, 0x88A3, 0x88A5, 0x88A9, 0x88AA, 0x8C43, 0x8C6D, 0x8C74,
    0x8CB7, 0x8CB9, 0x8CBB, 0x8CC0, 0x8CD7, 0x8CD8, 0x8CDA, 0xC879, 0xC87E, 0xC8A1, 0xC8A3,
};

TEST_F(Table, PrivateUseEntriesFollowTheRule)
{
    // The rule itself, on the worked examples (a wrong offset or trail index
    // would shift them).
    const struct {
        unsigned cp, code;
    } examples[] = {
        {0xF303, 0x8840}, {0xF325, 0x8862}, {0xF327, 0x8864}, {0xF344, 0x88A3},
        {0xF346, 0x88A5}, {0xF57A, 0x8C43}, {0xF7E5, 0xC879}, {0xF7ED, 0xC8A3},
    };
    for (const auto &e : examples)
        EXPECT_EQ(u(private_use_code_point(e.code)), u(e.cp)) << b5(e.code);

    std::vector<std::pair<unsigned, unsigned>> want, have;
    for (unsigned code : private_use_codes)
        want.emplace_back(private_use_code_point(code), code);
    std::sort(want.begin(), want.end());
    for (size_t i = 0; i < N; i++)
        if (tab[i].ucs4 >= 0xE000 && tab[i].ucs4 <= 0xF8FF)
            have.emplace_back(tab[i].ucs4, tab[i].big5);
    EXPECT_EQ(have, want);
}

TEST_F(Table, TheFourteenCompatibilityIdeographs)
{
    const std::vector<std::pair<unsigned, unsigned>> want = {
        {0xF907, 0x8BF8},  {0xFA0C, 0xC94A},  {0xFA0D, 0xDDFC},  {0x2F825, 0x9874},
        {0x2F83B, 0x9AC8}, {0x2F840, 0xA047}, {0x2F878, 0x8BC3}, {0x2F894, 0xFC48},
        {0x2F8A6, 0xFC77}, {0x2F8CD, 0x9C52}, {0x2F994, 0x8EFD}, {0x2F9B2, 0x8FA8},
        {0x2F9BC, 0x957A}, {0x2F9D4, 0x8FF0},
    };
    std::vector<std::pair<unsigned, unsigned>> have;
    for (size_t i = 0; i < N; i++) {
        unsigned cp = tab[i].ucs4;
        if ((cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x2F800 && cp <= 0x2FA1F))
            have.emplace_back(cp, tab[i].big5);
    }
    EXPECT_EQ(have, want);
}

struct Row {
    unsigned cp, code;
};

// Rows that tell a correct table from a near miss: first and last rows, the
// plane boundary, symbols where other Big5 tables choose other code points,
// the row A2 box drawing that F9xx duplicates, the ETEN additions, and the
// duplicates A2CC/A2CE whose ideographs belong to A451/A4CA.
const Row telling_rows[] = {
    {0x00A2, 0xA246},  {0x00A3, 0xA247},  {0x00A5, 0xA244}, {0x00A7, 0xA1B1}, {0x00A8, 0xC6D8},
    {0x2F9D4, 0x8FF0}, {0xFFE2, 0xC8CD},  {0xFFE4, 0xC8CE}, {0xFFED, 0xF9FE}, {0x20021, 0x9C71},
    {0x2022, 0xA145},  {0xFF64, 0xA14E},  {0x203E, 0xA1C2}, {0xFF3F, 0xA1C4}, {0x223C, 0xA1E3},
    {0x2571, 0xA2AC},  {0x2572, 0xA2AD},  {0x2573, 0xA2AE}, {0x5344, 0xA2CD}, {0x256D, 0xA27E},
    {0x256E, 0xA2A1},  {0x2570, 0xA2A2},  {0x256F, 0xA2A3}, {0x2550, 0xA2A4}, {0x255E, 0xA2A5},
    {0x256A, 0xA2A6},  {0x2561, 0xA2A7},  {0x7881, 0xF9D6}, {0x92B9, 0xF9D7}, {0x88CF, 0xF9D8},
    {0x58BB, 0xF9D9},  {0x6052, 0xF9DA},  {0x7CA7, 0xF9DB}, {0x5AFA, 0xF9DC}, {0x4E00, 0xA440},
    {0x5341, 0xA451},  {0x5345, 0xA4CA},  {0x9F98, 0xF9D5}, {0x9FA5, 0x9FDD}, {0x3435, 0x9277},
    {0x4D9C, 0x9D7B},  {0x2A6A9, 0x9E75}, {0x00CA, 0x8866}, {0x00EA, 0x88A7}, {0x1EBE, 0x8863},
    {0x1EBF, 0x88A4},  {0x1EC0, 0x8865},  {0x1EC1, 0x88A6}, {0x2460, 0xC6A1}, {0x2E80, 0xC8D6},
    {0x2F33, 0xC6CD},  {0x026A, 0xC8FE},
};

TEST_F(Table, TellingRows)
{
    for (const Row &r : telling_rows)
        EXPECT_EQ(b5(lookup(r.cp)), b5(r.code)) << u(r.cp);
}

TEST_F(Table, CodePointsWithoutAnEntry)
{
    // Neighbours of the ends, and the values other Big5 tables give to codes
    // this table maps elsewhere or not at all.
    const unsigned none[] = {0x00A1, 0x2F9D5, 0x2F9D6, 0x2FA1D, 0x10FFFF, 0xFF5E, 0x2027, 0x00AF,
                             0x2574, 0x31C0,  0x9FA6,  0x0304,  0x030C,   0x7F,   0x80};
    for (unsigned cp : none)
        EXPECT_EQ(lookup(cp), 0u) << u(cp);
    // Nothing maps to the duplicates of U+5341 and U+5345.
    EXPECT_EQ(by_code.count(0xA2CC), 0u);
    EXPECT_EQ(by_code.count(0xA2CE), 0u);
}

// The module's lookup, seen through conversions: every code point from U+0080
// to the top of plane 2 (less the ones the UCS-4 reader treats specially)
// comes out as its table entry, or as "?" counted non-identical. A search with
// a wrong upper index or a signed comparison misses the ends of the table.
TEST_F(Table, ModuleConvertsEveryCodePointByTheTable)
{
    const icv_module *m = icv_test_module();
    std::vector<uint32_t> cps;
    for (uint32_t cp = 0x80; cp <= 0x2FFFF; cp++) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF)
            continue;
        cps.push_back(cp);
    }
    std::string want;
    size_t non_identical = 0;
    for (uint32_t cp : cps) {
        unsigned code = lookup(cp);
        if (code) {
            want += static_cast<char>(code >> 8);
            want += static_cast<char>(code & 0xFF);
        } else {
            want += '?';
            non_identical++;
        }
    }
    void *cd = m->open(nullptr);
    ASSERT_NE(cd, reinterpret_cast<void *>(-1));
    icvtest::call_result r = icvtest::convert(cd, icvtest::ucs4be(cps), want.size());
    m->close(cd);
    EXPECT_EQ(r.ret, 4 * non_identical);
    EXPECT_EQ(r.in_left, 0u);
    EXPECT_EQ(r.out_left, 0u);
    if (r.out != want) {
        // Name the first code point that converted wrongly.
        size_t at = 0, o = 0;
        for (; at < cps.size(); at++) {
            size_t len = lookup(cps[at]) ? 2 : 1;
            if (r.out.compare(o, len, want, o, len) != 0)
                break;
            o += len;
        }
        ADD_FAILURE() << "first wrong conversion at " << (at < cps.size() ? u(cps[at]) : "end");
    }
}

TEST_F(Table, ConversionEdgeCases)
{
    const icv_module *m = icv_test_module();
    const struct {
        std::vector<uint32_t> in;
        const char *out; // hex bytes
        size_t ret;
    } cases[] = {
        {{0xA1, 0xA2}, "3F A2 46", 4},
        {{0x2F9D4, 0x2F9D5}, "8F F0 3F", 4},
        {{0xF325, 0xF344}, "88 62 88 A3", 0},
        // A base letter and a combining mark stay two characters: the mark
        // has no entry of its own.
        {{0xCA, 0x304}, "88 66 3F", 4},
        {{0xEA, 0x30C}, "88 A7 3F", 4},
        {{0x5341, 0x5345}, "A4 51 A4 CA", 0},
        {{0x7F, 0x80, 0xFFED, 0x20021}, "7F 3F F9 FE 9C 71", 4},
    };
    for (const auto &c : cases) {
        std::string want = icvtest::bytes(c.out);
        void *cd = m->open(nullptr);
        ASSERT_NE(cd, reinterpret_cast<void *>(-1));
        icvtest::call_result r = icvtest::convert(cd, icvtest::ucs4be(c.in), 64);
        m->close(cd);
        EXPECT_EQ(icvtest::hex(r.out), icvtest::hex(want)) << c.out;
        EXPECT_EQ(r.ret, c.ret) << c.out;
    }
}

// Generated data is regenerated and compared: the committed table must be
// exactly what the generator makes from the installed converters.
TEST(TableSource, RegeneratesByteForByte)
{
    const std::string python = ICV_TABLE_PYTHON3;
    if (python.empty() || access(python.c_str(), X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    if (!icvtest::on_path("uconv"))
        GTEST_SKIP() << "uconv (icu-devtools) is not installed";
    const std::string src = ICV_TABLE_SOURCE_DIR;
    EXPECT_EQ(icvtest::regenerate_and_compare(
                  python, src + "/tools/gen_big5hk_table.py", "BIG5-HKSCS2004_table.inc",
                  {"BIG5-HKSCS2004_table.inc"}, src + "/encodings/big5hkscs"),
              "");
}

} // namespace
