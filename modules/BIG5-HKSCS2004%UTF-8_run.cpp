// The run converter of BIG5-HKSCS2004%UTF-8 (big5hk_decode_run.h).
#include "modules/BIG5-HKSCS2004%UTF-8_run.h"

#include "encodings/UTF-8.h"
#include "modules/big5hk_decode_run.h"

namespace {

struct utf8_writer {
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

using paths = big5hk_run::paths<utf8_writer>;

const icv_run::path *chosen_path() { return icv_run::chosen<paths::list>("BIG5-HKSCS2004%UTF-8"); }

} // namespace

extern "C" size_t big5hk_utf8_run(generic_iconv_state *st, const unsigned char **inbuf,
                                  size_t *inbytesleft, unsigned char **outbuf, size_t *outbytesleft,
                                  unsigned stop1, unsigned stop2)
{
    return chosen_path()->run(st, inbuf, inbytesleft, outbuf, outbytesleft, stop1, stop2);
}

#ifdef ICV_TEST_RUN_PATHS
ICV_RUN_PATH_TEST_ENTRIES(paths::list, chosen_path)
#endif
