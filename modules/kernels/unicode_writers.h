// The writers of the Unicode encodings, as the decoding kernels
// (kernels/decode_big5.h) see them: UCS-4 and UTF-16 in either byte order,
// and UTF-8. Each writes the code points the kernels hand it (ASCII, and
// the code points of the edition's codes) in the bytes its encoding's
// writer writes for them, and says whether its descriptor's state lets a
// run write at all (a mark still due is the encoding's writer's).
#ifndef MODULES_KERNELS_UNICODE_WRITERS_H
#define MODULES_KERNELS_UNICODE_WRITERS_H

#include <string.h>

#include "encodings/UCS-4_internal.h"
#include "encodings/UTF-16_internal.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/generic_iconv.h"
#include "modules/kernels/decode_big5.h"

namespace big5hk_run {

// -----------------------------------------------------------------------------
// UCS-4: four bytes a code point.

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

template <bool Big> struct ucs4_writer {
    static bool lets_run(const generic_iconv_state *st) { return ucs4_word_lets_run<Big>(st); }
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

// -----------------------------------------------------------------------------
// UTF-8: one to four bytes a code point.

struct utf8_writer {
    static bool lets_run(const generic_iconv_state *) { return true; }
    static constexpr size_t ascii_unit = 1;
    static size_t length(unsigned c) { return utf8_length(c); }
    static void put(unsigned c, unsigned char *out) { utf8_put(c, out); }
#if defined(__SSE2__)
    static void ascii16(__m128i v, unsigned char *out) { _mm_storeu_si128((__m128i *)out, v); }
#endif
#if defined(__x86_64__)
    // Code points of three bytes (U+0800-FFFF, most of the edition) in
    // vector steps: each lane's bytes formed in place, then the unused
    // fourth byte of each lane squeezed out. Others are left to put.
    __attribute__((target(ICV_AVX2))) static __m256i three_bytes(__m256i v)
    {
        const __m256i b0 = _mm256_or_si256(_mm256_srli_epi32(v, 12), _mm256_set1_epi32(0xE0));
        const __m256i b1 = _mm256_and_si256(_mm256_slli_epi32(v, 2), _mm256_set1_epi32(0x3F00));
        const __m256i b2 = _mm256_and_si256(_mm256_slli_epi32(v, 16), _mm256_set1_epi32(0x3F0000));
        return _mm256_or_si256(_mm256_or_si256(b0, b1),
                               _mm256_or_si256(b2, _mm256_set1_epi32(0x808000)));
    }
    __attribute__((target(ICV_AVX2))) static size_t put8(__m256i v, unsigned char *out)
    {
        const __m256i in_range =
            _mm256_and_si256(_mm256_cmpgt_epi32(v, _mm256_set1_epi32(0x7FF)),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(0x10000), v));
        if (_mm256_movemask_epi8(in_range) != -1)
            return 0;
        const __m256i squeeze =
            _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                             6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i u = _mm256_shuffle_epi8(three_bytes(v), squeeze);
        // Twelve bytes a half: the low half's four spare bytes are
        // overwritten by the high half, which ends exactly at the 24th.
        const __m128i hi = _mm256_extracti128_si256(u, 1);
        _mm_storeu_si128((__m128i *)out, _mm256_castsi256_si128(u));
        _mm_storel_epi64((__m128i *)(out + 12), hi);
        const int last = _mm_cvtsi128_si32(_mm_srli_si128(hi, 8));
        __builtin_memcpy(out + 20, &last, 4);
        return 24;
    }
    // Sixteen code points of any length: each lane's bytes in every form,
    // the form of its length chosen, and the bytes beyond its length
    // squeezed out by one compress.
    __attribute__((target(ICV_AVX512))) static size_t put16(__m512i v, unsigned lanes,
                                                            unsigned char *out)
    {
        const __m512i six = _mm512_set1_epi32(0x3F);
        const __m512i t0 = _mm512_and_si512(v, six);
        const __m512i t1 = _mm512_and_si512(_mm512_srli_epi32(v, 6), six);
        const __m512i t2 = _mm512_and_si512(_mm512_srli_epi32(v, 12), six);
        const __m512i cont = _mm512_set1_epi32((int)0x80808080);
        const __mmask16 two = _mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(0x80));
        const __mmask16 three = _mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(0x800));
        const __mmask16 four = _mm512_cmpge_epu32_mask(v, _mm512_set1_epi32(0x10000));
        if (lanes == 16 && (three & ~four) == 0xFFFF) {
            // All of three bytes (most of the edition): three of every four
            // bytes of the lanes' forms.
            const __m512i u = _mm512_or_si512(
                _mm512_or_si512(_mm512_srli_epi32(v, 12), _mm512_slli_epi32(t1, 8)),
                _mm512_or_si512(_mm512_slli_epi32(t0, 16), _mm512_set1_epi32(0x8080E0)));
            _mm512_mask_storeu_epi8(out, (1ull << 48) - 1,
                                    _mm512_maskz_compress_epi8(0x7777777777777777ull, u));
            return 48;
        }
        __m512i w = v;
        w = _mm512_mask_mov_epi32(
            w, two,
            _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(v, 6), _mm512_slli_epi32(t0, 8)),
                            _mm512_set1_epi32(0x80C0)));
        w = _mm512_mask_mov_epi32(
            w, three,
            _mm512_or_si512(
                _mm512_or_si512(_mm512_srli_epi32(v, 12), _mm512_slli_epi32(t1, 8)),
                _mm512_or_si512(_mm512_slli_epi32(t0, 16), _mm512_set1_epi32(0x8080E0))));
        w = _mm512_mask_mov_epi32(
            w, four,
            _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(v, 18), _mm512_slli_epi32(t2, 8)),
                            _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(t1, 16),
                                                            _mm512_slli_epi32(t0, 24)),
                                            _mm512_or_si512(cont, _mm512_set1_epi32(0xF0)))));
        // The length of each lane in each of its bytes, against the bytes'
        // positions in the lane.
        __m512i len = _mm512_maskz_mov_epi32((__mmask16)((1u << lanes) - 1), _mm512_set1_epi32(1));
        const __mmask16 used = (__mmask16)((1u << lanes) - 1);
        len = _mm512_mask_add_epi32(len, two & used, len, _mm512_set1_epi32(1));
        len = _mm512_mask_add_epi32(len, three & used, len, _mm512_set1_epi32(1));
        len = _mm512_mask_add_epi32(len, four & used, len, _mm512_set1_epi32(1));
        const uint64_t keep = _mm512_cmplt_epu8_mask(
            _mm512_set1_epi32(0x03020100), _mm512_mullo_epi32(len, _mm512_set1_epi32(0x01010101)));
        const unsigned n = (unsigned)__builtin_popcountll(keep);
        _mm512_mask_storeu_epi8(out, n == 64 ? ~0ull : (1ull << n) - 1,
                                _mm512_maskz_compress_epi8(keep, w));
        return n;
    }
