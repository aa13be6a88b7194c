// The limit kernels. Each vector kernel handles whole blocks while input and
// output room allow, and leaves the rest (the tail, and the block holding a
// character without an entry) to the scalar kernel of its layout, which
// stops before that character.
#include "limit_kernels.h"

#include <string.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bench {

void build_limit_tables(LimitTables &t, const TabEntry *tab, size_t len)
{
    unsigned last = 0;
    for (size_t i = 0; i < len; i++)
        last = std::max(last, tab[i].ucs4);
    t.limit = ((last >> 6) + 1) << 6;
    // Page 0 is the empty page; the entry past the last page stays 0.
    t.page.assign((t.limit >> 6) + 2, 0);
    t.code.assign(64, 0);
    for (size_t i = 0; i < len; i++) {
        const unsigned c = tab[i].ucs4;
        if (t.page[c >> 6] == 0) {
            t.page[c >> 6] = uint16_t(t.code.size() >> 6);
            t.code.resize(t.code.size() + 64, 0);
        }
        t.code[(unsigned(t.page[c >> 6]) << 6) | (c & 63)] = uint16_t(tab[i].big5);
    }
    t.code.push_back(0);
    t.word.assign(size_t(t.limit) + 2, kNoWord);
    for (unsigned c = 0; c < 0x80; c++)
        t.word[c] = uint16_t(c);
    for (size_t i = 0; i < len; i++)
        t.word[tab[i].ucs4] = uint16_t((tab[i].big5 >> 8) | (tab[i].big5 & 0xFF) << 8);
}

namespace {

inline unsigned load_be32(const unsigned char *p)
{
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
}

// ---------------------------------------------------------------------------
// Scalar.

// Two-level table, a branch per character as the module's scalar path has.
KernelResult scalar_two(const LimitTables &t, const unsigned char *in, size_t chars,
                        unsigned char *out, size_t room)
{
    // Locals: stores through unsigned char may alias the vectors' fields.
    const uint16_t *page = t.page.data(), *code_of = t.code.data();
    const unsigned limit = t.limit;
    size_t i = 0, o = 0;
    for (; i < chars; i++) {
        const unsigned c = load_be32(in + 4 * i);
        if (c < 0x80) {
            if (o == room)
                break;
            out[o++] = (unsigned char)c;
        } else {
            const unsigned code = c < limit ? code_of[(unsigned(page[c >> 6]) << 6) | (c & 63)] : 0;
            if (code == 0 || room - o < 2)
                break;
            out[o] = (unsigned char)(code >> 8);
            out[o + 1] = (unsigned char)code;
            o += 2;
        }
    }
    return {i, o};
}

// One-level table of words ready to store: no branch on the kind of
// character, a two-byte store and an advance by the word's length.
KernelResult scalar_one(const LimitTables &t, const unsigned char *in, size_t chars,
                        unsigned char *out, size_t room)
{
    const uint16_t *word = t.word.data();
    const unsigned limit = t.limit;
    size_t i = 0, o = 0;
    for (; i < chars && room - o >= 2; i++) {
        const uint16_t w = word[std::min(load_be32(in + 4 * i), limit)];
        if (w == kNoWord)
            return {i, o};
        memcpy(out + o, &w, 2);
        o += 1 + ((w >> 7) & 1);
    }
    // The last byte of room: only an ASCII word fits.
    if (i < chars && room - o == 1) {
        const uint16_t w = word[std::min(load_be32(in + 4 * i), limit)];
        if (w != kNoWord && (w & 0x80) == 0) {
            out[o++] = (unsigned char)w;
            i++;
        }
    }
    return {i, o};
}

KernelResult finish(KernelResult done, Kernel tail, const LimitTables &t, const unsigned char *in,
                    size_t chars, unsigned char *out, size_t room)
{
    const KernelResult r =
        tail(t, in + 4 * done.chars, chars - done.chars, out + done.bytes, room - done.bytes);
    return {done.chars + r.chars, done.bytes + r.bytes};
}

#if defined(__x86_64__)

// ---------------------------------------------------------------------------
// SSE2: the x86_64 baseline, no gathers. Sixteen ASCII characters at once,
// the rest one at a time by the layout's scalar step, as the module does.

// 64 input bytes to 16 when all sixteen are ASCII (false, nothing written,
// otherwise). Loaded little-endian, an ASCII character has only its low
// seven bits set in the top byte of its lane.
inline bool sse2_ascii16(const unsigned char *in, unsigned char *out)
{
    const __m128i a = _mm_loadu_si128((const __m128i *)in);
    const __m128i b = _mm_loadu_si128((const __m128i *)(in + 16));
    const __m128i c = _mm_loadu_si128((const __m128i *)(in + 32));
    const __m128i d = _mm_loadu_si128((const __m128i *)(in + 48));
    const __m128i not_ascii = _mm_set1_epi32((int)0x80FFFFFF);
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(any, not_ascii), _mm_setzero_si128()))
        != 0xFFFF)
        return false;
    const __m128i ab = _mm_packs_epi32(_mm_srli_epi32(a, 24), _mm_srli_epi32(b, 24));
    const __m128i cd = _mm_packs_epi32(_mm_srli_epi32(c, 24), _mm_srli_epi32(d, 24));
    _mm_storeu_si128((__m128i *)out, _mm_packus_epi16(ab, cd));
    return true;
}

