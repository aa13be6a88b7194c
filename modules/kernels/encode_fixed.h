// The encoding kernels of the Unicode encodings of fixed-width units
// (UCS-4 and UTF-16, either byte order) into Big5-HKSCS: ASCII to itself,
// other code points with a word in the table to their two bytes. Everything
// else (refused values, byte-order marks, lone surrogates, characters
// without a counterpart, a character that does not fit) is left to the
// engine's loop, which meets it next.
//
// A Reader (kernels/unicode_readers.h) gives the code units of a block as
// lanes; a Table is a one-level word table (big5hk_word_table: one word per
// code point, ready to store, 0 for none), so that a character's kind needs
// no branch: ASCII and two-byte characters take the same steps, and a block
// of them is converted by one gather. A value that is no character has no
// word (a surrogate, U+FEFF, anything from BIG5HK_CODE_LIMIT up), so the
// lookup alone refuses it; a surrogate pair of UTF-16 is read by the scalar
// steps, which the vector paths hand such a block to.
//
// Paths, best first: AVX-512 (blocks of 16 characters, two a step,
// gathered, the unused bytes squeezed out by vpcompressb, written by a
// masked store), AVX2 (8 a step, gathered, squeezed by a byte shuffle),
// SSE2 (the x86_64 baseline: 16 ASCII characters at once, the rest by the
// scalar steps), scalar (everywhere, i386 included). Each vector path also
// converts long runs of ASCII in wider blocks.
//
// The layout was measured in the designed module (UCS-4BE): these kernels
// against the same kernels over the page table of BIG5-HKSCS2004_pages.h
// (two dependent lookups a character, ASCII told apart by a compare), one
// call over each text of make bench, on one core of an AMD EPYC with
// AVX-512 F/BW/VL/VBMI2 under other load; MB/s of UCS-4BE input, best of
// 30 interleaved runs by thread CPU time, lowest and highest of three such
// measurements:
//
//   path     layout      real text    ideographs   table draw
//   avx512   one-level   5736-7704    4152-6281    3217-5511
//            two-level   3881-5468    2326-3473    1962-2965
//   avx2     one-level   5234-5992    3662-3967    3070-3662
//            two-level   3378-3731    1612-1689    1279-1350
//   sse2     one-level   3638-5037    2268-3394    1906-2886
//            two-level   2043-2783    1246-1821    1111-1595
//   scalar   one-level   2775-3903    2642-3888    2211-3290
//            two-level   1251-1977    1353-1991    1180-1743
//   i386     one-level   2319-2484    2301-2477    1947-2675
//   (scalar) two-level   1299-1450    1397-1578    1176-1348
//
// The one-level table is 1.4 to 2.8 times faster on every path and text (the
// benchmark's own rows agreed), so every path uses it, at 390 KB beside the
// page table, which the encoding's per-character mapping keeps. (Since then
// the AVX-512 path takes two blocks a step while they convert whole, 8 to
// 45% faster again, the same way measured.)
//
// No path writes a byte beyond the output position it returns: the vector
// paths store exactly the bytes of the characters they convert, and the
// scalar steps, which store two bytes a character, put back the caller's
// byte after a last one-byte character. None reads beyond *inbytesleft.
#ifndef MODULES_KERNELS_ENCODE_FIXED_H
#define MODULES_KERNELS_ENCODE_FIXED_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "encodings/big5hkscs/BIG5-HKSCS2004_pages.h"
#include "generic_iconv/generic_iconv.h"
#include "modules/kernels/unicode_readers.h"
#include "modules/run_kernel.h"
#include "modules/run_paths.h"

