// The readers of the Unicode encodings of fixed-width units, as the
// encoding kernels (kernels/encode_fixed.h) see them: UCS-4 and UTF-16,
// each in either byte order. A Reader gives
//
//   unit, pairs         bytes of a code unit; whether a character may take
//                       two (a surrogate pair)
//   lets_run(st)        whether the reader's state lets a run read: its
//                       byte order settled as the reader would settle it
//   read(p, n, &len)    the value of the character at p (n bytes to the
//                       end, at least one unit) and its bytes; a value that
//                       is no character (a lone surrogate, or a high one cut
//                       by the end) comes back as the unit, which no table
//                       has a word for
//   sse2_ascii16        16 characters when all are ASCII and none is a
//                       stop, written as 16 bytes; false, nothing written,
//                       otherwise (avx2_ascii32 32, avx512_ascii64 64)
//   avx2_load8          the eight units of a block as 32-bit lanes
//   avx512_load16       the sixteen units of a block as lanes, those
//                       outside the mask 0 (not read)
//
// and the stops of the ASCII blocks in the form their lanes need
// (*_stops_of). The vector loads give units, not characters: a surrogate
// lane has no word, and the kernel leaves its block to read()'s steps.
#ifndef MODULES_KERNELS_UNICODE_READERS_H
#define MODULES_KERNELS_UNICODE_READERS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "encodings/UCS-4_internal.h"
#include "generic_iconv/generic_iconv.h"
#include "modules/run_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace icv_unicode {

// What ends a run besides a character without a word: three source codes
// the loop must see, NO_CHAR_INC where none (a value without a word, so
// stopping in front of it changes nothing). stop1 and stop2 are the first
// characters of the active hex-restore prefixes, nul is 0 in one-shot mode.
struct run_stops {
    unsigned stop1, stop2, nul;
    bool any() const { return stop1 != NO_CHAR_INC || stop2 != NO_CHAR_INC || nul != NO_CHAR_INC; }
};

template <bool Big> inline unsigned load32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (Big)
        v = __builtin_bswap32(v);
#else
    if (!Big)
        v = __builtin_bswap32(v);
#endif
    return v;
}

template <bool Big> inline unsigned load16(const unsigned char *p)
{
    return Big ? (unsigned)p[0] << 8 | p[1] : (unsigned)p[1] << 8 | p[0];
}

#if defined(__SSE2__)
// The stops as lanes of Bits bits of a unit loaded as it lies (little-endian
// loads): an ASCII stop of a big-endian unit sits in the unit's top byte. A
// stop above ASCII (NO_CHAR_INC among them) never matches a lane that
// passes the ASCII test.
template <bool Big, unsigned Bits> constexpr unsigned stop_lane_value(unsigned stop)
{
    if (stop >= 0x80)
        return Bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
    return Big ? stop << (Bits - 8) : stop;
}
// A unit loaded as it lies that is ASCII has no bit of this mask set.
template <bool Big, unsigned Bits> constexpr unsigned not_ascii_mask()
{
    return Bits == 32 ? (Big ? 0x80FFFFFFu : 0xFFFFFF80u) : (Big ? 0x80FFu : 0xFF80u);
}
#endif

// -----------------------------------------------------------------------------
// UCS-4: four bytes a code point.

