// The one-level table of the whole edition's run converters
// (BIG5-HKSCS2004_edition_words.h), from the encoding list every edition
// view is built from.
#include "encodings/big5hkscs/BIG5-HKSCS2004_run_tables.h"

namespace {
constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2004);
constexpr big5hk_encode_list<BIG5HK_EDITION_TAB_LEN> LIST =
    big5hk_build_encode<BIG5HK_EDITION_TAB_LEN>(SLOTS);
static_assert(big5hk_encode_list_matches(LIST, SLOTS));
} // namespace

extern "C++" constexpr big5hk_word_table BIG5HK_EDITION_WORDS = big5hk_build_run_words(LIST);

static_assert(big5hk_run_words_match(BIG5HK_EDITION_WORDS, LIST));
