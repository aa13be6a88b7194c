// BIG5-HKSCS2004 to UTF-16BE, the whole 2004 edition, the four codes of a
// letter and a combining mark as two code points each.
#include "encodings/BIG5-HKSCS2004_edition.h"
#include "encodings/BIG5-HKSCS2004_read.h"
#include "encodings/UTF-16.h"
#include "generic_iconv/icv_pair.h"

namespace {
constexpr icv_pair PAIR = {
    .from = &big5hk_read_desc,
    .to = &utf16be_desc,
    .compose_tab = big5hk_compose_tab,
    .compose_tab_len = BIG5HK_COMPOSE_TAB_LEN,
    .compose_mode = 1,
    .run_converter = NULL,
    .run_stops_at_sequences = 0,
    .exports = {&big5hk_read_desc, &utf16be_desc, &big5hk_decode_tab, &big5hk_compose_tab},
};
} // namespace

ICV_PAIR_MODULE(PAIR)
