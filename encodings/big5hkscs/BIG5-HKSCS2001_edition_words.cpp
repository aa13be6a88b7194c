// The one-level table of the 2001 edition's run converters
// (BIG5-HKSCS2004_edition_words.h), from its encoding list: the whole 2004
// edition's less the code points of the codes it lacks.
#include "encodings/big5hkscs/BIG5-HKSCS2001.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_run_tables.h"

namespace {
constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2001);
constexpr big5hk_encode_list<BIG5HK2001_EDITION_TAB_LEN> LIST =
    big5hk_build_encode<BIG5HK2001_EDITION_TAB_LEN>(SLOTS);
static_assert(big5hk_encode_list_matches(LIST, SLOTS));
} // namespace

extern "C++" constexpr big5hk_word_table BIG5HK2001_EDITION_WORDS = big5hk_build_run_words(LIST);

static_assert(big5hk_run_words_match(BIG5HK2001_EDITION_WORDS, LIST));