template <bool Big> struct ucs4_reader {
    static constexpr size_t unit = 4;
    static constexpr bool pairs = false;

    // The engine's next read settles the word too, so settling here first
    // changes nothing; the other byte order is the other reader's.
    static bool lets_run(generic_iconv_state *st)
    {
        return (ucs4_settle_be(st->from_enc_udata) != 0) == Big;
    }

    static unsigned read(const unsigned char *p, size_t, size_t *len)
    {
        *len = 4;
        return load32<Big>(p);
    }

#if defined(__SSE2__)
    struct sse2_stops {
        __m128i lane[3];
    };
    static sse2_stops sse2_stops_of(const run_stops &s)
    {
        return {{_mm_set1_epi32((int)stop_lane_value<Big, 32>(s.stop1)),
                 _mm_set1_epi32((int)stop_lane_value<Big, 32>(s.stop2)),
                 _mm_set1_epi32((int)stop_lane_value<Big, 32>(s.nul))}};
    }
    // The ASCII character of each lane, in its low byte.
    static __m128i sse2_low(__m128i v) { return Big ? _mm_srli_epi32(v, 24) : v; }
    template <bool Stops>
    static bool sse2_ascii16(const unsigned char *in, unsigned char *out, const sse2_stops &stop)
    {
        const __m128i a = _mm_loadu_si128((const __m128i *)in);
        const __m128i b = _mm_loadu_si128((const __m128i *)(in + 16));
        const __m128i c = _mm_loadu_si128((const __m128i *)(in + 32));
        const __m128i d = _mm_loadu_si128((const __m128i *)(in + 48));
        const __m128i not_ascii = _mm_set1_epi32((int)not_ascii_mask<Big, 32>());
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(any, not_ascii), _mm_setzero_si128()))
            != 0xFFFF)
            return false;
        if (Stops) {
            __m128i hit = _mm_setzero_si128();
            for (int k = 0; k < 3; k++) {
                const __m128i t = stop.lane[k];
                hit = _mm_or_si128(
                    hit, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, t), _mm_cmpeq_epi32(b, t)),
                                      _mm_or_si128(_mm_cmpeq_epi32(c, t), _mm_cmpeq_epi32(d, t))));
            }
            if (_mm_movemask_epi8(hit) != 0)
                return false;
        }
        const __m128i ab = _mm_packs_epi32(sse2_low(a), sse2_low(b));
        const __m128i cd = _mm_packs_epi32(sse2_low(c), sse2_low(d));
        _mm_storeu_si128((__m128i *)out, _mm_packus_epi16(ab, cd));
        return true;
    }
#endif

#if defined(__x86_64__)
    __attribute__((target(ICV_AVX2))) static __m256i avx2_load8(const unsigned char *in)
    {
        const __m256i v = _mm256_loadu_si256((const __m256i *)in);
        if (!Big)
            return v;
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14,
                                                       13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8,
                                                       15, 14, 13, 12));
    }
    struct avx2_stops {
        __m256i lane[3];
    };
    __attribute__((target(ICV_AVX2))) static avx2_stops avx2_stops_of(const run_stops &s)
    {
        return {{_mm256_set1_epi32((int)stop_lane_value<Big, 32>(s.stop1)),
                 _mm256_set1_epi32((int)stop_lane_value<Big, 32>(s.stop2)),
                 _mm256_set1_epi32((int)stop_lane_value<Big, 32>(s.nul))}};
    }
    __attribute__((target(ICV_AVX2))) static __m256i avx2_low(__m256i v)
    {
        return Big ? _mm256_srli_epi32(v, 24) : v;
    }
    template <bool Stops>
    __attribute__((target(ICV_AVX2))) static bool
    avx2_ascii32(const unsigned char *in, unsigned char *out, const avx2_stops &stop)
    {
        const __m256i a = _mm256_loadu_si256((const __m256i *)in);
        const __m256i b = _mm256_loadu_si256((const __m256i *)(in + 32));
        const __m256i c = _mm256_loadu_si256((const __m256i *)(in + 64));
        const __m256i d = _mm256_loadu_si256((const __m256i *)(in + 96));
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (!_mm256_testz_si256(any, _mm256_set1_epi32((int)not_ascii_mask<Big, 32>())))
            return false;
        if (Stops) {
            __m256i hit = _mm256_setzero_si256();
            for (int k = 0; k < 3; k++) {
                const __m256i t = stop.lane[k];
                hit = _mm256_or_si256(
                    hit, _mm256_or_si256(
                             _mm256_or_si256(_mm256_cmpeq_epi32(a, t), _mm256_cmpeq_epi32(b, t)),
                             _mm256_or_si256(_mm256_cmpeq_epi32(c, t), _mm256_cmpeq_epi32(d, t))));
            }
            if (!_mm256_testz_si256(hit, hit))
                return false;
        }
        const __m256i ab = _mm256_packus_epi32(avx2_low(a), avx2_low(b));
        const __m256i cd = _mm256_packus_epi32(avx2_low(c), avx2_low(d));
        // Packing works within 128-bit halves: the quarters back in order.
        _mm256_storeu_si256((__m256i *)out,
                            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd),
                                                        _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
        return true;
    }

    ICV_AVX512_KERNELS_BEGIN
    __attribute__((target(ICV_AVX512))) static __m512i avx512_load16(const unsigned char *in,
                                                                     __mmask16 lanes)
    {
        const __m512i v = _mm512_maskz_loadu_epi32(lanes, in);
        if (!Big)
            return v;
        return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(_mm_setr_epi8(
                                          3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12)));
    }
    struct avx512_stops {
        __m512i lane[3];
    };
    __attribute__((target(ICV_AVX512))) static avx512_stops avx512_stops_of(const run_stops &s)
    {
        return {{_mm512_set1_epi32((int)stop_lane_value<Big, 32>(s.stop1)),
                 _mm512_set1_epi32((int)stop_lane_value<Big, 32>(s.stop2)),
                 _mm512_set1_epi32((int)stop_lane_value<Big, 32>(s.nul))}};
    }
    __attribute__((target(ICV_AVX512))) static __m512i avx512_low(__m512i v)
    {
        return Big ? _mm512_srli_epi32(v, 24) : v;
    }
    template <bool Stops>
    __attribute__((target(ICV_AVX512))) static bool
    avx512_ascii64(const unsigned char *in, unsigned char *out, const avx512_stops &stop)
    {
        const __m512i a = _mm512_loadu_si512(in);
        const __m512i b = _mm512_loadu_si512(in + 64);
        const __m512i c = _mm512_loadu_si512(in + 128);
        const __m512i d = _mm512_loadu_si512(in + 192);
        const __m512i any = _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d));
        if (_mm512_test_epi32_mask(any, _mm512_set1_epi32((int)not_ascii_mask<Big, 32>())) != 0)
            return false;
        if (Stops) {
            __mmask16 hit = 0;
            for (int k = 0; k < 3; k++)
                hit |= (__mmask16)(_mm512_cmpeq_epi32_mask(a, stop.lane[k])
                                   | _mm512_cmpeq_epi32_mask(b, stop.lane[k])
                                   | _mm512_cmpeq_epi32_mask(c, stop.lane[k])
                                   | _mm512_cmpeq_epi32_mask(d, stop.lane[k]));
            if (hit != 0)
                return false;
        }
        _mm_storeu_si128((__m128i *)out, _mm512_cvtepi32_epi8(avx512_low(a)));
        _mm_storeu_si128((__m128i *)(out + 16), _mm512_cvtepi32_epi8(avx512_low(b)));
        _mm_storeu_si128((__m128i *)(out + 32), _mm512_cvtepi32_epi8(avx512_low(c)));
        _mm_storeu_si128((__m128i *)(out + 48), _mm512_cvtepi32_epi8(avx512_low(d)));
        return true;
    }
    ICV_AVX512_KERNELS_END
