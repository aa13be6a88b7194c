// The run converters of UCS-4BE to BIG5-HKSCS2004: ASCII to itself, other code
// points with an entry to their two bytes. Everything else (refused values,
// byte-order marks, characters without a counterpart, a character that does
// not fit) is left to the engine's loop, which meets it next.
//
// Every path looks characters up in the one-level table (BIG5HK_WORDS: one
// word per code point, ready to store, 0 for none), so that a character's
// kind needs no branch: ASCII and two-byte characters take the same steps,
// and a block of them is converted by one gather. Paths, best first: AVX-512
// (blocks of 16 characters, two a step, gathered, the unused bytes squeezed
// out by vpcompressb, written by a masked store), AVX2 (8 a step, gathered,
// squeezed by a byte shuffle), SSE2 (the x86_64 baseline: 16 ASCII characters at once,
// the rest by the scalar kernel), scalar (everywhere, i386 included). Each
// vector path also converts long runs of ASCII in wider blocks. The path is
// chosen once, at the first open, by what the CPU offers (cpuid, and xgetbv
// for whether the system saves the vector state).
//
// The layout was measured in the module: these kernels against the same
// kernels over the page table of BIG5-HKSCS2004_pages.h (two dependent
// lookups a character, ASCII told apart by a compare), one call over each
// text of make bench, on one core of an AMD EPYC with AVX-512 F/BW/VL/VBMI2
// under other load; MB/s of UCS-4BE input, best of 30 interleaved runs by
// thread CPU time, lowest and highest of three such measurements:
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
// scalar kernel, which stores two bytes a character, puts back the caller's
// byte after a last one-byte character. None reads beyond *inbytesleft.
#include "modules/UCS-4BE%BIG5-HKSCS2004_run.h"

#include <stdint.h>
#include <string.h>

#include "encodings/UCS-4_internal.h"
#include "encodings/big5hkscs/BIG5-HKSCS2004_pages.h"
#include "generic_iconv/generic_iconv.h"
#include "modules/run_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Where a kernel stands in the input and the output.
struct run_cursor {
    const unsigned char *in;
    size_t in_left;
    unsigned char *out;
    size_t out_left;
};

// What ends a run besides a character without a word: three source codes
// the loop must see, NO_CHAR_INC where none (a value without a word, so
// stopping in front of it changes nothing). stop1 and stop2 are the first
// characters of the active hex-restore prefixes, nul is 0 in one-shot mode.
struct run_stops {
    unsigned stop1, stop2, nul;
    bool any() const { return stop1 != NO_CHAR_INC || stop2 != NO_CHAR_INC || nul != NO_CHAR_INC; }
};

inline unsigned load_be32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline unsigned word_of(unsigned ch)
{
    return BIG5HK_WORDS.word[ch < BIG5HK_CODE_LIMIT ? ch : BIG5HK_CODE_LIMIT];
}

// Whether a word stands for two bytes: its first byte is a lead byte.
constexpr unsigned LEAD_BIT = 0x80;

template <bool Stops> inline bool is_stop(unsigned ch, const run_stops &s)
{
    return Stops && (ch == s.stop1 || ch == s.stop2 || ch == s.nul);
}

