// The mapping data of the reference converter (icvref::Big5Edition) from
// the tables compiled into a fuzz target, as the tests take it from the
// modules' exports: the designed table, the decoding table with its
// sequences, or both. A target uses the one whose tables it links.
#ifndef FUZZ_BIG5HK_EDITIONS_H
#define FUZZ_BIG5HK_EDITIONS_H

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "fuzz/icv_fuzz.h"

namespace icvfuzz {

inline void add_designed(icvref::Big5Edition &ed)
{
    for (const ucs4_big5hk_entry &e : unicode_big5hk_tab)
        ed.designed[e.ucs4] = e.big5;
}

inline void add_decoding(icvref::Big5Edition &ed)
{
    for (const big5hk_ucs4_entry &e : big5hk_decode_tab)
        ed.decode[e.big5] = e.ucs4;
    for (const compose_entry &e : big5hk_compose_tab)
        ed.sequences[e.inc] = {e.seq[0], e.seq[1]};
}

// The edition of the tables named (each part only where asked, so that a
// target links only the tables it uses), made once.
template <bool designed, bool decoding> const icvref::Big5Edition &edition()
{
    static const icvref::Big5Edition ed = [] {
        icvref::Big5Edition e;
        if constexpr (designed)
            add_designed(e);
        if constexpr (decoding)
            add_decoding(e);
        return e;
    }();
    return ed;
}

inline const icvref::Big5Edition &designed_edition() { return edition<true, false>(); }
inline const icvref::Big5Edition &decoding_edition() { return edition<false, true>(); }
inline const icvref::Big5Edition &whole_edition() { return edition<true, true>(); }

} // namespace icvfuzz

#endif