template <Kernel Step>
KernelResult sse2(const LimitTables &t, const unsigned char *in, size_t chars, unsigned char *out,
                  size_t room)
{
    KernelResult r;
    for (;;) {
        while (chars - r.chars >= 16 && room - r.bytes >= 16
               && sse2_ascii16(in + 4 * r.chars, out + r.bytes)) {
            r.chars += 16;
            r.bytes += 16;
        }
        const size_t n = std::min<size_t>(16, chars - r.chars);
        const KernelResult s = Step(t, in + 4 * r.chars, n, out + r.bytes, room - r.bytes);
        r.chars += s.chars;
        r.bytes += s.bytes;
        if (s.chars < n || r.chars == chars)
            return r;
    }
}

// ---------------------------------------------------------------------------
// AVX2: eight characters per step, table entries gathered, the words packed
// and their unused second bytes squeezed out by one byte shuffle chosen by
// the mask of two-byte words.

struct Squeeze {
    alignas(16) unsigned char shuffle[256][16];
    unsigned char length[256];
};

// For mask m (bit k: word k is two bytes), the shuffle that keeps byte 2k of
// every word and byte 2k+1 of the two-byte ones, in order.
const Squeeze &squeeze_table()
{
    static const Squeeze s = [] {
        Squeeze q{};
        for (unsigned m = 0; m < 256; m++) {
            unsigned n = 0;
            for (unsigned k = 0; k < 8; k++) {
                q.shuffle[m][n++] = (unsigned char)(2 * k);
                if (m >> k & 1)
                    q.shuffle[m][n++] = (unsigned char)(2 * k + 1);
            }
            q.length[m] = (unsigned char)n;
            for (; n < 16; n++)
                q.shuffle[m][n] = 0x80;
        }
        return q;
    }();
    return s;
}

__attribute__((target("avx2"))) inline __m256i avx2_load8(const unsigned char *in)
{
    const __m256i bswap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                           2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i *)in), bswap);
}

// Stores eight code points known to be ASCII as eight bytes.
__attribute__((target("avx2"))) inline void avx2_store_ascii8(__m256i c, unsigned char *out)
{
    const __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(c, c), _mm256_setzero_si256());
    const uint32_t lo = (uint32_t)_mm256_cvtsi256_si32(p);
    const uint32_t hi = (uint32_t)_mm256_extract_epi32(p, 4);
    memcpy(out, &lo, 4);
    memcpy(out + 4, &hi, 4);
}

// Converts 32 characters when all are ASCII (false, nothing written,
// otherwise).
__attribute__((target("avx2"))) inline bool avx2_ascii32(const unsigned char *in,
                                                         unsigned char *out)
{
    const __m256i a = _mm256_loadu_si256((const __m256i *)in);
    const __m256i b = _mm256_loadu_si256((const __m256i *)(in + 32));
    const __m256i c = _mm256_loadu_si256((const __m256i *)(in + 64));
    const __m256i d = _mm256_loadu_si256((const __m256i *)(in + 96));
    // Big-endian code points loaded little-endian: ASCII has only the low
    // seven bits of the top byte of its lane set.
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, _mm256_set1_epi32((int)0x80FFFFFF)))
        return false;
    const __m256i ab = _mm256_packus_epi32(_mm256_srli_epi32(a, 24), _mm256_srli_epi32(b, 24));
    const __m256i cd = _mm256_packus_epi32(_mm256_srli_epi32(c, 24), _mm256_srli_epi32(d, 24));
    // Packing works within 128-bit halves: put the quarters back in order.
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd),
                                                      _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256((__m256i *)out, bytes);
    return true;
}

