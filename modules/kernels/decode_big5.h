// The decoding kernels of Big5-HKSCS into the Unicode encodings
// (generic_iconv/run_converter.h has the contract of what they make), one
// instance per target encoding, its Writer (kernels/unicode_writers.h).
// From the start of the input they convert ASCII and the two-byte codes of
// the edition that decode to one code point, and stop in front of
// everything the engine's loop must see: a byte that is not ASCII and no
// lead byte of such a code (80, FF, a lead before a byte that is no trail,
// an unassigned pair, one of the four codes of two code points, a lead
// byte at the end), a stop character, a NUL in one-shot mode, and a
// character whose output does not fit.
//
// A two-byte code is looked up in one load: BIG5HK_PAIRS has the code point
// of every byte pair, 0 where the loop must see the pair. Both editions
// read through the 2004 edition's pairs: every code of the 2004 edition
// decodes in the 2008 edition as there (BIG5-HKSCS2008_read.cpp proves
// it), and the 68 codes only the 2008 edition has are left to the loop. Paths, best first:
// AVX-512 (sixteen codes a step, one gather), AVX2 (eight a step), SSE2
// (the x86_64 baseline: sixteen ASCII bytes at once) and scalar. A vector
// step takes a block whose bytes at even offsets are all lead bytes: then
// every even byte begins a code and every odd byte ends one, so the block
// is whole codes, gathered at once; a block with ASCII in it is converted
// character by character, ASCII blocks sixteen or thirty-two bytes at once.
// No path writes beyond the output position it returns or reads beyond
// *inbytesleft.
#ifndef MODULES_KERNELS_DECODE_BIG5_H
#define MODULES_KERNELS_DECODE_BIG5_H

#include <stddef.h>
#include <stdint.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_byte_pairs.h"
#include "generic_iconv/generic_iconv.h"
#include "modules/run_kernel.h"
#include "modules/run_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace big5hk_run {

// A target is a Writer:
//   lets_run(st)        whether the writer's state lets a run write
//   ascii_unit          output bytes of one ASCII character
//   length(c), put(c, out)   bytes of code point c, and writing them
//   ascii16(v, out)     the 16 ASCII bytes of v (SSE2)
//   put8(v, out)        the eight code points of v, all from a code of the
//                       edition, at most 32 bytes; returns the bytes
//                       written, or 0, writing nothing, when it leaves them
//                       to put (AVX2)
//   put16(v, n, out)    the first n (1 to 16) code points of v, any code
//                       points of the edition or ASCII, at most 64 bytes;
//                       returns the bytes written (AVX-512)

using icv_run::advance;
using icv_run::cursor;
using run_stops = icv_run::ascii_stops;
#if defined(__SSE2__)
using icv_run::sse2_no_stop;
#endif

// Converts characters one at a time until at least max input bytes are
// consumed; true when it stopped before (in front of a character left to
// the loop, or at the end of the input or of the room).
template <class Writer, const big5hk_pair_table &P, bool Stops>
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
        const unsigned b = ip[0];
        if (b < 0x80) {
            if ((Stops && s.is_stop(b)) || (size_t)(oend - op) < Writer::ascii_unit)
                break;
            Writer::put(b, op);
            op += Writer::ascii_unit;
            ip++;
            continue;
        }
        if (end - ip < 2)
            break;
        const unsigned cp = P.cp[b << 8 | ip[1]];
        if (cp == 0)
            break;
        const size_t len = Writer::length(cp);
        if ((size_t)(oend - op) < len)
            break;
        Writer::put(cp, op);
        op += len;
        ip += 2;
    }
    advance(c, (size_t)(ip - c.in), (size_t)(op - c.out));
    return stopped;
}

struct scalar_kernel {
    template <class Writer, const big5hk_pair_table &P, bool Stops>
    static cursor run(cursor c, const run_stops &s)
    {
        scalar_steps<Writer, P, Stops>(c, SIZE_MAX, s);
        return c;
    }
};

#if defined(__SSE2__)
// The lead bytes 81-FE among the sixteen of v, one bit each.
inline unsigned sse2_leads(__m128i v)
{
    const __m128i in_range =
        _mm_min_epu8(_mm_max_epu8(v, _mm_set1_epi8((char)0x81)), _mm_set1_epi8((char)0xFE));
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, in_range));
}

