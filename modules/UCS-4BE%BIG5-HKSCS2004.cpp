// The binding of this module's codeset pair: UCS-4BE to BIG5-HKSCS2004.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "encodings/BIG5-HKSCS2004.h"
#include "encodings/BIG5-HKSCS2004_pages.h"
#include "encodings/UCS-4.h"
#include "encodings/UCS-4_internal.h"
#include "generic_iconv/generic_iconv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline unsigned load_be32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

#if defined(__SSE2__)
// Sixteen characters at once when all are ASCII and none is a stop: 64
// input bytes to 16 output bytes. Returns false, converting nothing,
// otherwise.
inline bool ascii_block16(const unsigned char *in, unsigned char *out, __m128i s1, __m128i s2,
                          bool nul_stops)
{
    const __m128i a = _mm_loadu_si128((const __m128i *)in);
    const __m128i b = _mm_loadu_si128((const __m128i *)(in + 16));
    const __m128i c = _mm_loadu_si128((const __m128i *)(in + 32));
    const __m128i d = _mm_loadu_si128((const __m128i *)(in + 48));
    // Loaded little-endian, an ASCII character has only its low seven bits
    // set in the top byte of its lane.
    const __m128i not_ascii = _mm_set1_epi32((int)0x80FFFFFF);
    const __m128i zero = _mm_setzero_si128();
    __m128i bad =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(a, not_ascii), _mm_and_si128(b, not_ascii)),
                     _mm_or_si128(_mm_and_si128(c, not_ascii), _mm_and_si128(d, not_ascii)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, zero)) != 0xFFFF)
        return false;
    __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, s1), _mm_cmpeq_epi32(b, s1)),
                                  _mm_or_si128(_mm_cmpeq_epi32(c, s1), _mm_cmpeq_epi32(d, s1))),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, s2), _mm_cmpeq_epi32(b, s2)),
                                  _mm_or_si128(_mm_cmpeq_epi32(c, s2), _mm_cmpeq_epi32(d, s2))));
    if (nul_stops)
        hit = _mm_or_si128(
            hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, zero), _mm_cmpeq_epi32(b, zero)),
                              _mm_or_si128(_mm_cmpeq_epi32(c, zero), _mm_cmpeq_epi32(d, zero))));
    if (_mm_movemask_epi8(hit) != 0)
        return false;
    const __m128i ab = _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24));
    const __m128i cd = _mm_packs_epi32(_mm_srli_epi32(c, 24), _mm_srli_epi32(d, 24));
    _mm_storeu_si128((__m128i *)out, _mm_packus_epi16(ab, cd));
    return true;
}

// The lane value of a stop character as loaded little-endian; stops above
// ASCII never match a lane that passed the ASCII test.
inline __m128i stop_lane(unsigned stop)
{
    return _mm_set1_epi32(stop < 0x80 ? (int)(stop << 24) : -1);
}
#endif

} // namespace

namespace {

// UCS-4BE to BIG5-HKSCS2004 runs: ASCII to itself, other code points by the
// table, two bytes each. Everything else (refused values, byte-order marks,
// characters without a counterpart, a character that does not fit) is left
// to the engine's loop, which meets it next.
size_t ucs4be_big5hk_run(generic_iconv_state *st, const unsigned char **inbuf, size_t *inbytesleft,
                         unsigned char **outbuf, size_t *outbytesleft, unsigned stop1,
                         unsigned stop2)
{
    if (*inbytesleft < 4)
        return 0;
    // The engine's next read settles the word too, so settling here first
    // changes nothing; a little-endian word is the reader's business.
    if (!ucs4_settle_be(st->from_enc_udata))
        return 0;
    const bool nul_stops = st->via_iconvstr != 0;
    const unsigned char *ip = *inbuf;
    size_t ileft = *inbytesleft;
    unsigned char *op = *outbuf;
    size_t oleft = *outbytesleft;
#if defined(__SSE2__)
    const __m128i s1 = stop_lane(stop1), s2 = stop_lane(stop2);
#endif
    for (;;) {
#if defined(__SSE2__)
        while (ileft >= 64 && oleft >= 16 && ascii_block16(ip, op, s1, s2, nul_stops)) {
            ip += 64;
            ileft -= 64;
            op += 16;
            oleft -= 16;
        }
#endif
        // One character at a time until the next block could be all ASCII.
        size_t n = 16;
        for (; n > 0 && ileft >= 4 && oleft > 0; n--) {
            const unsigned c = load_be32(ip);
            if (c == stop1 || c == stop2)
                goto done;
            if (c < 0x80) {
                if (c == 0 && nul_stops)
                    goto done;
                *op++ = (unsigned char)c;
                oleft--;
            } else {
                const unsigned code = big5hk_code_of(c);
                if (code == 0 || oleft < 2)
                    goto done;
                op[0] = (unsigned char)(code >> 8);
                op[1] = (unsigned char)code;
                op += 2;
                oleft -= 2;
            }
            ip += 4;
            ileft -= 4;
        }
        if (n > 0)
            break; // input or output exhausted
    }
done:
    const size_t used = *inbytesleft - ileft;
    *inbuf = ip;
    *inbytesleft = ileft;
    *outbuf = op;
    *outbytesleft = oleft;
    return used;
}

} // namespace

extern "C" void *_icv_open(const char *unused)
{
    (void)unused; // the framework's argument is not read
    generic_iconv_state *st = (generic_iconv_state *)calloc(1, sizeof(generic_iconv_state));
    if (st == NULL) {
        errno = ENOMEM;
        return (void *)-1;
    }
    st->from_enc = &ucs4be_desc;
    st->to_enc = &big5hk_desc;
    st->run_converter = ucs4be_big5hk_run;
    if (_generic_iconv_open(st) == 1)
        return st;
    _icv_close(st); // releases what initialisation obtained; errno kept
    return (void *)-1;
}
