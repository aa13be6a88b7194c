// The encoding kernels of UTF-8 into Big5-HKSCS: ASCII to itself, every
// other character read by the UTF-8 encoding's rules and looked up in a
// one-level word table (big5hk_word_table). They stop in front of what the
// engine's loop must see: input the reader refuses or that is cut by the
// end, a character without a word (a byte-order mark has none, nor, in the
// edition's table, the letters that begin a sequence of the composition
// table, which the engine's composition reader reads), a stop character, a
// NUL in one-shot mode, a character that does not fit.
//
// Paths, best first: AVX-512 (64 bytes checked at once by the rules of the
// reader, the first sixteen characters decoded together, looked up by one
// gather and written by one compress; the ASCII in front of the first
// other byte at once), AVX2 (up to eight three-byte characters at once, the
// most common form of the edition's characters; ASCII 32 bytes at once, or
// the ASCII in front of the first other byte), SSE2 (ASCII 16 bytes at
// once) and scalar. A block that
// any rule refuses goes to the scalar steps, which read it by the reader's
// own function and stop where it stops. No path writes beyond the output
// position it returns or reads beyond *inbytesleft.
#ifndef MODULES_KERNELS_ENCODE_UTF8_H
#define MODULES_KERNELS_ENCODE_UTF8_H

#include <string.h>

#include "encodings/UTF-8.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_pages.h"
#include "generic_iconv/generic_iconv.h"
#include "modules/run_kernel.h"
#include "modules/run_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace icv_encode_utf8 {

using icv_run::advance;
using icv_run::cursor;
#if defined(__SSE2__)
using icv_run::sse2_no_stop;
#endif

using run_stops = icv_run::ascii_stops;

template <const big5hk_word_table &T> inline unsigned word_of(unsigned cp)
{
    return T.word[cp < BIG5HK_CODE_LIMIT ? cp : BIG5HK_CODE_LIMIT];
}

// Converts characters one at a time until at least max input bytes are
// consumed; true when it stopped before (in front of a character left to
// the loop, or at the end of the input or of the room).
template <const big5hk_word_table &T, bool Stops>
inline __attribute__((always_inline)) bool scalar_steps(cursor &c, size_t max, const run_stops &s)
{
    const unsigned char *ip = c.in;
    const unsigned char *const end = ip + c.in_left;
    const unsigned char *const goal = max < c.in_left ? ip + max : end;
    unsigned char *op = c.out;
    unsigned char *const oend = op + c.out_left;
    bool stopped = true;
    for (;;) {
        if (ip >= goal) {
            stopped = ip == end;
            break;
        }
        const unsigned b0 = ip[0];
        if (b0 < 0x80) {
            if ((Stops && s.is_stop(b0)) || op == oend)
                break;
            *op++ = (unsigned char)b0;
            ip++;
            continue;
        }
        const utf8_decoded d = utf8_decode(ip, (size_t)(end - ip));
        // Illegal, incomplete: the engine's; a byte-order mark (no
        // character) and the beginning of a sequence have no word.
        if (d.err != 0)
            break;
        const unsigned w = word_of<T>(d.cp);
        if (w == 0 || oend - op < 2)
            break;
        op[0] = (unsigned char)w;
        op[1] = (unsigned char)(w >> 8);
        op += 2;
        ip += d.len;
    }
    advance(c, (size_t)(ip - c.in), (size_t)(op - c.out));
    return stopped;
}

struct scalar_kernel {
    template <const big5hk_word_table &T, bool Stops>
    static cursor run(cursor c, const run_stops &s)
    {
        scalar_steps<T, Stops>(c, SIZE_MAX, s);
        return c;
    }
};

#if defined(__SSE2__)
// Sixteen ASCII bytes at once while they last, the rest by the scalar steps.
struct sse2_kernel {
    template <const big5hk_word_table &T, bool Stops>
    static cursor run(cursor c, const run_stops &s)
    {
        do {
            while (c.in_left >= 16 && c.out_left >= 16) {
                const __m128i v = _mm_loadu_si128((const __m128i *)c.in);
                if (_mm_movemask_epi8(v) != 0 || !sse2_no_stop<Stops>(v, s))
                    break;
                _mm_storeu_si128((__m128i *)c.out, v);
                advance(c, 16, 16);
            }
        } while (!scalar_steps<T, Stops>(c, 16, s));
        return c;
    }
};
#endif

