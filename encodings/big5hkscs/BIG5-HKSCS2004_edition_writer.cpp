// BIG5-HKSCS2004 writer of the whole edition: code points (and the
// composite codes of the four sequences) map to Big5 codes through the
// edition's page table and are written as one or two bytes.
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_writer.h"

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition_codec.h"

extern "C" constexpr encoding_desc big5hk_edition_writer_desc =
    big5hk_edition_writer<BIG5HK_EDITION_PAGES>();
