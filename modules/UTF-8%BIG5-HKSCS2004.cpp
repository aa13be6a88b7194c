// UTF-8 to BIG5-HKSCS2004, the whole 2004 edition. The four Big5 codes that
// stand for a letter and a combining mark (8862, 8864, 88A3, 88A5) are
// reached through the engine's composition reader: the table of the four
// sequences is bound in reading mode, so U+00CA U+0304 reads as one
// composite code, which the target maps to its code. The private-use code
// points the designed table has for them convert too.
#include "encodings/BIG5-HKSCS2004_edition.h"
#include "encodings/BIG5-HKSCS2004_edition_writer.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/icv_pair.h"
#include "modules/UTF-8%BIG5-HKSCS2004_run.h"

namespace {
constexpr icv_pair PAIR = {
    .from = &utf8_desc,
    .to = &big5hk_edition_writer_desc,
    .compose_tab = big5hk_compose_tab,
    .compose_tab_len = BIG5HK_COMPOSE_TAB_LEN,
    .compose_mode = 0,
    // The engine runs it while no letter of a sequence is held; it stops in
    // front of every letter that may begin one.
    .run_converter = icv_only_run<utf8_big5hk_run>,
    .run_stops_at_sequences = 1,
    .exports = {&utf8_desc, &big5hk_edition_writer_desc, &big5hk_edition_tab, &big5hk_compose_tab},
};
} // namespace

ICV_PAIR_MODULE(PAIR)
