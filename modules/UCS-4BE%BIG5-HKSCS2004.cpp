// UCS-4BE to BIG5-HKSCS2004 through the designed table: the module that
// stays byte for byte as designed (no composition, the designed choice among
// duplicates), with the run converters of the best path the CPU offers (the
// UCS-4 kernels over the designed one-level table, modules/run_pairs.h).
#include "encodings/UCS-4.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "encodings/big5hkscs/BIG5-HKSCS_pua30.h"
#include "generic_iconv/icv_pair.h"
#include "modules/run_pairs.h"

namespace {
using RUN = icv_run::encoding<ucs4be_desc, big5hk_desc>;
constexpr icv_pair PAIR = {
    .from = &ucs4be_desc,
    .to = &big5hk_desc,
    .compose_tab = NULL,
    .compose_tab_len = 0,
    .compose_mode = 0,
    .run_converter = RUN::converter,
    .run_stops_at_sequences = 0,
    // Only while SET_LEGACY_PUA is on: the private-use code points of
    // Unicode 3.0-era text read as their codes (the 35 the table keeps, to
    // the same codes).
    .legacy_tab = BIG5HK_PUA30_READ.entry,
    .legacy_tab_len = BIG5HK_PUA30_LEN,
    .legacy_mode = 0,
    .exports = {&ucs4be_desc, &big5hk_desc, &unicode_big5hk_tab, &big5hk_unicode_tab},
};
} // namespace

ICV_PAIR_MODULE(PAIR)
ICV_RUN_TEST_ENTRIES(RUN)