// Stores eight words (one per 32-bit lane, ready to store) squeezed; returns
// the number of bytes written (16 bytes of room are needed).
__attribute__((target("avx2"))) inline unsigned avx2_store_words8(__m256i w, unsigned char *out,
                                                                  const Squeeze &sq)
{
    const unsigned m = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(w, 24)));
    const __m128i x =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), 0x08));
    _mm_storeu_si128((__m128i *)out,
                     _mm_shuffle_epi8(x, _mm_load_si128((const __m128i *)sq.shuffle[m])));
    return sq.length[m];
}

__attribute__((target("avx2"))) KernelResult avx2_one(const LimitTables &t, const unsigned char *in,
                                                      size_t chars, unsigned char *out, size_t room)
{
    const Squeeze &sq = squeeze_table();
    const int *word = (const int *)t.word.data();
    const __m256i limit = _mm256_set1_epi32((int)t.limit);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i high = _mm256_set1_epi32(~0x7F);
    KernelResult r;
    while (chars - r.chars >= 8 && room - r.bytes >= 16) {
        while (chars - r.chars >= 32 && room - r.bytes >= 32
               && avx2_ascii32(in + 4 * r.chars, out + r.bytes)) {
            r.chars += 32;
            r.bytes += 32;
        }
        if (chars - r.chars < 8)
            break;
        const __m256i c = avx2_load8(in + 4 * r.chars);
        if (_mm256_testz_si256(c, high)) {
            avx2_store_ascii8(c, out + r.bytes);
            r.chars += 8;
            r.bytes += 8;
            continue;
        }
        // 32-bit gathers at 2-byte steps; the upper half belongs to the
        // next entry and is masked off.
        const __m256i w =
            _mm256_and_si256(_mm256_i32gather_epi32(word, _mm256_min_epu32(c, limit), 2), low16);
        if (!_mm256_testz_si256(_mm256_cmpeq_epi32(w, low16), _mm256_cmpeq_epi32(w, w)))
            break;
        r.bytes += avx2_store_words8(w, out + r.bytes, sq);
        r.chars += 8;
    }
    return finish(r, scalar_one, t, in, chars, out, room);
}

__attribute__((target("avx2"))) KernelResult avx2_two(const LimitTables &t, const unsigned char *in,
                                                      size_t chars, unsigned char *out, size_t room)
{
    const Squeeze &sq = squeeze_table();
    const int *page = (const int *)t.page.data();
    const int *code = (const int *)t.code.data();
    const __m256i limit = _mm256_set1_epi32((int)t.limit);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i low6 = _mm256_set1_epi32(63);
    const __m256i high = _mm256_set1_epi32(~0x7F);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i swap16 = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(1, 0, -128, -128, 5, 4, -128, -128, 9, 8, -128, -128, 13, 12, -128, -128));
    KernelResult r;
    while (chars - r.chars >= 8 && room - r.bytes >= 16) {
        while (chars - r.chars >= 32 && room - r.bytes >= 32
               && avx2_ascii32(in + 4 * r.chars, out + r.bytes)) {
            r.chars += 32;
            r.bytes += 32;
        }
        if (chars - r.chars < 8)
            break;
        const __m256i c = avx2_load8(in + 4 * r.chars);
        if (_mm256_testz_si256(c, high)) {
            avx2_store_ascii8(c, out + r.bytes);
            r.chars += 8;
            r.bytes += 8;
            continue;
        }
        const __m256i cl = _mm256_min_epu32(c, limit);
        const __m256i p =
            _mm256_and_si256(_mm256_i32gather_epi32(page, _mm256_srli_epi32(cl, 6), 2), low16);
        const __m256i k = _mm256_or_si256(_mm256_slli_epi32(p, 6), _mm256_and_si256(cl, low6));
        const __m256i b5 = _mm256_and_si256(_mm256_i32gather_epi32(code, k, 2), low16);
        const __m256i ascii = _mm256_cmpeq_epi32(_mm256_and_si256(c, high), zero);
        const __m256i none = _mm256_andnot_si256(ascii, _mm256_cmpeq_epi32(b5, zero));
        if (!_mm256_testz_si256(none, none))
            break;
        // Big5 code to a word ready to store: lead in the low byte.
        const __m256i w = _mm256_blendv_epi8(_mm256_shuffle_epi8(b5, swap16), c, ascii);
        r.bytes += avx2_store_words8(w, out + r.bytes, sq);
        r.chars += 8;
    }
    return finish(r, scalar_two, t, in, chars, out, room);
}