// The scalar kernel: converts at most max characters, one a step. Returns
// true when it stopped before max (in front of a character left to the
// loop, or at the end of the input or of the room).
//
// A step stores both bytes of the word and advances by its length, so the
// second byte of an ASCII word lands where the next character goes and is
// overwritten by it; after the last step the caller's byte there, read
// before the step, is put back.
template <bool Stops>
inline __attribute__((always_inline)) bool scalar_words(run_cursor &c, size_t max,
                                                        const run_stops &s)
{
    const unsigned char *ip = c.in;
    unsigned char *op = c.out;
    const size_t todo = max < c.in_left / 4 ? max : c.in_left / 4;
    size_t n = todo;
    unsigned char kept = 0;
    unsigned last_len = 2;
    // In slices of as many characters as fit whatever their kind (two
    // bytes of room each), so that a step tests only its word.
    for (;;) {
        const size_t oleft = c.out_left - (size_t)(op - c.out);
        const size_t slice = oleft / 2 < n ? oleft / 2 : n;
        if (slice == 0)
            break;
        const unsigned char *const end = ip + 4 * slice;
        do {
            const unsigned ch = load_be32(ip);
            const unsigned w = word_of(ch);
            if (w == 0 || is_stop<Stops>(ch, s))
                goto stopped;
            kept = op[1];
            op[0] = (unsigned char)w; // one 16-bit store where little-endian
            op[1] = (unsigned char)(w >> 8);
            last_len = 1 + ((w & LEAD_BIT) >> 7);
            op += last_len;
            ip += 4;
        } while (ip != end);
        n -= slice;
    }
    // The last byte of room takes an ASCII character only.
    if (n > 0 && c.out_left - (size_t)(op - c.out) == 1) {
        const unsigned ch = load_be32(ip);
        const unsigned w = word_of(ch);
        if (w != 0 && (w & LEAD_BIT) == 0 && !is_stop<Stops>(ch, s)) {
            if (last_len == 1)
                last_len = 2; // the byte kept is this character's now
            *op++ = (unsigned char)w;
            ip += 4;
        }
    }
stopped:
    if (last_len == 1)
        *op = kept;
    const size_t done = (size_t)(ip - c.in) / 4;
    c = {ip, c.in_left - 4 * done, op, c.out_left - (size_t)(op - c.out)};
    return done < max;
}

struct scalar_kernel {
    template <bool Stops> static run_cursor run(run_cursor c, const run_stops &s)
    {
        scalar_words<Stops>(c, SIZE_MAX, s);
        return c;
    }
};

#if defined(__SSE2__)
// The lane value of a stop character as loaded little-endian, where an
// ASCII character is its top byte; a stop above ASCII (NO_CHAR_INC among
// them) never matches a lane that passes the ASCII test.
inline __m128i stop_lane(unsigned stop)
{
    return _mm_set1_epi32(stop < 0x80 ? (int)(stop << 24) : -1);
}

// Sixteen characters at once when all are ASCII and none is a stop: 64
// input bytes to 16 output bytes. Returns false, converting nothing,
// otherwise.
template <bool Stops>
inline bool sse2_ascii16(const unsigned char *in, unsigned char *out, const __m128i *stop)
{
    const __m128i a = _mm_loadu_si128((const __m128i *)in);
    const __m128i b = _mm_loadu_si128((const __m128i *)(in + 16));
    const __m128i c = _mm_loadu_si128((const __m128i *)(in + 32));
    const __m128i d = _mm_loadu_si128((const __m128i *)(in + 48));
    // Loaded little-endian, an ASCII character has only its low seven bits
    // set in the top byte of its lane.
    const __m128i not_ascii = _mm_set1_epi32((int)0x80FFFFFF);
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(any, not_ascii), _mm_setzero_si128()))
        != 0xFFFF)
        return false;
    if (Stops) {
        __m128i hit = _mm_setzero_si128();
        for (int k = 0; k < 3; k++)
            hit = _mm_or_si128(
                hit, _mm_or_si128(
                         _mm_or_si128(_mm_cmpeq_epi32(a, stop[k]), _mm_cmpeq_epi32(b, stop[k])),
                         _mm_or_si128(_mm_cmpeq_epi32(c, stop[k]), _mm_cmpeq_epi32(d, stop[k]))));
        if (_mm_movemask_epi8(hit) != 0)
            return false;
    }
    const __m128i ab = _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24));
    const __m128i cd = _mm_packs_epi32(_mm_srli_epi32(c, 24), _mm_srli_epi32(d, 24));
    _mm_storeu_si128((__m128i *)out, _mm_packus_epi16(ab, cd));
    return true;
}

inline void advance(run_cursor &c, size_t chars, size_t bytes)
{
    c.in += 4 * chars;
    c.in_left -= 4 * chars;
    c.out += bytes;
    c.out_left -= bytes;
}

