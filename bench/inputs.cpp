/*
 * Builds the three benchmark texts and reduces each to the characters that all converters turn
 * into the same bytes. load_inputs derives the code point lists, then make_input passes each
 * through one shared CommonFilter and compares the converters again on the complete result. The
 * filter remembers its verdicts, so later inputs profit from earlier ones. The module must be
 * loaded first, because both its converter and its table are used. Any disagreement or unusable
 * converter ends the program, so a caller gets back either verified inputs or nothing.
 */
#include "inputs.h"

#include <iconv.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <set>
#include <unordered_map>

#include "module.h"
#include "peers.h"

namespace bench {

namespace {

// Which code points every peer converts, alone, to the same bytes as ours.
class CommonFilter {
  public:
    CommonFilter() : icu_("UTF-32BE")
    {
        cd_ = g_mod.open(nullptr);
        if (cd_ == reinterpret_cast<void *>(-1))
            die("module open failed");
        gcd_ = iconv_open("BIG5-HKSCS", "UCS-4BE");
        if (gcd_ == reinterpret_cast<iconv_t>(-1))
            die("iconv_open BIG5-HKSCS failed");
    }
    ~CommonFilter()
    {
        g_mod.close(cd_);
        iconv_close(gcd_);
    }
    // The destructor closes both descriptors, so a copy would close them a second time.
    CommonFilter(const CommonFilter &) = delete;
    CommonFilter &operator=(const CommonFilter &) = delete;
    bool common(uint32_t c)
    {
        auto it = memo_.find(c);
        if (it != memo_.end())
            return it->second;
        Bytes in = to_ucs4be({c});
        char a[64], b[64], d[64];
        size_t na = 0, nb = 0, nd = 0;
        // All three must succeed with equal, non-empty output. Evaluation stops at the first
        // failure, which leaves the later lengths at 0.
        bool ok = ours_whole(cd_, in.data(), 4, a, sizeof a, &na)
                  && glibc_whole(gcd_, in.data(), 4, b, sizeof b, &nb)
                  && icu_.whole(in.data(), 4, d, sizeof d, &nd) && na > 0 && na == nb && na == nd
                  && memcmp(a, b, na) == 0 && memcmp(a, d, na) == 0;
        memo_[c] = ok;
        return ok;
    }
    void apply(Input &in, const U32s &cps)
    {
        U32s kept;
        kept.reserve(cps.size());
        std::set<uint32_t> gone;
        for (uint32_t c : cps) {
            if (common(c))
                kept.push_back(c);
            else
                gone.insert(c);
        }
        in.dropped = cps.size() - kept.size();
        in.dropped_distinct = gone.size();
        // The set is sorted, so the sample holds the 8 lowest refused code points. It is appended
        // to, which presumes an Input that has not been filtered before.
        for (uint32_t c : gone) {
            if (in.dropped_sample.size() == 8)
                break;
            in.dropped_sample.push_back(c);
        }
        in.chars = kept.size();
        in.ucs4 = to_ucs4be(kept);
    }

  private:
    void *cd_;
    iconv_t gcd_;
    Icu icu_;
    std::unordered_map<uint32_t, bool> memo_;
};

// Checks that the peers really produce the same bytes as ours on a whole
// filtered input; a benchmark of different outputs would compare nothing.
void check_same_output(const Input &in)
{
    void *cd = g_mod.open(nullptr);
    Bytes a(in.ucs4.size() + 64), b(a.size()), c(a.size());
    size_t na = 0, nb = 0, nc = 0;
    bool ok_a = ours_whole(cd, in.ucs4.data(), in.ucs4.size(), a.data(), a.size(), &na);
    g_mod.close(cd);
    iconv_t gcd = iconv_open("BIG5-HKSCS", "UCS-4BE");
    bool ok_b = glibc_whole(gcd, in.ucs4.data(), in.ucs4.size(), b.data(), b.size(), &nb);
    iconv_close(gcd);
    Icu icu("UTF-32BE");
    bool ok_c = icu.whole(in.ucs4.data(), in.ucs4.size(), c.data(), c.size(), &nc);
    if (!ok_a || !ok_b || !ok_c || na != nb || na != nc || memcmp(a.data(), b.data(), na) != 0
        || memcmp(a.data(), c.data(), na) != 0)
        die("peers disagree on the filtered input " + in.name);
}

// Filtering comes first, since the check treats any difference between the converters as fatal.
void make_input(CommonFilter &filter, Input &in, const char *name, const char *what,
                const U32s &cps)
{
    in.name = name;
    in.what = what;
    // Also sets the counts that input_header prints.
    filter.apply(in, cps);
    check_same_output(in);
}

} // namespace

void load_inputs(Inputs &out, const std::string &data_dir)
{
    U32s real = from_ucs4be(read_file(data_dir + "/zh_TW.ucs4"));
    U32s ideo;
    for (uint32_t c : real)
        if (c >= 0x80)
            ideo.push_back(c);
    U32s table;
    {
        // The fixed seed makes the draw repeatable with the same standard library.
        std::mt19937 rng(20040);
        std::uniform_int_distribution<size_t> pick(0, kTabLen - 1);
        table.resize(1 << 20);
        for (auto &c : table)
            c = g_mod.tab[pick(rng)].ucs4;
    }
    // Constructed after the lists are ready and closed on return, so its descriptors exist during
    // preparation alone.
    CommonFilter filter;
    make_input(filter, out.real, "real", "zh_TW manual pages", real);
    make_input(filter, out.ideo, "ideographs", "zh_TW manual pages, ASCII removed", ideo);
    make_input(filter, out.table, "table", "even draw over unicode_big5hk_tab", table);
}

// Needs an input that has been through the filter. snprintf cuts an overlong first line at 255
// characters instead of overflowing.
std::string input_header(const Input &in)
{
    char hdr[256];
    snprintf(hdr, sizeof hdr, "%s: %s, %zu chars (%s), %zu dropped (%zu distinct)", in.name.c_str(),
             in.what.c_str(), in.chars, human(in.ucs4.size()).c_str(), in.dropped,
             in.dropped_distinct);
    std::string header = hdr;
    if (!in.dropped_sample.empty()) {
        header += "\n  dropped:";
        for (uint32_t c : in.dropped_sample) {
            char cp[16];
            // At least four hex digits, so 0xA5 is shown as U+00A5 and 0x20000 as U+20000.
            snprintf(cp, sizeof cp, " U+%04X", c);
            header += cp;
        }
        if (in.dropped_distinct > in.dropped_sample.size())
            header += " ...";
    }
    return header;
}

} // namespace bench
