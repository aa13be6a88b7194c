// BIG5-HKSCS2008 to UCS-4LE, the 2008 edition: the 2004 edition and the 68
// codes 877A-87DF. The four codes of a letter and a combining mark come out
// as two code points each, through the engine's composition support in
// expansion mode.
#include "encodings/BIG5-HKSCS2008.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/icv_pair.h"

namespace {
constexpr icv_pair PAIR = {
    .from = &big5hk2008_read_desc,
    .to = &ucs4le_desc,
    .compose_tab = big5hk_compose_tab,
    .compose_tab_len = BIG5HK_COMPOSE_TAB_LEN,
    .compose_mode = 1,
    .run_converter = NULL,
    .run_stops_at_sequences = 0,
    .exports = {&big5hk2008_read_desc, &ucs4le_desc, &big5hk2008_decode_tab, &big5hk_compose_tab},
};
} // namespace

ICV_PAIR_MODULE(PAIR)