namespace icv_encode {

using icv_run::advance;
using icv_run::cursor;
using icv_unicode::run_stops;

template <const big5hk_word_table &T> inline unsigned word_of(unsigned ch)
{
    return T.word[ch < BIG5HK_CODE_LIMIT ? ch : BIG5HK_CODE_LIMIT];
}

// Whether a word stands for two bytes: its first byte is a lead byte.
constexpr unsigned LEAD_BIT = 0x80;

template <bool Stops> inline bool is_stop(unsigned ch, const run_stops &s)
{
    return Stops && (ch == s.stop1 || ch == s.stop2 || ch == s.nul);
}

// The scalar steps: convert characters one at a time until at least max
// input bytes are consumed. Returns true when they stopped before (in front
// of a character left to the loop, or at the end of the input or of the
// room).
//
// A step stores both bytes of the word and advances by its length, so the
// second byte of an ASCII word lands where the next character goes and is
// overwritten by it; after the last step the caller's byte there, read
// before the step, is put back.
template <class R, const big5hk_word_table &T, bool Stops>
inline __attribute__((always_inline)) bool scalar_words(cursor &c, size_t max, const run_stops &s)
{
    const unsigned char *ip = c.in;
    unsigned char *op = c.out;
    const unsigned char *const in_end = c.in + c.in_left;
    const size_t whole = c.in_left - c.in_left % R::unit;
    const unsigned char *const goal = c.in + (max < whole ? max : whole);
    unsigned char kept = 0;
    unsigned last_len = 2;
    // In slices of as many units as fit whatever their kind (two bytes of
    // room each; a character of two units writes two bytes too), so that a
    // step tests only its word.
    while (ip < goal) {
        const size_t oleft = c.out_left - (size_t)(op - c.out);
        const size_t units = (size_t)(goal - ip) / R::unit;
        const size_t slice = oleft / 2 < units ? oleft / 2 : units;
        if (slice == 0)
            break;
        const unsigned char *const end = ip + R::unit * slice;
        do {
            size_t len;
            const unsigned ch = R::read(ip, (size_t)(in_end - ip), &len);
            const unsigned w = word_of<T>(ch);
            if (w == 0 || is_stop<Stops>(ch, s))
                goto stopped;
            kept = op[1];
            op[0] = (unsigned char)w; // one 16-bit store where little-endian
            op[1] = (unsigned char)(w >> 8);
            last_len = 1 + ((w & LEAD_BIT) >> 7);
            op += last_len;
            ip += len;
        } while (ip < end);
    }
    // The last byte of room takes an ASCII character only.
    if (ip < goal && c.out_left - (size_t)(op - c.out) == 1) {
        size_t len;
        const unsigned ch = R::read(ip, (size_t)(in_end - ip), &len);
        const unsigned w = word_of<T>(ch);
        if (w != 0 && (w & LEAD_BIT) == 0 && !is_stop<Stops>(ch, s)) {
            if (last_len == 1)
                last_len = 2; // the byte kept is this character's now
            *op++ = (unsigned char)w;
            ip += len;
        }
    }
stopped:
    if (last_len == 1)
        *op = kept;
    const size_t used = (size_t)(ip - c.in);
    c = {ip, c.in_left - used, op, c.out_left - (size_t)(op - c.out)};
    return used < max;
}

struct scalar_kernel {
    template <class R, const big5hk_word_table &T, bool Stops>
    static cursor run(cursor c, const run_stops &s)
    {
        scalar_words<R, T, Stops>(c, SIZE_MAX, s);
        return c;
    }
};

#if defined(__SSE2__)
struct sse2_kernel {
    template <class R, const big5hk_word_table &T, bool Stops>
    static cursor run(cursor c, const run_stops &s)
    {
        const typename R::sse2_stops stop = R::sse2_stops_of(s);
        do {
            while (c.in_left >= 16 * R::unit && c.out_left >= 16
                   && R::template sse2_ascii16<Stops>(c.in, c.out, stop))
                advance(c, 16 * R::unit, 16);
            // Sixteen units at a time until the next block could be all
            // ASCII.
        } while (!scalar_words<R, T, Stops>(c, 16 * R::unit, s));
        return c;
    }
};
#endif

#if defined(__x86_64__)

// -----------------------------------------------------------------------------
// AVX2: eight characters a step. The words are gathered, packed to eight
// 16-bit words, and one byte shuffle, chosen by which words are two bytes,
// puts the first eight bytes to keep in the low half and the last eight in
// the high half: two 8-byte stores, the second ending at the last byte,
// write exactly the n (8 to 16) bytes.

struct avx2_squeeze {
    alignas(16) unsigned char shuffle[256][16];
};

constexpr avx2_squeeze build_avx2_squeeze()
{
    avx2_squeeze q{};
    for (unsigned m = 0; m < 256; m++) {
        unsigned char keep[16] = {};
        unsigned n = 0;
        for (unsigned k = 0; k < 8; k++) {
            keep[n++] = (unsigned char)(2 * k);
            if (m >> k & 1)
                keep[n++] = (unsigned char)(2 * k + 1);
        }
        for (unsigned i = 0; i < 8; i++) {
            q.shuffle[m][i] = keep[i];
            q.shuffle[m][8 + i] = keep[n - 8 + i];
        }
    }
    return q;
}

inline constexpr avx2_squeeze AVX2_SQUEEZE = build_avx2_squeeze();
// Eight one-byte words keep their first bytes; eight two-byte words all.
static_assert(AVX2_SQUEEZE.shuffle[0][0] == 0 && AVX2_SQUEEZE.shuffle[0][7] == 14
              && AVX2_SQUEEZE.shuffle[0][8] == 0 && AVX2_SQUEEZE.shuffle[0][15] == 14);
static_assert(AVX2_SQUEEZE.shuffle[255][7] == 7 && AVX2_SQUEEZE.shuffle[255][8] == 8
              && AVX2_SQUEEZE.shuffle[255][15] == 15);
// One two-byte word among seven one-byte words, in the middle.
static_assert(AVX2_SQUEEZE.shuffle[1u << 3][3] == 6 && AVX2_SQUEEZE.shuffle[1u << 3][4] == 7
              && AVX2_SQUEEZE.shuffle[1u << 3][5] == 8 && AVX2_SQUEEZE.shuffle[1u << 3][8] == 2
              && AVX2_SQUEEZE.shuffle[1u << 3][15] == 14);

// The eight words of the code points in cp (0 for none), gathered.
template <const big5hk_word_table &T>
__attribute__((target(ICV_AVX2))) inline __m256i avx2_words(__m256i cp)
{
    // 32-bit gathers at 2-byte steps; the upper half belongs to the next
    // word and is masked off.
    return _mm256_and_si256(
        _mm256_i32gather_epi32((const int *)T.word,
                               _mm256_min_epu32(cp, _mm256_set1_epi32((int)BIG5HK_CODE_LIMIT)), 2),
        _mm256_set1_epi32(0xFFFF));
}

// Writes the eight words of w, none 0, squeezed; returns the bytes written.
__attribute__((target(ICV_AVX2))) inline size_t avx2_put_words(__m256i w, unsigned char *out)
{
    const unsigned m = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(w, 24)));
    const __m128i x =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), 0x08));
    const __m128i y = _mm_shuffle_epi8(x, _mm_load_si128((const __m128i *)AVX2_SQUEEZE.shuffle[m]));
    const size_t n = 8 + (size_t)__builtin_popcount(m);
    _mm_storel_epi64((__m128i *)out, y);
    // movhps: _mm_storeh_pd would store through a double pointer, which
    // must be aligned.
    _mm_storeh_pi((__m64 *)(out + n - 8), _mm_castsi128_ps(y));
    return n;
}