// The sixteen bytes of v as eight pair indices lead * 256 + trail in
// 16-bit lanes.
inline __m128i sse2_pair_index(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Sixteen ASCII bytes at once while they last, the rest by the scalar steps.
struct sse2_kernel {
    template <class Writer, const big5hk_pair_table &P, bool Stops>
    static cursor run(cursor c, const run_stops &s)
    {
        do {
            while (c.in_left >= 16 && c.out_left >= 16 * Writer::ascii_unit) {
                const __m128i v = _mm_loadu_si128((const __m128i *)c.in);
                if (_mm_movemask_epi8(v) != 0 || !sse2_no_stop<Stops>(v, s))
                    break;
                Writer::ascii16(v, c.out);
                advance(c, 16, 16 * Writer::ascii_unit);
            }
        } while (!scalar_steps<Writer, P, Stops>(c, 16, s));
        return c;
    }
};
#endif

#if defined(__x86_64__)
// Eight codes a step: a sixteen-byte block of whole codes (every even byte
// a lead), the pairs gathered; a gathered 0 leaves the block to the scalar
// steps, which stop in front of that code.
struct avx2_kernel {
    template <class Writer, const big5hk_pair_table &P, bool Stops>
    __attribute__((target(ICV_AVX2))) static cursor run(cursor c, const run_stops &s)
    {
        const int *const pairs = (const int *)P.cp;
        constexpr size_t ROOM = 16 * Writer::ascii_unit > 32 ? 16 * Writer::ascii_unit : 32;
        for (;;) {
            while (c.in_left >= 16 && c.out_left >= ROOM) {
                const __m128i v = _mm_loadu_si128((const __m128i *)c.in);
                if (_mm_movemask_epi8(v) == 0) {
                    if (!sse2_no_stop<Stops>(v, s))
                        break;
                    Writer::ascii16(v, c.out);
                    advance(c, 16, 16 * Writer::ascii_unit);
                    continue;
                }
                if ((sse2_leads(v) & 0x5555) != 0x5555)
                    break;
                const __m256i cp =
                    _mm256_i32gather_epi32(pairs, _mm256_cvtepu16_epi32(sse2_pair_index(v)), 4);
                if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(cp, _mm256_setzero_si256())) != 0)
                    break;
                const size_t n = Writer::put8(cp, c.out);
                if (n == 0)
                    break;
                advance(c, 16, n);
            }
            if (scalar_steps<Writer, P, Stops>(c, 16, s))
                return c;
        }
    }
};

ICV_AVX512_KERNELS_BEGIN

// A block of ASCII and two-byte codes mixed: where each character begins
// follows from the bytes from 80 up alone. In a run of such bytes that
// begins a character (every run does: the byte before it is ASCII, or the
// trail of a lead that ended the run before), the leads are every other
// byte from its first, and a lead that ends a run takes the byte after it as
// its trail. So the characters' first bytes are found for the block at
// once; the first sixteen characters' bytes are compressed to a lane each,
// the codes among them gathered, and the characters in front of the first
// one left to the loop converted. The 33 bytes at the cursor are readable.
// False when the run ends there.
template <class Writer, const big5hk_pair_table &P, bool Stops>
__attribute__((target(ICV_AVX512))) inline bool mixed16(cursor &c, __m256i v, uint32_t high,
                                                        const run_stops &s)
{
    constexpr uint32_t EVEN = 0x55555555u;
    const uint32_t run_start = high & ~(high << 1);
    // The bytes of the runs that begin at an even offset: adding their first
    // bits carries through them.
    const uint32_t even_runs = high & ~(high + (run_start & EVEN));
    const uint32_t leads = (even_runs & EVEN) | (high & ~even_runs & ~EVEN);
    // Characters' first bytes; a lead in the last byte waits for the next
    // block.
    const uint32_t starts = (leads | (~high & ~(leads << 1))) & ~(leads & 0x80000000u);
    const __m256i v1 = _mm256_loadu_si256((const __m256i *)(c.in + 1));
    const __m512i b0 =
        _mm512_cvtepu8_epi32(_mm256_castsi256_si128(_mm256_maskz_compress_epi8(starts, v)));
    const __m512i b1 =
        _mm512_cvtepu8_epi32(_mm256_castsi256_si128(_mm256_maskz_compress_epi8(starts, v1)));
    const unsigned count = (unsigned)__builtin_popcount(starts);
    const __mmask16 there = count >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << count) - 1);
    const __mmask16 two = there & _mm512_cmpge_epu32_mask(b0, _mm512_set1_epi32(0x80));
    const __m512i cp = _mm512_mask_i32gather_epi32(
        b0, two, _mm512_or_si512(_mm512_slli_epi32(b0, 8), b1), P.cp, 4);
    unsigned bad = two & _mm512_cmpeq_epi32_mask(cp, _mm512_setzero_si512());
    if (Stops) {
        unsigned hit = _mm512_cmpeq_epi32_mask(cp, _mm512_set1_epi32((int)s.stop1));
        hit |= _mm512_cmpeq_epi32_mask(cp, _mm512_set1_epi32((int)s.stop2));
        if (s.nul)
            hit |= _mm512_cmpeq_epi32_mask(cp, _mm512_setzero_si512());
        bad |= hit & there & ~two;
    }
    const unsigned end = bad | (~(unsigned)there & 0xFFFFu);
    const unsigned take = end == 0 ? 16u : (unsigned)__builtin_ctz(end);
    if (take == 0)
        return false;
    const unsigned taken = (1u << take) - 1;
    const size_t in = take + (size_t)__builtin_popcount(two & taken);
    advance(c, in, Writer::put16(cp, take, c.out));
    return take == 16 || (bad >> take & 1) == 0;
}

