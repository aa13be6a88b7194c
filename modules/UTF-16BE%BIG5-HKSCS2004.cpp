// UTF-16BE to BIG5-HKSCS2004, the whole 2004 edition with the four
// letter-and-mark sequences read as one code each, as from UTF-8.
#include "encodings/BIG5-HKSCS2004_edition.h"
#include "encodings/BIG5-HKSCS2004_edition_writer.h"
#include "encodings/UTF-16.h"
#include "generic_iconv/icv_pair.h"

namespace {
constexpr icv_pair PAIR = {
    .from = &utf16be_desc,
    .to = &big5hk_edition_writer_desc,
    .compose_tab = big5hk_compose_tab,
    .compose_tab_len = BIG5HK_COMPOSE_TAB_LEN,
    .compose_mode = 0,
    .run_converter = NULL,
    .run_stops_at_sequences = 0,
    .exports = {&utf16be_desc, &big5hk_edition_writer_desc, &big5hk_edition_tab,
                &big5hk_compose_tab},
};
} // namespace

ICV_PAIR_MODULE(PAIR)