#if defined(__x86_64__)
// The words of eight code points, 0 for none: one gather into the
// one-level table, 32-bit reads of 16-bit entries (the upper half masked
// off), a code point from the table's end clamped to a word of none.
template <const big5hk_word_table &T>
__attribute__((target(ICV_AVX2))) inline __m256i avx2_codes(__m256i cp)
{
    return _mm256_and_si256(
        _mm256_i32gather_epi32((const int *)T.word,
                               _mm256_min_epu32(cp, _mm256_set1_epi32((int)BIG5HK_CODE_LIMIT)), 2),
        _mm256_set1_epi32(0xFFFF));
}

// Four three-byte characters of the twelve bytes at the start of v, their
// bytes gathered into the lanes (third byte lowest) and the value bits put
// together.
__attribute__((target(ICV_AVX2))) inline __m128i three_byte_values(__m128i v)
{
    const __m128i x =
        _mm_shuffle_epi8(v, _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1));
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(x, _mm_set1_epi32(0x3F)),
                                     _mm_and_si128(_mm_srli_epi32(x, 2), _mm_set1_epi32(0xFC0))),
                        _mm_and_si128(_mm_srli_epi32(x, 4), _mm_set1_epi32(0xF000)));
}

// The three-byte characters (the most common form of the edition's
// characters) that begin the 24 bytes at the cursor (32 readable), up to
// eight: each a lead byte E1-EC or EE-EF (a lead E0 or ED limits the next
// byte, and is left to the others) and two continuation bytes, with a word
// in the table. Converts them, writing exactly their bytes, and returns how
// many (0: nothing written).
template <const big5hk_word_table &T>
__attribute__((target(ICV_AVX2))) inline unsigned avx2_three_bytes(cursor &c, __m256i v)
{
    const __m256i c0 = _mm256_set1_epi8((char)0xC0), c80 = _mm256_set1_epi8((char)0x80);
    const __m256i f0 = _mm256_set1_epi8((char)0xF0), e0 = _mm256_set1_epi8((char)0xE0);
    const __m256i ed = _mm256_set1_epi8((char)0xED);
    const unsigned cont =
        (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(v, c0), c80));
    const unsigned lead3 =
        (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(v, f0), e0));
    const unsigned limited = (unsigned)_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, e0), _mm256_cmpeq_epi8(v, ed)));
    // Bit 3j: the j-th three bytes are such a character.
    const unsigned whole = lead3 & cont >> 1 & cont >> 2 & ~limited & 0x249249u;
    if ((whole & 1) == 0)
        return 0;
    const __m256i cp =
        _mm256_set_m128i(three_byte_values(_mm_loadu_si128((const __m128i *)(c.in + 12))),
                         three_byte_values(_mm256_castsi256_si128(v)));
    const __m256i w = avx2_codes<T>(cp);
    const unsigned none = (unsigned)_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpeq_epi32(w, _mm256_setzero_si256())));
    unsigned k = 0;
    while (k < 8 && (whole >> (3 * k) & 1) != 0 && (none >> k & 1) == 0)
        k++;
    if (k == 0)
        return 0;
    // The words, ready to store, packed in order; exactly 2k bytes of them.
    const __m128i p =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), 0x08));
    if (k == 8) {
        _mm_storeu_si128((__m128i *)c.out, p);
    } else {
        alignas(16) unsigned char words[16];
        _mm_store_si128((__m128i *)words, p);
        memcpy(c.out, words, 2 * k);
    }
    advance(c, 3 * k, 2 * k);
    return k;
}

// Copies the n ASCII bytes at the cursor (1 to 32, 32 readable), which are
// their own output, writing exactly n bytes.
__attribute__((target(ICV_AVX2))) inline void avx2_copy_ascii(cursor &c, size_t n)
{
    if (n >= 16) {
        _mm_storeu_si128((__m128i *)c.out, _mm_loadu_si128((const __m128i *)c.in));
        _mm_storeu_si128((__m128i *)(c.out + n - 16),
                         _mm_loadu_si128((const __m128i *)(c.in + n - 16)));
    } else if (n >= 8) {
        _mm_storel_epi64((__m128i *)c.out, _mm_loadl_epi64((const __m128i *)c.in));
        _mm_storel_epi64((__m128i *)(c.out + n - 8),
                         _mm_loadl_epi64((const __m128i *)(c.in + n - 8)));
    } else {
        for (size_t i = 0; i < n; i++)
            c.out[i] = c.in[i];
    }
    advance(c, n, n);
}

// The stops among the 32 bytes of v, one bit each.
template <bool Stops>
__attribute__((target(ICV_AVX2))) inline unsigned avx2_stops(__m256i v, const run_stops &s)
{
    if (!Stops)
        return 0;
    __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8((char)s.stop1)),
                                  _mm256_cmpeq_epi8(v, _mm256_set1_epi8((char)s.stop2)));
    if (s.nul)
        hit = _mm256_or_si256(hit, _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    return (unsigned)_mm256_movemask_epi8(hit);
}

