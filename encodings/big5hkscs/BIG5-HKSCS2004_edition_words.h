// The one-level table of the run converters that write the whole edition,
// internal to the module: one word per code point below BIG5HK_CODE_LIMIT
// in the layout of BIG5HK_WORDS (BIG5-HKSCS2004_pages.h: ready to store,
// ASCII its own word, NUL BIG5HK_WORD_NUL, 0 for none, two words of none
// behind), one lookup a character where the page table takes two. It holds
// what a run may write without the engine: ASCII, and the edition's code of
// every code point from U+0080 up that has one, all two bytes, but the
// first letters of the composition table's sequences (U+00CA, U+00EA),
// which the engine's composition reader must read. 390 KB, built at compile
// time from the edition's encoding list and proved against it
// (BIG5-HKSCS2004_edition_words.cpp).
//
// The 2008 edition's run converters use it too: that edition encodes every
// code point the 2004 edition encodes to the same code (its 68 additions
// are new codes of code points new to the 2004 edition,
// BIG5-HKSCS2008_read.cpp proves it), and the additions have no word here,
// so the loop writes them.
#ifndef ENCODINGS_BIG5_HKSCS2004_EDITION_WORDS_H
#define ENCODINGS_BIG5_HKSCS2004_EDITION_WORDS_H

#ifndef __cplusplus
#error "BIG5-HKSCS2004_edition_words.h is C++"
#endif

#include "encodings/big5hkscs/BIG5-HKSCS2004_pages.h"

extern const big5hk_word_table BIG5HK_EDITION_WORDS;
// The 2001 edition's, built the same way from its encoding list
// (BIG5-HKSCS2001_edition_words.cpp).
extern const big5hk_word_table BIG5HK2001_EDITION_WORDS;

#endif
