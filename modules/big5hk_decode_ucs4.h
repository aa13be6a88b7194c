// The UCS-4 targets of the decoding run converters (big5hk_decode_run.h):
// big-endian or little-endian code points, four bytes each, and the check
// of the writer's byte-order word every run begins with.
#ifndef MODULES_BIG5HK_DECODE_UCS4_H
#define MODULES_BIG5HK_DECODE_UCS4_H

#include <string.h>

#include "encodings/UCS-4_internal.h"
#include "modules/big5hk_decode_run.h"

namespace big5hk_run {

template <bool Big> struct ucs4_writer {
    static constexpr size_t ascii_unit = 4;
    static size_t length(unsigned) { return 4; }
    static void put(unsigned c, unsigned char *out)
    {
        uint32_t v = c;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (Big)
            v = __builtin_bswap32(v);
#else
        if (!Big)
            v = __builtin_bswap32(v);
#endif
        memcpy(out, &v, sizeof v);
    }
#if defined(__SSE2__)
    static void ascii16(__m128i v, unsigned char *out)
    {
        const __m128i z = _mm_setzero_si128();
        __m128i q[4];
        if (Big) {
            const __m128i lo = _mm_unpacklo_epi8(z, v), hi = _mm_unpackhi_epi8(z, v);
            q[0] = _mm_unpacklo_epi16(z, lo), q[1] = _mm_unpackhi_epi16(z, lo);
            q[2] = _mm_unpacklo_epi16(z, hi), q[3] = _mm_unpackhi_epi16(z, hi);
        } else {
            const __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
            q[0] = _mm_unpacklo_epi16(lo, z), q[1] = _mm_unpackhi_epi16(lo, z);
            q[2] = _mm_unpacklo_epi16(hi, z), q[3] = _mm_unpackhi_epi16(hi, z);
        }
        for (int i = 0; i < 4; i++)
            _mm_storeu_si128((__m128i *)(out + 16 * i), q[i]);
    }
#endif
#if defined(__x86_64__)
    __attribute__((target(ICV_AVX2))) static size_t put8(__m256i v, unsigned char *out)
    {
        if (Big)
            v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15,
                                                        14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10,
                                                        9, 8, 15, 14, 13, 12));
        _mm256_storeu_si256((__m256i *)out, v);
        return 32;
    }
    __attribute__((target(ICV_AVX512))) static size_t put16(__m512i v, unsigned n,
                                                            unsigned char *out)
    {
        if (Big)
            v = _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(_mm_setr_epi8(
                                           3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)));
        _mm512_mask_storeu_epi32(out, (__mmask16)((1u << n) - 1), v);
        return 4 * n;
    }
#endif
};

// Whether the UCS-4 writer's byte-order word lets a run write: settled in
// the writer's order with no mark due, or not settled yet where the writer
// settles it big-endian with no mark (UCS-4BE). A word in any other state
// is left to the writer.
template <bool Big> inline bool ucs4_word_lets_run(const generic_iconv_state *st)
{
    const unsigned word = *(const unsigned *)st->to_enc_udata;
    if ((word & BOW_SETTLED_MASK) == 0)
        return Big;
    return ((word & BOW_ORDER_MASK) == 0) == Big && (word & BOW_MARK_MASK) != 0;
}

// The run converter of a module decoding to UCS-4 (Big: big-endian), its
// path chosen once for the module.
template <bool Big> const icv_run::path *ucs4_path(const char *module)
{
    return icv_run::chosen<paths<ucs4_writer<Big>>::list>(module);
}
template <bool Big>
size_t ucs4_run(const char *module, generic_iconv_state *st, const unsigned char **inbuf,
                size_t *inbytesleft, unsigned char **outbuf, size_t *outbytesleft, unsigned stop1,
                unsigned stop2)
{
    if (!ucs4_word_lets_run<Big>(st))
        return 0;
    return ucs4_path<Big>(module)->run(st, inbuf, inbytesleft, outbuf, outbytesleft, stop1, stop2);
}

} // namespace big5hk_run

#endif