// ASCII 32 bytes at once, or the ASCII in front of the first byte from 80
// up at once; three-byte characters up to eight at once; anything else one
// character at a time by the scalar steps.
struct avx2_kernel {
    template <const big5hk_word_table &T, bool Stops>
    __attribute__((target(ICV_AVX2))) static cursor run(cursor c, const run_stops &s)
    {
        for (;;) {
            while (c.in_left >= 32 && c.out_left >= 32) {
                const __m256i v = _mm256_loadu_si256((const __m256i *)c.in);
                const unsigned high = (unsigned)_mm256_movemask_epi8(v);
                const unsigned ascii = high == 0 ? 32u : (unsigned)__builtin_ctz(high);
                if (ascii > 0) {
                    const unsigned stops = avx2_stops<Stops>(v, s);
                    const unsigned first_stop = stops == 0 ? 32u : (unsigned)__builtin_ctz(stops);
                    const unsigned n = first_stop < ascii ? first_stop : ascii;
                    if (n == 0)
                        return c; // in front of a stop
                    if (n == 32) {
                        _mm256_storeu_si256((__m256i *)c.out, v);
                        advance(c, 32, 32);
                    } else {
                        avx2_copy_ascii(c, n);
                    }
                    continue;
                }
                if (avx2_three_bytes<T>(c, v) == 0)
                    break;
            }
            // One character (or a few), then the blocks again.
            if (scalar_steps<T, Stops>(c, 4, s))
                return c;
        }
    }
};

ICV_AVX512_KERNELS_BEGIN

// Sixteen three-byte characters when the 48 bytes at the cursor (64
// readable) are just that, as avx2_three_bytes takes them, and each has a
// word; false, nothing written, otherwise.
template <const big5hk_word_table &T>
__attribute__((target(ICV_AVX512))) inline bool avx512_three_bytes16(cursor &c, __m512i v)
{
    const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xC0)),
                                                 _mm512_set1_epi8((char)0x80));
    const uint64_t lead3 = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xF0)),
                                                  _mm512_set1_epi8((char)0xE0));
    const uint64_t limited = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xE0))
                             | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xED));
    constexpr uint64_t FIRSTS = 0x249249249249ull;
    if ((lead3 & cont >> 1 & cont >> 2 & ~limited & FIRSTS) != FIRSTS)
        return false;
    __m512i cp = _mm512_castsi128_si512(three_byte_values(_mm512_castsi512_si128(v)));
    cp =
        _mm512_inserti32x4(cp, three_byte_values(_mm_loadu_si128((const __m128i *)(c.in + 12))), 1);
    cp =
        _mm512_inserti32x4(cp, three_byte_values(_mm_loadu_si128((const __m128i *)(c.in + 24))), 2);
    cp =
        _mm512_inserti32x4(cp, three_byte_values(_mm_loadu_si128((const __m128i *)(c.in + 36))), 3);
    const __m512i w = _mm512_and_si512(
        _mm512_i32gather_epi32(_mm512_min_epu32(cp, _mm512_set1_epi32((int)BIG5HK_CODE_LIMIT)),
                               (const int *)T.word, 2),
        _mm512_set1_epi32(0xFFFF));
    if (_mm512_test_epi32_mask(w, w) != 0xFFFF)
        return false;
    _mm256_storeu_si256((__m256i *)c.out, _mm512_cvtepi32_epi16(w));
    advance(c, 48, 32);
    return true;
}