struct avx2_kernel {
    template <class R, const big5hk_word_table &T, bool Stops>
    __attribute__((target(ICV_AVX2))) static cursor run(cursor c, const run_stops &s)
    {
        const __m256i high = _mm256_set1_epi32(~0x7F);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i stop_cp[3] = {_mm256_set1_epi32((int)s.stop1),
                                    _mm256_set1_epi32((int)s.stop2), _mm256_set1_epi32((int)s.nul)};
        const typename R::avx2_stops stop_units = R::avx2_stops_of(s);
        for (;;) {
            while (c.in_left >= 8 * R::unit && c.out_left >= 16) {
                const __m256i cp = R::avx2_load8(c.in);
                __m256i stopped = zero;
                if (Stops)
                    stopped = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(cp, stop_cp[0]),
                                                              _mm256_cmpeq_epi32(cp, stop_cp[1])),
                                              _mm256_cmpeq_epi32(cp, stop_cp[2]));
                if (_mm256_testz_si256(cp, high)
                    && (!Stops || _mm256_testz_si256(stopped, stopped))) {
                    // Eight ASCII characters, then wider blocks while they
                    // last.
                    const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(cp, cp), zero);
                    const uint32_t lo = (uint32_t)_mm256_cvtsi256_si32(p);
                    const uint32_t hi = (uint32_t)_mm256_extract_epi32(p, 4);
                    memcpy(c.out, &lo, 4);
                    memcpy(c.out + 4, &hi, 4);
                    advance(c, 8 * R::unit, 8);
                    while (c.in_left >= 32 * R::unit && c.out_left >= 32
                           && R::template avx2_ascii32<Stops>(c.in, c.out, stop_units))
                        advance(c, 32 * R::unit, 32);
                    continue;
                }
                const __m256i w = avx2_words<T>(cp);
                const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi32(w, zero), stopped);
                if (!_mm256_testz_si256(bad, bad))
                    break;
                advance(c, 8 * R::unit, avx2_put_words(w, c.out));
            }
            // The tail, and the block holding a character the vector step
            // leaves: a reader of surrogate pairs goes back to the blocks
            // after it.
            if (scalar_words<R, T, Stops>(c, R::pairs ? 8 * R::unit : SIZE_MAX, s))
                return c;
        }
    }
};

