// BIG5-HKSCS2001 writing side: its encoding table and pages, built at
// compile time from the designed table and the 2004 edition's list less the
// codes the 2001 edition lacks, and the writer over them. A code point of a
// lacked code has no counterpart here.
#include "encodings/big5hkscs/BIG5-HKSCS2001.h"

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_codec.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_data.h"

namespace {

constexpr big5hk_slots SLOTS = big5hk_slots_of(BIG5HK_LAYERS_2001);

// The list under its exported name: a record that holds just the array, so
// that a constant expression can build it; its bytes are the array's.
using encode_list = big5hk_encode_list<BIG5HK2001_EDITION_TAB_LEN>;
static_assert(sizeof(encode_list) == sizeof big5hk2001_edition_tab);

} // namespace

extern "C++" ICV_EXPORT constexpr encode_list BIG5HK2001_EDITION_LIST __asm__(
    "big5hk2001_edition_tab") = big5hk_build_encode<BIG5HK2001_EDITION_TAB_LEN>(SLOTS);

namespace {

// The designed table entry for entry, every code point decoding gives, each
// to a code that decodes to it, and nothing else: the 2004 edition's
// encoding less one code point per lacked code (so no other code gives the
// code point of a lacked code).
static_assert(big5hk_encode_list_matches(BIG5HK2001_EDITION_LIST, SLOTS));
static_assert(BIG5HK2001_EDITION_TAB_LEN == BIG5HK_EDITION_TAB_LEN - BIG5HK_LACKS_2001_LEN);

} // namespace

extern "C++" constexpr big5hk_edition_pages BIG5HK2001_EDITION_PAGES =
    big5hk_build_edition_pages(BIG5HK2001_EDITION_LIST.entry, BIG5HK2001_EDITION_TAB_LEN);

namespace {

static_assert(big5hk_edition_pages_match(BIG5HK2001_EDITION_PAGES, BIG5HK2001_EDITION_LIST.entry,
                                         BIG5HK2001_EDITION_TAB_LEN));

} // namespace

extern "C" constexpr encoding_desc big5hk2001_writer_desc =
    big5hk_edition_writer<BIG5HK2001_EDITION_PAGES>();
