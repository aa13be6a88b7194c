// The modules of a whole edition with a Unicode encoding (every module but
// the designed one): written from it, the four letter-and-mark sequences
// read as one code each by the engine's composition reader; read into it,
// the four codes expanded into their two code points. Each binding file is
// one line that names its Unicode encoding: the record, its run converter
// composed from the two encodings (modules/run_pairs.h), and the module's
// entry points. The private-use code points of Unicode 3.0-era text are
// bound to every record (read when writing the edition, written when
// reading it), used only while a descriptor's SET_LEGACY_PUA is on (the
// engine runs no run converter then). BIG5HK_EDITION_* are the 2004
// edition's, BIG5HK2008_* the 2008 edition's, BIG5HK2001_* the 2001
// edition's.
#ifndef MODULES_BIG5HK_EDITION_PAIRS_H
#define MODULES_BIG5HK_EDITION_PAIRS_H

#include "encodings/big5hkscs/BIG5-HKSCS2001.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_writer.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_read.h"
#include "encodings/big5hkscs/BIG5-HKSCS2008.h"
#include "encodings/big5hkscs/BIG5-HKSCS_pua30.h"
#include "generic_iconv/icv_pair.h"
#include "modules/run_pairs.h"

// Unicode to an edition (its writer and encoding table). The run converter
// stops in front of every first code of a sequence (run_stops_at_sequences
// 1): the edition's word table has none of them, and the composition reader
// reads those.
#define BIG5HK_PAIR_FROM(unicode_desc, writer_desc, edition_tab)                                   \
    namespace {                                                                                    \
    using RUN = icv_run::encoding<unicode_desc, writer_desc>;                                      \
    constexpr icv_pair PAIR = {                                                                    \
        .from = &unicode_desc,                                                                     \
        .to = &writer_desc,                                                                        \
        .compose_tab = big5hk_compose_tab,                                                         \
        .compose_tab_len = BIG5HK_COMPOSE_TAB_LEN,                                                 \
        .compose_mode = 0,                                                                         \
        .run_converter = RUN::converter,                                                           \
        .run_stops_at_sequences = 1,                                                               \
        .legacy_tab = BIG5HK_PUA30_READ.entry,                                                     \
        .legacy_tab_len = BIG5HK_PUA30_LEN,                                                        \
        .legacy_mode = 0,                                                                          \
        .exports = {&unicode_desc, &writer_desc, &edition_tab, &big5hk_compose_tab},               \
    };                                                                                             \
    }                                                                                              \
    ICV_PAIR_MODULE(PAIR)                                                                          \
    ICV_RUN_TEST_ENTRIES(RUN)

// An edition (its reader and decoding table) to Unicode. The run converter
// writes no composite code: the byte pairs of the four codes have none.
#define BIG5HK_PAIR_TO(reader_desc, decode_tab, unicode_desc)                                      \
    namespace {                                                                                    \
    using RUN = icv_run::decoding<reader_desc, unicode_desc>;                                      \
    constexpr icv_pair PAIR = {                                                                    \
        .from = &reader_desc,                                                                      \
        .to = &unicode_desc,                                                                       \
        .compose_tab = big5hk_compose_tab,                                                         \
        .compose_tab_len = BIG5HK_COMPOSE_TAB_LEN,                                                 \
        .compose_mode = 1,                                                                         \
        .run_converter = RUN::converter,                                                           \
        .run_stops_at_sequences = 0,                                                               \
        .legacy_tab = BIG5HK_PUA30_WRITTEN.entry,                                                  \
        .legacy_tab_len = BIG5HK_PUA30_LEN,                                                        \
        .legacy_mode = 1,                                                                          \
        .exports = {&reader_desc, &unicode_desc, &decode_tab, &big5hk_compose_tab},                \
    };                                                                                             \
    }                                                                                              \
    ICV_PAIR_MODULE(PAIR)                                                                          \
    ICV_RUN_TEST_ENTRIES(RUN)

#define BIG5HK_EDITION_FROM(unicode_desc)                                                          \
    BIG5HK_PAIR_FROM(unicode_desc, big5hk_edition_writer_desc, big5hk_edition_tab)
#define BIG5HK_EDITION_TO(unicode_desc)                                                            \
    BIG5HK_PAIR_TO(big5hk_read_desc, big5hk_decode_tab, unicode_desc)

#define BIG5HK2008_FROM(unicode_desc)                                                              \
    BIG5HK_PAIR_FROM(unicode_desc, big5hk2008_writer_desc, big5hk2008_edition_tab)
#define BIG5HK2008_TO(unicode_desc)                                                                \
    BIG5HK_PAIR_TO(big5hk2008_read_desc, big5hk2008_decode_tab, unicode_desc)

#define BIG5HK2001_FROM(unicode_desc)                                                              \
    BIG5HK_PAIR_FROM(unicode_desc, big5hk2001_writer_desc, big5hk2001_edition_tab)
#define BIG5HK2001_TO(unicode_desc)                                                                \
    BIG5HK_PAIR_TO(big5hk2001_read_desc, big5hk2001_decode_tab, unicode_desc)

#endif
