// The harness of the pair tests: every module pair the build makes, in one
// list that those tests take their parameter from (each test written once
// and run on every pair), each module loaded as a framework loads it, and
// the reference converter's view of each pair over the tables the modules
// export.
//
//   class Differential : public icvtest::PairTest {};
//   TEST_P(Differential, ...) { const icv_module &m = pair().module(); ... }
//   ICV_INSTANTIATE_PAIR_TESTS(Differential);
#ifndef ICV_TEST_PAIRS_H
#define ICV_TEST_PAIRS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "encodings/catalogue.h"
#include "icv_test_support.h"
#include "reference_converter.h"

namespace icvtest {

// The pair of the designed module, whose table stays as it was designed.
inline constexpr const char *kDesignedPair = "UCS-4BE%BIG5-HKSCS2004";

struct module_pair {
    std::string name; // "FROM%TO", the name of its module file without .so
    std::string from, to;
    std::string file; // the built module

    bool designed() const { return name == kDesignedPair; }
    // Loaded once per process.
    const icv_module &module() const;
    // What the reference converter makes of the pair (built once).
    const icvref::Codesets &reference() const;
    // Whether the pair reads Big5-HKSCS (its source is no Unicode form).
    bool decodes() const { return !icv_codeset_named(from.c_str())->unicode; }
};

// Random source text of a pair, about `chars` characters that mix every
// kind of input the module treats differently: ASCII and NUL, characters
// of its table, characters without a counterpart, refused input, byte-order
// marks, the sequences of two characters, hex escapes whole and broken,
// runs of ASCII; with stray_tail, 1 to 3 random bytes at the end.
std::string random_text(const module_pair &p, std::mt19937_64 &rng, size_t chars, bool stray_tail);
// Long runs of what a run converter converts (ASCII, characters of the
// table, both mixed), each ended by one character it must leave to the
// engine's loop, a NUL or a letter that can begin an escape.
std::string random_runs(const module_pair &p, std::mt19937_64 &rng, size_t chars);
// The source bytes of code points (ASCII letters of an escape, ...).
std::string source_text(const module_pair &p, const std::vector<uint32_t> &cps);

// Code points as text of a codeset (the catalogue's name): a Unicode
// codeset as the reference converter writes it, without its byte-order
// mark; Big5-HKSCS for ASCII only, one byte each.
std::string codeset_text(const std::string &codeset, const std::vector<uint32_t> &cps);
// The byte-order mark a written text of the codeset begins with, "" for a
// codeset without one.
std::string written_mark(const std::string &codeset);
// One code unit of the codeset's width in its byte order (a value that
// need not be a character: a lone surrogate, ...).
std::string raw_unit(const std::string &codeset, uint32_t value);

// Every module pair of the build, in the order the build lists them.
const std::vector<module_pair> &module_pairs();
// The pairs of module_pairs() that keep holds, for a test that applies to
// some pairs only (INSTANTIATE_TEST_SUITE_P with ValuesIn of this).
template <typename Keep> std::vector<module_pair> module_pairs_where(Keep keep)
{
    std::vector<module_pair> v;
    for (const module_pair &p : module_pairs())
        if (keep(p))
            v.push_back(p);
    return v;
}
// The pair of that name; aborts when the build has none.
const module_pair &pair_named(const std::string &name);
// An exported data symbol of a module and its size in bytes (from the
// dynamic symbol table); nullptr and 0 when the module has none.
const void *exported_data(const icv_module &m, const char *name, size_t *size);

// How GoogleTest prints a pair parameter: its name.
void PrintTo(const module_pair &p, std::ostream *os);
// GoogleTest's name of a pair parameter: UCS4BE_to_BIG5HKSCS2004.
std::string pair_param_name(const ::testing::TestParamInfo<module_pair> &info);

class PairTest : public ::testing::TestWithParam<module_pair> {
  protected:
    const module_pair &pair() const { return GetParam(); }
    const icv_module &mod() const { return GetParam().module(); }
};

} // namespace icvtest

#define ICV_INSTANTIATE_PAIR_TESTS(suite)                                                          \
    INSTANTIATE_TEST_SUITE_P(Pairs, suite, ::testing::ValuesIn(icvtest::module_pairs()),           \
                             icvtest::pair_param_name)

#endif