// ---------------------------------------------------------------------------
// AVX-512: sixteen characters per step, gathers, and the bytes to keep
// compressed out of the 64-byte register by vpcompressb (VBMI2).

#define ICV_AVX512 "avx512f,avx512bw,avx512vbmi2"

// GCC 12's AVX-512 headers start some intrinsics from a self-initialised
// "undefined" register, which -Wuninitialized reports at every caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

__attribute__((target(ICV_AVX512))) inline __m512i avx512_load16(const unsigned char *in)
{
    const __m512i bswap =
        _mm512_broadcast_i32x4(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    return _mm512_shuffle_epi8(_mm512_loadu_si512(in), bswap);
}

// Converts 64 characters when all are ASCII (false, nothing written,
// otherwise).
__attribute__((target(ICV_AVX512))) inline bool avx512_ascii64(const unsigned char *in,
                                                               unsigned char *out)
{
    const __m512i a = _mm512_loadu_si512(in);
    const __m512i b = _mm512_loadu_si512(in + 64);
    const __m512i c = _mm512_loadu_si512(in + 128);
    const __m512i d = _mm512_loadu_si512(in + 192);
    const __m512i any = _mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d));
    if (_mm512_test_epi32_mask(any, _mm512_set1_epi32((int)0x80FFFFFF)) != 0)
        return false;
    _mm_storeu_si128((__m128i *)out, _mm512_cvtepi32_epi8(_mm512_srli_epi32(a, 24)));
    _mm_storeu_si128((__m128i *)(out + 16), _mm512_cvtepi32_epi8(_mm512_srli_epi32(b, 24)));
    _mm_storeu_si128((__m128i *)(out + 32), _mm512_cvtepi32_epi8(_mm512_srli_epi32(c, 24)));
    _mm_storeu_si128((__m128i *)(out + 48), _mm512_cvtepi32_epi8(_mm512_srli_epi32(d, 24)));
    return true;
}

// Stores sixteen words (one per 32-bit lane) without their unused bytes;
// returns the number written (32 bytes of room are needed).
__attribute__((target(ICV_AVX512))) inline unsigned avx512_store_words16(__m512i w,
                                                                         unsigned char *out)
{
    const uint64_t first = 0x1111111111111111ull;
    const uint64_t lead = _mm512_movepi8_mask(w) & first;
    const uint64_t keep = first | lead << 1;
    _mm256_storeu_si256((__m256i *)out,
                        _mm512_castsi512_si256(_mm512_maskz_compress_epi8(keep, w)));
    return (unsigned)__builtin_popcountll(keep);
}

__attribute__((target(ICV_AVX512))) KernelResult avx512_one(const LimitTables &t,
                                                            const unsigned char *in, size_t chars,
                                                            unsigned char *out, size_t room)
{
    const int *word = (const int *)t.word.data();
    const __m512i limit = _mm512_set1_epi32((int)t.limit);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i high = _mm512_set1_epi32(~0x7F);
    KernelResult r;
    while (chars - r.chars >= 16 && room - r.bytes >= 32) {
        while (chars - r.chars >= 64 && room - r.bytes >= 64
               && avx512_ascii64(in + 4 * r.chars, out + r.bytes)) {
            r.chars += 64;
            r.bytes += 64;
        }
        if (chars - r.chars < 16)
            break;
        const __m512i c = avx512_load16(in + 4 * r.chars);
        if (_mm512_test_epi32_mask(c, high) == 0) {
            _mm_storeu_si128((__m128i *)(out + r.bytes), _mm512_cvtepi32_epi8(c));
            r.chars += 16;
            r.bytes += 16;
            continue;
        }
        const __m512i w =
            _mm512_and_si512(_mm512_i32gather_epi32(_mm512_min_epu32(c, limit), word, 2), low16);
        if (_mm512_cmpeq_epi32_mask(w, low16) != 0)
            break;
        r.bytes += avx512_store_words16(w, out + r.bytes);
        r.chars += 16;
    }
    return finish(r, scalar_one, t, in, chars, out, room);
}