#endif
};

// -----------------------------------------------------------------------------
// UTF-16: two bytes a unit, a code point above U+FFFF a pair of surrogates.

template <bool Big> struct utf16_reader {
    static constexpr size_t unit = 2;
    static constexpr bool pairs = true;

    // Without a mark the byte order is the descriptor's: nothing to settle.
    static bool lets_run(generic_iconv_state *) { return true; }

    static unsigned read(const unsigned char *p, size_t n, size_t *len)
    {
        const unsigned u = load16<Big>(p);
        *len = 2;
        if (u - 0xD800u >= 0x400u || n < 4)
            return u; // a low surrogate, or a high one cut by the end: no word
        const unsigned low = load16<Big>(p + 2);
        if (low - 0xDC00u >= 0x400u)
            return u;
        *len = 4;
        return 0x10000u + ((u - 0xD800u) << 10) + (low - 0xDC00u);
    }

#if defined(__SSE2__)
    struct sse2_stops {
        __m128i lane[3];
    };
    static sse2_stops sse2_stops_of(const run_stops &s)
    {
        return {{_mm_set1_epi16((short)stop_lane_value<Big, 16>(s.stop1)),
                 _mm_set1_epi16((short)stop_lane_value<Big, 16>(s.stop2)),
                 _mm_set1_epi16((short)stop_lane_value<Big, 16>(s.nul))}};
    }
    static __m128i sse2_low(__m128i v) { return Big ? _mm_srli_epi16(v, 8) : v; }
    template <bool Stops>
    static bool sse2_ascii16(const unsigned char *in, unsigned char *out, const sse2_stops &stop)
    {
        const __m128i a = _mm_loadu_si128((const __m128i *)in);
        const __m128i b = _mm_loadu_si128((const __m128i *)(in + 16));
        const __m128i not_ascii = _mm_set1_epi16((short)not_ascii_mask<Big, 16>());
        if (_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_and_si128(_mm_or_si128(a, b), not_ascii), _mm_setzero_si128()))
            != 0xFFFF)
            return false;
        if (Stops) {
            __m128i hit = _mm_setzero_si128();
            for (int k = 0; k < 3; k++)
                hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi16(a, stop.lane[k]),
                                                     _mm_cmpeq_epi16(b, stop.lane[k])));
            if (_mm_movemask_epi8(hit) != 0)
                return false;
        }
        _mm_storeu_si128((__m128i *)out, _mm_packus_epi16(sse2_low(a), sse2_low(b)));
        return true;
    }