// Sixteen codes a step: a 32-byte block of whole codes, one gather.
struct avx512_kernel {
    template <class Writer, const big5hk_pair_table &P, bool Stops>
    __attribute__((target(ICV_AVX512))) static cursor run(cursor c, const run_stops &s)
    {
        const int *const pairs = (const int *)P.cp;
        constexpr size_t ROOM = 32 * Writer::ascii_unit > 64 ? 32 * Writer::ascii_unit : 64;
        const __m256i lo = _mm256_set1_epi8((char)0x81), hi = _mm256_set1_epi8((char)0xFE);
        for (;;) {
            while (c.in_left >= 32 && c.out_left >= ROOM) {
                const __m256i v = _mm256_loadu_si256((const __m256i *)c.in);
                const unsigned high = (unsigned)_mm256_movemask_epi8(v);
                if (high == 0) {
                    const __m128i a = _mm256_castsi256_si128(v);
                    const __m128i b = _mm256_extracti128_si256(v, 1);
                    if (!sse2_no_stop<Stops>(a, s) || !sse2_no_stop<Stops>(b, s))
                        break;
                    Writer::ascii16(a, c.out);
                    Writer::ascii16(b, c.out + 16 * Writer::ascii_unit);
                    advance(c, 32, 32 * Writer::ascii_unit);
                    continue;
                }
                const unsigned leads = (unsigned)_mm256_movemask_epi8(
                    _mm256_cmpeq_epi8(v, _mm256_min_epu8(_mm256_max_epu8(v, lo), hi)));
                if ((leads & 0x55555555u) != 0x55555555u) {
                    if (c.in_left < 33)
                        break;
                    if (!mixed16<Writer, P, Stops>(c, v, high, s))
                        return c;
                    continue;
                }
                const __m256i index =
                    _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
                const __m512i cp = _mm512_i32gather_epi32(_mm512_cvtepu16_epi32(index), pairs, 4);
                if (_mm512_test_epi32_mask(cp, cp) != 0xFFFF)
                    break;
                advance(c, 32, Writer::put16(cp, 16, c.out));
            }
            if (scalar_steps<Writer, P, Stops>(c, 32, s))
                return c;
        }
    }
};

ICV_AVX512_KERNELS_END
#endif // __x86_64__

// The frame every path shares.
template <class Writer, const big5hk_pair_table &P, class Kernel>
size_t run_with(generic_iconv_state *st, const unsigned char **inbuf, size_t *inbytesleft,
                unsigned char **outbuf, size_t *outbytesleft, unsigned stop1, unsigned stop2)
{
    run_stops s;
    if (!Writer::lets_run(st) || !icv_run::ascii_stops_of(st, stop1, stop2, &s))
        return 0;
    return icv_run::frame(inbuf, inbytesleft, outbuf, outbytesleft, [&s](cursor c) {
        return s.any() ? Kernel::template run<Writer, P, true>(c, s)
                       : Kernel::template run<Writer, P, false>(c, s);
    });
}

// Best first; the last one runs everywhere.
template <class Writer, const big5hk_pair_table &P> struct paths {
    static constexpr icv_run::path list[] = {
#if defined(__x86_64__)
        {"avx512", run_with<Writer, P, avx512_kernel>, icv_run::has_avx512,
         "AVX-512 F/BW/VL/VBMI2"},
        {"avx2", run_with<Writer, P, avx2_kernel>, icv_run::has_avx2, "AVX2"},
#endif
#if defined(__SSE2__)
        {"sse2", run_with<Writer, P, sse2_kernel>, icv_run::always, "SSE2"},
#endif
        {"scalar", run_with<Writer, P, scalar_kernel>, icv_run::always, ""},
    };
};

} // namespace big5hk_run

#endif