// A 64-byte window is checked by the reader's rules at once: every byte is
// ASCII, a continuation byte exactly where a lead byte before it expects
// one, or a lead byte C2-F4 whose next byte lies in its range. Then its
// first sixteen characters (all whole: no character has more than four
// bytes) are decoded together, their bytes compressed to one lane each, and
// converted up to the first one left to the loop.
struct avx512_kernel {
    template <const big5hk_word_table &T, bool Stops>
    __attribute__((target(ICV_AVX512))) static cursor run(cursor c, const run_stops &s)
    {
        const __m512i low16 = _mm512_set1_epi32(0xFFFF);
        const __m512i six = _mm512_set1_epi32(0x3F);
        for (;;) {
            while (c.in_left >= 67 && c.out_left >= 64) {
                const __m512i v = _mm512_loadu_si512(c.in);
                const uint64_t high = _mm512_movepi8_mask(v);
                if (high == 0) {
                    if (Stops) {
                        uint64_t hit = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)s.stop1))
                                       | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)s.stop2));
                        if (s.nul)
                            hit |= _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
                        if (hit != 0)
                            break;
                    }
                    _mm512_storeu_si512(c.out, v);
                    advance(c, 64, 64);
                    continue;
                }
                const unsigned leading = (unsigned)__builtin_ctzll(high);
                if (leading == 0 && avx512_three_bytes16<T>(c, v))
                    continue;
                if (leading >= 16) {
                    // The ASCII in front of the first byte from 80 up.
                    const uint64_t before = (1ull << leading) - 1;
                    uint64_t hit = 0;
                    if (Stops) {
                        hit = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)s.stop1))
                              | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)s.stop2));
                        if (s.nul)
                            hit |= _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
                        hit &= before;
                    }
                    const unsigned n = hit == 0 ? leading : (unsigned)__builtin_ctzll(hit);
                    _mm512_mask_storeu_epi8(c.out, (1ull << n) - 1, v);
                    advance(c, n, n);
                    if (hit != 0)
                        return c;
                    continue;
                }
                const __m512i v1 = _mm512_loadu_si512(c.in + 1);
                const uint64_t cont =
                    _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xC0)),
                                           _mm512_set1_epi8((char)0x80));
                const uint64_t lead2 = _mm512_cmple_epu8_mask(
                    _mm512_sub_epi8(v, _mm512_set1_epi8((char)0xC2)), _mm512_set1_epi8(0x1D));
                const uint64_t lead3 =
                    _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xF0)),
                                           _mm512_set1_epi8((char)0xE0));
                const uint64_t lead4 = _mm512_cmple_epu8_mask(
                    _mm512_sub_epi8(v, _mm512_set1_epi8((char)0xF0)), _mm512_set1_epi8(4));
                const uint64_t expected =
                    lead2 << 1 | lead3 << 1 | lead3 << 2 | lead4 << 1 | lead4 << 2 | lead4 << 3;
                // Leads whose next byte has a narrower range: E0 (A0-BF),
                // ED (80-9F), F0 (90-BF), F4 (80-8F).
                const uint64_t narrow =
                    (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xE0))
                     & _mm512_cmplt_epu8_mask(v1, _mm512_set1_epi8((char)0xA0)))
                    | (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xED))
                       & _mm512_cmpgt_epu8_mask(v1, _mm512_set1_epi8((char)0x9F)))
                    | (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xF0))
                       & _mm512_cmplt_epu8_mask(v1, _mm512_set1_epi8((char)0x90)))
                    | (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xF4))
                       & _mm512_cmpgt_epu8_mask(v1, _mm512_set1_epi8((char)0x8F)));
                if (expected != cont || (high & ~cont & ~lead2 & ~lead3 & ~lead4) != 0
                    || narrow != 0)
                    break;
                // The bytes of the first sixteen characters, one lane each.
                const uint64_t starts = ~cont;
                const __m512i b0 = _mm512_cvtepu8_epi32(
                    _mm512_castsi512_si128(_mm512_maskz_compress_epi8(starts, v)));
                const __m512i b1 = _mm512_cvtepu8_epi32(
                    _mm512_castsi512_si128(_mm512_maskz_compress_epi8(starts, v1)));
                const __m512i b2 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(
                    _mm512_maskz_compress_epi8(starts, _mm512_loadu_si512(c.in + 2))));
                const __m512i b3 = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(
                    _mm512_maskz_compress_epi8(starts, _mm512_loadu_si512(c.in + 3))));
                const __mmask16 is2 = _mm512_cmplt_epu32_mask(b0, _mm512_set1_epi32(0xE0));
                const __mmask16 is3 = _mm512_cmplt_epu32_mask(b0, _mm512_set1_epi32(0xF0));
                const __mmask16 ascii = _mm512_cmplt_epu32_mask(b0, _mm512_set1_epi32(0x80));
                const __m512i t1 = _mm512_and_si512(b1, six), t2 = _mm512_and_si512(b2, six),
                              t3 = _mm512_and_si512(b3, six);
                // Four bytes, then three, two and one where shorter.
                __m512i cp = _mm512_or_si512(
                    _mm512_or_si512(
                        _mm512_slli_epi32(_mm512_and_si512(b0, _mm512_set1_epi32(0x07)), 18),
                        _mm512_slli_epi32(t1, 12)),
                    _mm512_or_si512(_mm512_slli_epi32(t2, 6), t3));
                cp = _mm512_mask_mov_epi32(
                    cp, is3,
                    _mm512_or_si512(
                        _mm512_or_si512(
                            _mm512_slli_epi32(_mm512_and_si512(b0, _mm512_set1_epi32(0x0F)), 12),
                            _mm512_slli_epi32(t1, 6)),
                        t2));
                cp = _mm512_mask_mov_epi32(
                    cp, is2,
                    _mm512_or_si512(
                        _mm512_slli_epi32(_mm512_and_si512(b0, _mm512_set1_epi32(0x1F)), 6), t1));
                cp = _mm512_mask_mov_epi32(cp, ascii, b0);
                const __m512i len = _mm512_mask_mov_epi32(
                    _mm512_mask_mov_epi32(
                        _mm512_mask_mov_epi32(_mm512_set1_epi32(4), is3, _mm512_set1_epi32(3)), is2,
                        _mm512_set1_epi32(2)),
                    ascii, _mm512_set1_epi32(1));
                // The codes of the others.
                const __m512i code = _mm512_and_si512(
                    _mm512_mask_i32gather_epi32(
                        _mm512_setzero_si512(), (__mmask16)~ascii,
                        _mm512_min_epu32(cp, _mm512_set1_epi32((int)BIG5HK_CODE_LIMIT)),
                        (const int *)T.word, 2),
                    low16);
                unsigned bad = ~ascii & _mm512_cmpeq_epi32_mask(code, _mm512_setzero_si512());
                if (Stops) {
                    unsigned hit = _mm512_cmpeq_epi32_mask(cp, _mm512_set1_epi32((int)s.stop1));
                    hit |= _mm512_cmpeq_epi32_mask(cp, _mm512_set1_epi32((int)s.stop2));
                    if (s.nul)
                        hit |= _mm512_cmpeq_epi32_mask(cp, _mm512_setzero_si512());
                    bad |= hit & ascii;
                }
                bad &= 0xFFFF;
                const unsigned take = bad == 0 ? 16u : (unsigned)__builtin_ctz(bad);
                const __mmask16 taken = (__mmask16)((1u << take) - 1);
                // ASCII as one byte, a word as it lies; the bytes of the
                // characters taken compressed to the front.
                const __m512i w = _mm512_mask_mov_epi32(cp, (__mmask16)~ascii, code);
                const __m256i words = _mm512_cvtepi32_epi16(w);
                const __m256i flags = _mm512_cvtepi32_epi16(_mm512_mask_mov_epi32(
                    _mm512_set1_epi32(0x80), (__mmask16)~ascii, _mm512_set1_epi32(0x8080)));
                const __mmask32 keep =
                    _mm256_movepi8_mask(flags) & (__mmask32)((1ull << (2 * take)) - 1);
                const unsigned n = (unsigned)__builtin_popcount(keep);
                _mm256_mask_storeu_epi8(c.out, (__mmask32)((1ull << n) - 1),
                                        _mm256_maskz_compress_epi8(keep, words));
                advance(c, (size_t)_mm512_mask_reduce_add_epi32(taken, len), n);
                if (take < 16)
                    return c;
            }
            if (scalar_steps<T, Stops>(c, 64, s))
                return c;
        }
    }
};