struct sse2_kernel {
    template <bool Stops> static run_cursor run(run_cursor c, const run_stops &s)
    {
        const __m128i stop[3] = {stop_lane(s.stop1), stop_lane(s.stop2), stop_lane(s.nul)};
        do {
            while (c.in_left >= 64 && c.out_left >= 16 && sse2_ascii16<Stops>(c.in, c.out, stop))
                advance(c, 16, 16);
            // Sixteen characters at a time until the next block could be
            // all ASCII.
        } while (!scalar_words<Stops>(c, 16, s));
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

constexpr avx2_squeeze AVX2_SQUEEZE = build_avx2_squeeze();
// Eight one-byte words keep their first bytes; eight two-byte words all.
static_assert(AVX2_SQUEEZE.shuffle[0][0] == 0 && AVX2_SQUEEZE.shuffle[0][7] == 14
              && AVX2_SQUEEZE.shuffle[0][8] == 0 && AVX2_SQUEEZE.shuffle[0][15] == 14);
static_assert(AVX2_SQUEEZE.shuffle[255][7] == 7 && AVX2_SQUEEZE.shuffle[255][8] == 8
              && AVX2_SQUEEZE.shuffle[255][15] == 15);
// One two-byte word among seven one-byte words, in the middle.
static_assert(AVX2_SQUEEZE.shuffle[1u << 3][3] == 6 && AVX2_SQUEEZE.shuffle[1u << 3][4] == 7
              && AVX2_SQUEEZE.shuffle[1u << 3][5] == 8 && AVX2_SQUEEZE.shuffle[1u << 3][8] == 2
              && AVX2_SQUEEZE.shuffle[1u << 3][15] == 14);

// Byte-swapped within each 32-bit lane: big-endian code points.
__attribute__((target(ICV_AVX2))) inline __m256i avx2_bswap(__m256i v)
{
    return _mm256_shuffle_epi8(v, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13,
                                                   12, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14,
                                                   13, 12));
}

// 32 characters when all are ASCII and none is a stop (lanes as loaded, the
// stops as stop_lane gives them); false, nothing written, otherwise.
template <bool Stops>
__attribute__((target(ICV_AVX2))) inline bool avx2_ascii32(const unsigned char *in,
                                                           unsigned char *out, const __m256i *stop)
{
    const __m256i a = _mm256_loadu_si256((const __m256i *)in);
    const __m256i b = _mm256_loadu_si256((const __m256i *)(in + 32));
    const __m256i c = _mm256_loadu_si256((const __m256i *)(in + 64));
    const __m256i d = _mm256_loadu_si256((const __m256i *)(in + 96));
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, _mm256_set1_epi32((int)0x80FFFFFF)))
        return false;
    if (Stops) {
        __m256i hit = _mm256_setzero_si256();
        for (int k = 0; k < 3; k++)
            hit = _mm256_or_si256(hit,
                                  _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(a, stop[k]),
                                                                  _mm256_cmpeq_epi32(b, stop[k])),
                                                  _mm256_or_si256(_mm256_cmpeq_epi32(c, stop[k]),
                                                                  _mm256_cmpeq_epi32(d, stop[k]))));
        if (!_mm256_testz_si256(hit, hit))
            return false;
    }
    const __m256i ab = _mm256_packus_epi32(_mm256_srli_epi32(a, 24), _mm256_srli_epi32(b, 24));
    const __m256i cd = _mm256_packus_epi32(_mm256_srli_epi32(c, 24), _mm256_srli_epi32(d, 24));
    // Packing works within 128-bit halves: the quarters back in order.
    _mm256_storeu_si256((__m256i *)out,
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd),
                                                    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    return true;
}

