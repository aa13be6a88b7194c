// UCS-4BE to BIG5-HKSCS2008, the 2008 edition: everything the whole 2004
// edition encodes, to the same bytes, and the 68 additions; the four
// letter-and-mark sequences are read as one code each by the engine's
// composition reader (reading mode).
#include "encodings/BIG5-HKSCS2008.h"
#include "encodings/UCS-4.h"
#include "generic_iconv/icv_pair.h"

namespace {
constexpr icv_pair PAIR = {
    .from = &ucs4be_desc,
    .to = &big5hk2008_writer_desc,
    .compose_tab = big5hk_compose_tab,
    .compose_tab_len = BIG5HK_COMPOSE_TAB_LEN,
    .compose_mode = 0,
    .run_converter = NULL,
    .run_stops_at_sequences = 0,
    .exports = {&ucs4be_desc, &big5hk2008_writer_desc, &big5hk2008_edition_tab,
                &big5hk_compose_tab},
};
} // namespace

ICV_PAIR_MODULE(PAIR)