ICV_AVX512_KERNELS_END
#endif // __x86_64__

// The frame every path shares.
template <const big5hk_word_table &T, class Kernel>
size_t run_with(generic_iconv_state *st, const unsigned char **inbuf, size_t *inbytesleft,
                unsigned char **outbuf, size_t *outbytesleft, unsigned stop1, unsigned stop2)
{
    run_stops s;
    if (!icv_run::ascii_stops_of(st, stop1, stop2, &s))
        return 0;
    return icv_run::frame(inbuf, inbytesleft, outbuf, outbytesleft, [&s](cursor c) {
        return s.any() ? Kernel::template run<T, true>(c, s) : Kernel::template run<T, false>(c, s);
    });
}

// Best first; the last one runs everywhere.
template <const big5hk_word_table &T> struct paths {
    static constexpr icv_run::path list[] = {
#if defined(__x86_64__)
        {"avx512", run_with<T, avx512_kernel>, icv_run::has_avx512, "AVX-512 F/BW/VL/VBMI2"},
        {"avx2", run_with<T, avx2_kernel>, icv_run::has_avx2, "AVX2"},
#endif
#if defined(__SSE2__)
        {"sse2", run_with<T, sse2_kernel>, icv_run::always, "SSE2"},
#endif
        {"scalar", run_with<T, scalar_kernel>, icv_run::always, ""},
    };
};

} // namespace icv_encode_utf8

#endif
