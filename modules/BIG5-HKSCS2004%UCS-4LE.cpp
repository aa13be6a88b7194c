// BIG5-HKSCS2004 to UCS-4LE, the whole 2004 edition, the four codes of a
// letter and a combining mark as two code points each.
#include "encodings/BIG5-HKSCS2004_edition.h"
#include "encodings/BIG5-HKSCS2004_read.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/icv_pair.h"
#include "modules/BIG5-HKSCS2004%UCS-4LE_run.h"

namespace {
constexpr icv_pair PAIR = {
    .from = &big5hk_read_desc,
    .to = &ucs4le_desc,
    .compose_tab = big5hk_compose_tab,
    .compose_tab_len = BIG5HK_COMPOSE_TAB_LEN,
    .compose_mode = 1,
    .run_converter = icv_only_run<big5hk_ucs4le_run>,
    .run_stops_at_sequences = 0,
    .exports = {&big5hk_read_desc, &ucs4le_desc, &big5hk_decode_tab, &big5hk_compose_tab},
};
} // namespace

ICV_PAIR_MODULE(PAIR)