// -----------------------------------------------------------------------------
// AVX-512: sixteen characters a block, gathered, two blocks a step while
// both convert whole; the bytes to keep are compressed to the front of the
// register (vpcompressb) and written by a masked store of exactly their
// number. A block that ends the run (the end of the input, a character left
// to the loop) converts the characters in front of it the same way, with
// the lanes behind them masked off.

ICV_AVX512_KERNELS_BEGIN

template <const big5hk_word_table &T>
__attribute__((target(ICV_AVX512))) inline __m512i avx512_words(__m512i cp, __mmask16 lanes)
{
    // 32-bit gathers at 2-byte steps, the upper half masked off; lanes
    // outside the mask gather nothing and read as none.
    return _mm512_and_si512(
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes,
                                    _mm512_min_epu32(cp, _mm512_set1_epi32((int)BIG5HK_CODE_LIMIT)),
                                    (const int *)T.word, 2),
        _mm512_set1_epi32(0xFFFF));
}

struct avx512_kernel {
    template <class R, const big5hk_word_table &T, bool Stops>
    __attribute__((target(ICV_AVX512))) static cursor run(cursor c, const run_stops &s)
    {
        const __m512i high = _mm512_set1_epi32(~0x7F);
        const __m512i stop_cp[3] = {_mm512_set1_epi32((int)s.stop1),
                                    _mm512_set1_epi32((int)s.stop2), _mm512_set1_epi32((int)s.nul)};
        const typename R::avx512_stops stop_units = R::avx512_stops_of(s);
        // The first byte of every word, and the second of those that are
        // two bytes (bit 7 of the first byte set).
        const uint64_t first = 0x1111111111111111ull;
        // A block writes at most 32 bytes.
        while (c.out_left >= 32) {
            // Two blocks a step while both convert whole and are not both
            // ASCII (which the ASCII blocks below take faster).
            while (c.in_left >= 32 * R::unit && c.out_left >= 64) {
                const __m512i cp0 = R::avx512_load16(c.in, 0xFFFF);
                const __m512i cp1 = R::avx512_load16(c.in + 16 * R::unit, 0xFFFF);
                if (_mm512_test_epi32_mask(_mm512_or_si512(cp0, cp1), high) == 0)
                    break;
                const __m512i w0 = avx512_words<T>(cp0, 0xFFFF);
                const __m512i w1 = avx512_words<T>(cp1, 0xFFFF);
                unsigned bad =
                    (unsigned)(_mm512_testn_epi32_mask(w0, w0) | _mm512_testn_epi32_mask(w1, w1));
                if (Stops)
                    for (int k = 0; k < 3; k++)
                        bad |= (unsigned)(_mm512_cmpeq_epi32_mask(cp0, stop_cp[k])
                                          | _mm512_cmpeq_epi32_mask(cp1, stop_cp[k]));
                if (bad != 0)
                    break;
                const uint64_t keep0 = first | (_mm512_movepi8_mask(w0) & first) << 1;
                const uint64_t keep1 = first | (_mm512_movepi8_mask(w1) & first) << 1;
                const unsigned n0 = (unsigned)__builtin_popcountll(keep0);
                const unsigned n1 = (unsigned)__builtin_popcountll(keep1);
                _mm256_mask_storeu_epi8(
                    c.out, (__mmask32)((1ull << n0) - 1),
                    _mm512_castsi512_si256(_mm512_maskz_compress_epi8(keep0, w0)));
                _mm256_mask_storeu_epi8(
                    c.out + n0, (__mmask32)((1ull << n1) - 1),
                    _mm512_castsi512_si256(_mm512_maskz_compress_epi8(keep1, w1)));
                advance(c, 32 * R::unit, n0 + n1);
            }
            if (c.out_left < 32)
                break;
            const size_t chars = c.in_left / R::unit;
            if (chars == 0)
                return c;
            const __mmask16 lanes =
                chars >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << chars) - 1);
            const __m512i cp = R::avx512_load16(c.in, lanes);
            __mmask16 stopped = 0;
            if (Stops)
                stopped = (__mmask16)(_mm512_cmpeq_epi32_mask(cp, stop_cp[0])
                                      | _mm512_cmpeq_epi32_mask(cp, stop_cp[1])
                                      | _mm512_cmpeq_epi32_mask(cp, stop_cp[2]));
            if (lanes == 0xFFFF && stopped == 0 && _mm512_test_epi32_mask(cp, high) == 0) {
                // Sixteen ASCII characters, then wider blocks while they last.
                _mm_storeu_si128((__m128i *)c.out, _mm512_cvtepi32_epi8(cp));
                advance(c, 16 * R::unit, 16);
                while (c.in_left >= 64 * R::unit && c.out_left >= 64
                       && R::template avx512_ascii64<Stops>(c.in, c.out, stop_units))
                    advance(c, 64 * R::unit, 64);
                continue;
            }
            const __m512i w = avx512_words<T>(cp, lanes);
            const unsigned bad = (unsigned)(_mm512_testn_epi32_mask(w, w) | stopped);
            // The characters in front of the first one left to the loop.
            const unsigned take = bad == 0 ? 16u : (unsigned)__builtin_ctz(bad);
            const uint64_t taken = take == 16 ? ~0ull : (1ull << (4 * take)) - 1;
            const uint64_t lead = _mm512_movepi8_mask(w) & first;
            const uint64_t keep = (first | lead << 1) & taken;
            const unsigned n = (unsigned)__builtin_popcountll(keep);
            _mm256_mask_storeu_epi8(c.out, (__mmask32)((1ull << n) - 1),
                                    _mm512_castsi512_si256(_mm512_maskz_compress_epi8(keep, w)));
            advance(c, take * R::unit, n);
            // A reader of surrogate pairs reads the character there by the
            // scalar step, and goes on with the blocks after it.
            if (bad != 0 && (!R::pairs || scalar_words<R, T, Stops>(c, R::unit, s)))
                return c;
        }
        // The last 31 bytes of room.
        scalar_words<R, T, Stops>(c, SIZE_MAX, s);
        return c;
    }
};