#endif

#if defined(__x86_64__)
    __attribute__((target(ICV_AVX2))) static __m128i swap16(__m128i v)
    {
        return Big ? _mm_shuffle_epi8(
                   v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14))
                   : v;
    }
    __attribute__((target(ICV_AVX2))) static __m256i avx2_load8(const unsigned char *in)
    {
        return _mm256_cvtepu16_epi32(swap16(_mm_loadu_si128((const __m128i *)in)));
    }
    struct avx2_stops {
        __m256i lane[3];
    };
    __attribute__((target(ICV_AVX2))) static avx2_stops avx2_stops_of(const run_stops &s)
    {
        return {{_mm256_set1_epi16((short)stop_lane_value<Big, 16>(s.stop1)),
                 _mm256_set1_epi16((short)stop_lane_value<Big, 16>(s.stop2)),
                 _mm256_set1_epi16((short)stop_lane_value<Big, 16>(s.nul))}};
    }
    template <bool Stops>
    __attribute__((target(ICV_AVX2))) static bool
    avx2_ascii32(const unsigned char *in, unsigned char *out, const avx2_stops &stop)
    {
        const __m256i a = _mm256_loadu_si256((const __m256i *)in);
        const __m256i b = _mm256_loadu_si256((const __m256i *)(in + 32));
        if (!_mm256_testz_si256(_mm256_or_si256(a, b),
                                _mm256_set1_epi16((short)not_ascii_mask<Big, 16>())))
            return false;
        if (Stops) {
            __m256i hit = _mm256_setzero_si256();
            for (int k = 0; k < 3; k++)
                hit = _mm256_or_si256(hit, _mm256_or_si256(_mm256_cmpeq_epi16(a, stop.lane[k]),
                                                           _mm256_cmpeq_epi16(b, stop.lane[k])));
            if (!_mm256_testz_si256(hit, hit))
                return false;
        }
        const __m256i p =
            Big ? _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8))
                : _mm256_packus_epi16(a, b);
        // Packing works within 128-bit halves: the quarters back in order.
        _mm256_storeu_si256((__m256i *)out, _mm256_permute4x64_epi64(p, 0xD8));
        return true;
    }

    ICV_AVX512_KERNELS_BEGIN
    __attribute__((target(ICV_AVX512))) static __m512i avx512_load16(const unsigned char *in,
                                                                     __mmask16 lanes)
    {
        __m256i v = _mm256_maskz_loadu_epi16(lanes, in);
        if (Big)
            v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13,
                                                        12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8,
                                                        11, 10, 13, 12, 15, 14));
        return _mm512_cvtepu16_epi32(v);
    }
    struct avx512_stops {
        __m512i lane[3];
    };
    __attribute__((target(ICV_AVX512))) static avx512_stops avx512_stops_of(const run_stops &s)
    {
        return {{_mm512_set1_epi16((short)stop_lane_value<Big, 16>(s.stop1)),
                 _mm512_set1_epi16((short)stop_lane_value<Big, 16>(s.stop2)),
                 _mm512_set1_epi16((short)stop_lane_value<Big, 16>(s.nul))}};
    }
    template <bool Stops>
    __attribute__((target(ICV_AVX512))) static bool
    avx512_ascii64(const unsigned char *in, unsigned char *out, const avx512_stops &stop)
    {
        const __m512i a = _mm512_loadu_si512(in);
        const __m512i b = _mm512_loadu_si512(in + 64);
        if (_mm512_test_epi16_mask(_mm512_or_si512(a, b),
                                   _mm512_set1_epi16((short)not_ascii_mask<Big, 16>()))
            != 0)
            return false;
        if (Stops) {
            __mmask32 hit = 0;
            for (int k = 0; k < 3; k++)
                hit |= _mm512_cmpeq_epi16_mask(a, stop.lane[k])
                       | _mm512_cmpeq_epi16_mask(b, stop.lane[k]);
            if (hit != 0)
                return false;
        }
        _mm256_storeu_si256((__m256i *)out,
                            _mm512_cvtepi16_epi8(Big ? _mm512_srli_epi16(a, 8) : a));
        _mm256_storeu_si256((__m256i *)(out + 32),
                            _mm512_cvtepi16_epi8(Big ? _mm512_srli_epi16(b, 8) : b));
        return true;
    }
    ICV_AVX512_KERNELS_END
#endif
};

} // namespace icv_unicode

#endif