__attribute__((target(ICV_AVX512))) KernelResult avx512_two(const LimitTables &t,
                                                            const unsigned char *in, size_t chars,
                                                            unsigned char *out, size_t room)
{
    const int *page = (const int *)t.page.data();
    const int *code = (const int *)t.code.data();
    const __m512i limit = _mm512_set1_epi32((int)t.limit);
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i low6 = _mm512_set1_epi32(63);
    const __m512i high = _mm512_set1_epi32(~0x7F);
    // Swaps the two low bytes of each lane: Big5 code to a word ready to
    // store.
    const __m512i swap16 = _mm512_broadcast_i32x4(
        _mm_setr_epi8(1, 0, -128, -128, 5, 4, -128, -128, 9, 8, -128, -128, 13, 12, -128, -128));
    KernelResult r;
    while (chars - r.chars >= 16 && room - r.bytes >= 32) {
        while (chars - r.chars >= 64 && room - r.bytes >= 64
               && avx512_ascii64(in + 4 * r.chars, out + r.bytes)) {
            r.chars += 64;
            r.bytes += 64;
        }
        if (chars - r.chars < 16)
            break;
        const __m512i c = avx512_load16(in + 4 * r.chars);
        const __mmask16 wide = _mm512_test_epi32_mask(c, high);
        if (wide == 0) {
            _mm_storeu_si128((__m128i *)(out + r.bytes), _mm512_cvtepi32_epi8(c));
            r.chars += 16;
            r.bytes += 16;
            continue;
        }
        const __m512i cl = _mm512_min_epu32(c, limit);
        const __m512i p =
            _mm512_and_si512(_mm512_i32gather_epi32(_mm512_srli_epi32(cl, 6), page, 2), low16);
        const __m512i k = _mm512_or_si512(_mm512_slli_epi32(p, 6), _mm512_and_si512(cl, low6));
        const __m512i b5 = _mm512_and_si512(_mm512_i32gather_epi32(k, code, 2), low16);
        if ((_mm512_testn_epi32_mask(b5, b5) & wide) != 0)
            break;
        const __m512i w = _mm512_mask_blend_epi32(wide, c, _mm512_shuffle_epi8(b5, swap16));
        r.bytes += avx512_store_words16(w, out + r.bytes);
        r.chars += 16;
    }
    return finish(r, scalar_two, t, in, chars, out, room);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool has_sse2() { return true; }
bool has_avx2() { return __builtin_cpu_supports("avx2"); }
bool has_avx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
           && __builtin_cpu_supports("avx512vbmi2");
}

#endif

bool always() { return true; }

} // namespace

const std::vector<LimitKernel> &limit_kernels()
{
    static const std::vector<LimitKernel> k = {
        {"limit_scalar_two", "limit scalar, two-level", scalar_two, nullptr, always},
        {"limit_scalar_one", "limit scalar, one-level", scalar_one, nullptr, always},
#if defined(__x86_64__)
        {"limit_sse2_two", "limit SSE2, two-level", sse2<scalar_two>, "SSE2", has_sse2},
        {"limit_sse2_one", "limit SSE2, one-level", sse2<scalar_one>, "SSE2", has_sse2},
        {"limit_avx2_two", "limit AVX2, two-level", avx2_two, "AVX2", has_avx2},
        {"limit_avx2_one", "limit AVX2, one-level", avx2_one, "AVX2", has_avx2},
        {"limit_avx512_two", "limit AVX-512, two-level", avx512_two, "AVX-512 F/BW/VBMI2",
         has_avx512},
        {"limit_avx512_one", "limit AVX-512, one-level", avx512_one, "AVX-512 F/BW/VBMI2",
         has_avx512},
#endif
    };
    return k;
}

} // namespace bench