ICV_AVX512_KERNELS_END

#endif // __x86_64__

// The frame every path shares: the reader's state lets it run, the stops of
// the call, the kernel on the engine's buffers.
template <class R, const big5hk_word_table &T, class Kernel>
size_t run_with(generic_iconv_state *st, const unsigned char **inbuf, size_t *inbytesleft,
                unsigned char **outbuf, size_t *outbytesleft, unsigned stop1, unsigned stop2)
{
    if (*inbytesleft < R::unit || !R::lets_run(st))
        return 0;
    const run_stops s = {stop1, stop2, st->via_iconvstr != 0 ? 0u : NO_CHAR_INC};
    return icv_run::frame(inbuf, inbytesleft, outbuf, outbytesleft, [&s](cursor c) {
        return s.any() ? Kernel::template run<R, T, true>(c, s)
                       : Kernel::template run<R, T, false>(c, s);
    });
}

// Best first; the last one runs everywhere.
template <class R, const big5hk_word_table &T> struct paths {
    static constexpr icv_run::path list[] = {
#if defined(__x86_64__)
        {"avx512", run_with<R, T, avx512_kernel>, icv_run::has_avx512, "AVX-512 F/BW/VL/VBMI2"},
        {"avx2", run_with<R, T, avx2_kernel>, icv_run::has_avx2, "AVX2"},
#endif
#if defined(__SSE2__)
        {"sse2", run_with<R, T, sse2_kernel>, icv_run::always, "SSE2"},
#endif
        {"scalar", run_with<R, T, scalar_kernel>, icv_run::always, ""},
    };
};

} // namespace icv_encode

#endif