struct avx2_kernel {
    template <bool Stops>
    __attribute__((target(ICV_AVX2))) static run_cursor run(run_cursor c, const run_stops &s)
    {
        const int *const words = (const int *)BIG5HK_WORDS.word;
        const __m256i limit = _mm256_set1_epi32((int)BIG5HK_CODE_LIMIT);
        const __m256i low16 = _mm256_set1_epi32(0xFFFF);
        const __m256i high = _mm256_set1_epi32(~0x7F);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i stop_cp[3] = {_mm256_set1_epi32((int)s.stop1),
                                    _mm256_set1_epi32((int)s.stop2), _mm256_set1_epi32((int)s.nul)};
        __m256i stop_le[3];
        for (int k = 0; k < 3; k++)
            stop_le[k] = _mm256_broadcastsi128_si256(stop_lane(k == 0   ? s.stop1
                                                               : k == 1 ? s.stop2
                                                                        : s.nul));
        while (c.in_left >= 32 && c.out_left >= 16) {
            const __m256i cp = avx2_bswap(_mm256_loadu_si256((const __m256i *)c.in));
            __m256i stopped = zero;
            if (Stops)
                stopped = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(cp, stop_cp[0]),
                                                          _mm256_cmpeq_epi32(cp, stop_cp[1])),
                                          _mm256_cmpeq_epi32(cp, stop_cp[2]));
            if (_mm256_testz_si256(cp, high) && (!Stops || _mm256_testz_si256(stopped, stopped))) {
                // Eight ASCII characters, then wider blocks while they last.
                const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(cp, cp), zero);
                const uint32_t lo = (uint32_t)_mm256_cvtsi256_si32(p);
                const uint32_t hi = (uint32_t)_mm256_extract_epi32(p, 4);
                memcpy(c.out, &lo, 4);
                memcpy(c.out + 4, &hi, 4);
                advance(c, 8, 8);
                while (c.in_left >= 128 && c.out_left >= 32
                       && avx2_ascii32<Stops>(c.in, c.out, stop_le))
                    advance(c, 32, 32);
                continue;
            }
            // 32-bit gathers at 2-byte steps; the upper half belongs to the
            // next word and is masked off.
            const __m256i w = _mm256_and_si256(
                _mm256_i32gather_epi32(words, _mm256_min_epu32(cp, limit), 2), low16);
            const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi32(w, zero), stopped);
            if (!_mm256_testz_si256(bad, bad))
                break;
            const unsigned m =
                (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(w, 24)));
            const __m128i x =
                _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), 0x08));
            const __m128i y =
                _mm_shuffle_epi8(x, _mm_load_si128((const __m128i *)AVX2_SQUEEZE.shuffle[m]));
            const size_t n = 8 + (size_t)__builtin_popcount(m);
            _mm_storel_epi64((__m128i *)c.out, y);
            // movhps: _mm_storeh_pd would store through a double pointer,
            // which must be aligned.
            _mm_storeh_pi((__m64 *)(c.out + n - 8), _mm_castsi128_ps(y));
            advance(c, 8, n);
        }
        // The tail, and the block holding a character left to the loop.
        scalar_words<Stops>(c, SIZE_MAX, s);
        return c;
    }
};

// -----------------------------------------------------------------------------
// AVX-512: sixteen characters a block, gathered, two blocks a step while
// both convert whole; the bytes to keep are compressed to the front of the
// register (vpcompressb) and written by a masked store of exactly their
// number. A block that ends the run (the end
// of the input, a character left to the loop) converts the characters in
// front of it the same way, with the lanes behind them masked off.

ICV_AVX512_KERNELS_BEGIN

