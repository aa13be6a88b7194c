// What the run converters' kernels share: the cursor they advance, the
// ASCII characters that end a run, and the frame that hands the engine's
// buffers to a kernel and back.
#ifndef MODULES_RUN_KERNEL_H
#define MODULES_RUN_KERNEL_H

#include <stddef.h>

#include "generic_iconv/generic_iconv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace icv_run {

// Where a kernel stands in the input and the output.
struct cursor {
    const unsigned char *in;
    size_t in_left;
    unsigned char *out;
    size_t out_left;
};

inline void advance(cursor &c, size_t in, size_t out)
{
    c.in += in;
    c.in_left -= in;
    c.out += out;
    c.out_left -= out;
}

// The ASCII bytes that end a run (the first characters of the active
// hex-restore prefixes), 0x100 for none; nul when NUL ends it too
// (one-shot mode).
struct ascii_stops {
    unsigned stop1, stop2;
    bool nul;
    bool is_stop(unsigned b) const { return b == stop1 || b == stop2 || (b == 0 && nul); }
    bool any() const { return stop1 < 0x80 || stop2 < 0x80 || nul; }
};

// The stops of a call; false when one is not ASCII (NO_CHAR_INC is none),
// and the run then leaves everything to the loop rather than check it on
// every character.
inline bool ascii_stops_of(const generic_iconv_state *st, unsigned stop1, unsigned stop2,
                           ascii_stops *s)
{
    if ((stop1 >= 0x80 && stop1 != NO_CHAR_INC) || (stop2 >= 0x80 && stop2 != NO_CHAR_INC))
        return false;
    *s = {stop1 < 0x80 ? stop1 : 0x100u, stop2 < 0x80 ? stop2 : 0x100u, st->via_iconvstr != 0};
    return true;
}

#if defined(__SSE2__)
// Whether none of the sixteen ASCII bytes of v is a stop.
template <bool Stops> inline bool sse2_no_stop(__m128i v, const ascii_stops &s)
{
    if (!Stops)
        return true;
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8((char)s.stop1)),
                               _mm_cmpeq_epi8(v, _mm_set1_epi8((char)s.stop2)));
    if (s.nul)
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return _mm_movemask_epi8(hit) == 0;
}
#endif

// Runs kernel(cursor) over the engine's buffers and advances them by what
// it converted; returns the input bytes consumed. The cursor is the
// kernel's own copy: the output bytes it stores could otherwise alias it,
// and it would live in memory.
template <class Kernel>
inline size_t frame(const unsigned char **inbuf, size_t *inbytesleft, unsigned char **outbuf,
                    size_t *outbytesleft, Kernel kernel)
{
    const cursor c = kernel(cursor{*inbuf, *inbytesleft, *outbuf, *outbytesleft});
    const size_t consumed = *inbytesleft - c.in_left;
    *inbuf = c.in;
    *inbytesleft = c.in_left;
    *outbuf = c.out;
    *outbytesleft = c.out_left;
    return consumed;
}

} // namespace icv_run

#endif