#endif
};

// -----------------------------------------------------------------------------
// UTF-16: two bytes a code point up to U+FFFF, a pair of surrogates above.

template <bool Big> struct utf16_writer {
    // The byte order of the marked form is little-endian; its mark is the
    // encoding's writer's to write.
    static bool lets_run(const generic_iconv_state *st)
    {
        return st->to_enc_udata == NULL || utf16_mark_written(st->to_enc_udata);
    }
    static constexpr size_t ascii_unit = 2;
    static size_t length(unsigned c) { return c < 0x10000 ? 2 : 4; }
    static void put_unit(unsigned u, unsigned char *out)
    {
        out[Big ? 0 : 1] = (unsigned char)(u >> 8);
        out[Big ? 1 : 0] = (unsigned char)u;
    }
    static void put(unsigned c, unsigned char *out)
    {
        if (c < 0x10000) {
            put_unit(c, out);
        } else {
            put_unit(0xD800u | (c - 0x10000u) >> 10, out);
            put_unit(0xDC00u | (c & 0x3FFu), out + 2);
        }
    }
#if defined(__SSE2__)
    static void ascii16(__m128i v, unsigned char *out)
    {
        const __m128i z = _mm_setzero_si128();
        _mm_storeu_si128((__m128i *)out, Big ? _mm_unpacklo_epi8(z, v) : _mm_unpacklo_epi8(v, z));
        _mm_storeu_si128((__m128i *)(out + 16),
                         Big ? _mm_unpackhi_epi8(z, v) : _mm_unpackhi_epi8(v, z));
    }
#endif
#if defined(__x86_64__)
    // Eight code points below U+10000 as eight units; others are left to
    // put.
    __attribute__((target(ICV_AVX2))) static size_t put8(__m256i v, unsigned char *out)
    {
        if (!_mm256_testz_si256(v, _mm256_set1_epi32((int)0xFFFF0000u)))
            return 0;
        __m128i u =
            _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
        if (Big)
            u = _mm_shuffle_epi8(
                u, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
        _mm_storeu_si128((__m128i *)out, u);
        return 16;
    }
    // The first n code points of v: one unit each while all are below
    // U+10000, else one at a time.
    __attribute__((target(ICV_AVX512))) static size_t put16(__m512i v, unsigned n,
                                                            unsigned char *out)
    {
        const __mmask16 used = (__mmask16)((1u << n) - 1);
        if (_mm512_mask_test_epi32_mask(used, v, _mm512_set1_epi32((int)0xFFFF0000u)) == 0) {
            __m256i u = _mm512_cvtepi32_epi16(v);
            if (Big)
                u = _mm256_shuffle_epi8(u, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10,
                                                            13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                                            9, 8, 11, 10, 13, 12, 15, 14));
            _mm256_mask_storeu_epi16(out, used, u);
            return 2 * n;
        }
        alignas(64) unsigned cp[16];
        _mm512_store_si512(cp, v);
        size_t len = 0;
        for (unsigned k = 0; k < n; k++) {
            put(cp[k], out + len);
            len += length(cp[k]);
        }
        return len;
    }
#endif
};

} // namespace big5hk_run

#endif