// 64 characters when all are ASCII and none is a stop (lanes as loaded, the
// stops as stop_lane gives them); false, nothing written, otherwise.
template <bool Stops>
__attribute__((target(ICV_AVX512))) inline bool
avx512_ascii64(const unsigned char *in, unsigned char *out, const __m512i *stop)
{
    const __m512i a = _mm512_loadu_si512(in);
    const __m512i b = _mm512_loadu_si512(in + 64);
    const __m512i c = _mm512_loadu_si512(in + 128);
    const __m512i d = _mm512_loadu_si512(in + 192);
    const __m512i any = _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d));
    if (_mm512_test_epi32_mask(any, _mm512_set1_epi32((int)0x80FFFFFF)) != 0)
        return false;
    if (Stops) {
        __mmask16 hit = 0;
        for (int k = 0; k < 3; k++)
            hit |= (__mmask16)(_mm512_cmpeq_epi32_mask(a, stop[k])
                               | _mm512_cmpeq_epi32_mask(b, stop[k])
                               | _mm512_cmpeq_epi32_mask(c, stop[k])
                               | _mm512_cmpeq_epi32_mask(d, stop[k]));
        if (hit != 0)
            return false;
    }
    _mm_storeu_si128((__m128i *)out, _mm512_cvtepi32_epi8(_mm512_srli_epi32(a, 24)));
    _mm_storeu_si128((__m128i *)(out + 16), _mm512_cvtepi32_epi8(_mm512_srli_epi32(b, 24)));
    _mm_storeu_si128((__m128i *)(out + 32), _mm512_cvtepi32_epi8(_mm512_srli_epi32(c, 24)));
    _mm_storeu_si128((__m128i *)(out + 48), _mm512_cvtepi32_epi8(_mm512_srli_epi32(d, 24)));
    return true;
}

struct avx512_kernel {
    template <bool Stops>
    __attribute__((target(ICV_AVX512))) static run_cursor run(run_cursor c, const run_stops &s)
    {
        const int *const words = (const int *)BIG5HK_WORDS.word;
        const __m512i bswap = _mm512_broadcast_i32x4(
            _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
        const __m512i limit = _mm512_set1_epi32((int)BIG5HK_CODE_LIMIT);
        const __m512i low16 = _mm512_set1_epi32(0xFFFF);
        const __m512i high = _mm512_set1_epi32(~0x7F);
        const __m512i stop_cp[3] = {_mm512_set1_epi32((int)s.stop1),
                                    _mm512_set1_epi32((int)s.stop2), _mm512_set1_epi32((int)s.nul)};
        __m512i stop_le[3];
        for (int k = 0; k < 3; k++)
            stop_le[k] = _mm512_broadcast_i32x4(stop_lane(k == 0   ? s.stop1
                                                          : k == 1 ? s.stop2
                                                                   : s.nul));
        // The first byte of every word, and the second of those that are
        // two bytes (bit 7 of the first byte set).
        const uint64_t first = 0x1111111111111111ull;
        // A block writes at most 32 bytes.
        while (c.out_left >= 32) {
            // Two blocks a step while both convert whole and are not both
            // ASCII (which the ASCII blocks below take faster).
            while (c.in_left >= 128 && c.out_left >= 64) {
                const __m512i cp0 = _mm512_shuffle_epi8(_mm512_loadu_si512(c.in), bswap);
                const __m512i cp1 = _mm512_shuffle_epi8(_mm512_loadu_si512(c.in + 64), bswap);
                if (_mm512_test_epi32_mask(_mm512_or_si512(cp0, cp1), high) == 0)
                    break;
                const __m512i w0 = _mm512_and_si512(
                    _mm512_i32gather_epi32(_mm512_min_epu32(cp0, limit), words, 2), low16);
                const __m512i w1 = _mm512_and_si512(
                    _mm512_i32gather_epi32(_mm512_min_epu32(cp1, limit), words, 2), low16);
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
                advance(c, 32, n0 + n1);
            }
            if (c.out_left < 32)
                break;
            const size_t chars = c.in_left / 4;
            if (chars == 0)
                return c;
            const __mmask16 lanes =
                chars >= 16 ? (__mmask16)0xFFFF : (__mmask16)((1u << chars) - 1);
            const __m512i cp = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi32(lanes, c.in), bswap);
            __mmask16 stopped = 0;
            if (Stops)
                stopped = (__mmask16)(_mm512_cmpeq_epi32_mask(cp, stop_cp[0])
                                      | _mm512_cmpeq_epi32_mask(cp, stop_cp[1])
                                      | _mm512_cmpeq_epi32_mask(cp, stop_cp[2]));
            if (lanes == 0xFFFF && stopped == 0 && _mm512_test_epi32_mask(cp, high) == 0) {
                // Sixteen ASCII characters, then wider blocks while they last.
                _mm_storeu_si128((__m128i *)c.out, _mm512_cvtepi32_epi8(cp));
                advance(c, 16, 16);
                while (c.in_left >= 256 && c.out_left >= 64
                       && avx512_ascii64<Stops>(c.in, c.out, stop_le))
                    advance(c, 64, 64);
                continue;
            }
            // 32-bit gathers at 2-byte steps, the upper half masked off;
            // lanes beyond the input gather nothing and read as none.
            const __m512i w =
                _mm512_and_si512(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes,
                                                             _mm512_min_epu32(cp, limit), words, 2),
                                 low16);
            const unsigned bad = (unsigned)(_mm512_testn_epi32_mask(w, w) | stopped);
            // The characters in front of the first one left to the loop.
            const unsigned take = bad == 0 ? 16u : (unsigned)__builtin_ctz(bad);
            const uint64_t taken = take == 16 ? ~0ull : (1ull << (4 * take)) - 1;
            const uint64_t lead = _mm512_movepi8_mask(w) & first;
            const uint64_t keep = (first | lead << 1) & taken;
            const unsigned n = (unsigned)__builtin_popcountll(keep);
            _mm256_mask_storeu_epi8(c.out, (__mmask32)((1ull << n) - 1),
                                    _mm512_castsi512_si256(_mm512_maskz_compress_epi8(keep, w)));
            advance(c, take, n);
            if (bad != 0)
                return c;
        }
        // The last 31 bytes of room.
        scalar_words<Stops>(c, SIZE_MAX, s);
        return c;
    }
};

