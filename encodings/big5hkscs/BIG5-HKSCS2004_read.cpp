// BIG5-HKSCS2004 reading side: the reader checks the byte rules and looks the
// code up in the edition's dense decoding index, so a code it accepts always
// has a code point; the mapping repeats the lookup.
#include "encodings/big5hkscs/BIG5-HKSCS2004_read.h"

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_codec.h"

extern "C" constexpr encoding_desc big5hk_read_desc =
    big5hk_edition_reader<BIG5HK_WIDE_ENTRIES, BIG5HK_DECODE_DENSE>();
