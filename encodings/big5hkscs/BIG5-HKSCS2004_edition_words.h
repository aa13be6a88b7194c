// The one-level encoding table of the whole edition, internal to the
// module: for the run converters of UTF-8 to BIG5-HKSCS2004, one lookup a
// character where the page table takes two. One 16-bit Big5 code per code
// point below BIG5HK_CODE_LIMIT, 0 for none, and two words of none behind,
// so that a code point clamped to the limit finds none and a 32-bit read
// there stays inside. 390 KB, built at compile time from the edition's
// encoding list and proved against it (BIG5-HKSCS2004_edition_words.cpp).
#ifndef ENCODINGS_BIG5_HKSCS2004_EDITION_WORDS_H
#define ENCODINGS_BIG5_HKSCS2004_EDITION_WORDS_H

#ifndef __cplusplus
#error "BIG5-HKSCS2004_edition_words.h is C++"
#endif

#include <stdint.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_pages.h"

struct big5hk_edition_words {
    alignas(64) uint16_t code[BIG5HK_CODE_LIMIT + 2u];
};
extern const big5hk_edition_words BIG5HK_EDITION_WORDS;

#endif