ICV_AVX512_KERNELS_END

#endif // __x86_64__

// The frame every path shares.
template <class Kernel>
size_t run_with(generic_iconv_state *st, const unsigned char **inbuf, size_t *inbytesleft,
                unsigned char **outbuf, size_t *outbytesleft, unsigned stop1, unsigned stop2)
{
    // The engine never calls this converter while a composition table is
    // bound in reading mode: the binding does not set run_stops_at_sequences.
    if (*inbytesleft < 4)
        return 0;
    // The engine's next read settles the word too, so settling here first
    // changes nothing; a little-endian word is the reader's business.
    if (!ucs4_settle_be(st->from_enc_udata))
        return 0;
    run_cursor c = {*inbuf, *inbytesleft, *outbuf, *outbytesleft};
    const run_stops s = {stop1, stop2, st->via_iconvstr != 0 ? 0u : NO_CHAR_INC};
    // The cursor is the kernel's own copy: the output bytes it stores could
    // otherwise alias it, and it would live in memory.
    c = s.any() ? Kernel::template run<true>(c, s) : Kernel::template run<false>(c, s);
    const size_t used = *inbytesleft - c.in_left;
    *inbuf = c.in;
    *inbytesleft = c.in_left;
    *outbuf = c.out;
    *outbytesleft = c.out_left;
    return used;
}

// Best first; the last one runs everywhere. A path that needs more than the
// build's baseline checks the CPU in its usable().
constexpr icv_run::path PATHS[] = {
#if defined(__x86_64__)
    {"avx512", run_with<avx512_kernel>, icv_run::has_avx512, "AVX-512 F/BW/VL/VBMI2"},
    {"avx2", run_with<avx2_kernel>, icv_run::has_avx2, "AVX2"},
#endif
#if defined(__SSE2__)
    {"sse2", run_with<sse2_kernel>, icv_run::always, "SSE2"}, // only where SSE2 is the baseline
#endif
    {"scalar", run_with<scalar_kernel>, icv_run::always, ""},
};

const icv_run::path *chosen_path() { return icv_run::chosen<PATHS>("UCS-4BE%BIG5-HKSCS2004"); }

} // namespace

extern "C" generic_run_fn ucs4be_big5hk_run_converter(void) { return chosen_path()->run; }

#ifdef ICV_TEST_RUN_PATHS
ICV_RUN_PATH_TEST_ENTRIES(PATHS, chosen_path)
#endif
