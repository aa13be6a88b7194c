// The run converter of BIG5-HKSCS2004%UCS-4BE (big5hk_decode_run.h).
#include "modules/BIG5-HKSCS2004%UCS-4BE_run.h"

#include <string.h>

#include "encodings/UCS-4_internal.h"
#include "modules/big5hk_decode_run.h"

namespace {

struct ucs4be_writer {
    static constexpr size_t ascii_unit = 4;
    static constexpr size_t max_ascii_block = 64;
    static size_t length(unsigned) { return 4; }
    static void put(unsigned c, unsigned char *out)
    {
        uint32_t v = c;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = __builtin_bswap32(v);
#endif
        memcpy(out, &v, sizeof v);
    }
#if defined(__SSE2__)
    static void ascii16(__m128i v, unsigned char *out)
    {
        const __m128i z = _mm_setzero_si128();
        const __m128i lo = _mm_unpacklo_epi8(z, v), hi = _mm_unpackhi_epi8(z, v);
        _mm_storeu_si128((__m128i *)out, _mm_unpacklo_epi16(z, lo));
        _mm_storeu_si128((__m128i *)(out + 16), _mm_unpackhi_epi16(z, lo));
        _mm_storeu_si128((__m128i *)(out + 32), _mm_unpacklo_epi16(z, hi));
        _mm_storeu_si128((__m128i *)(out + 48), _mm_unpackhi_epi16(z, hi));
    }
#endif
};

} // namespace

extern "C" size_t big5hk_ucs4be_run(generic_iconv_state *st, const unsigned char **inbuf,
                                    size_t *inbytesleft, unsigned char **outbuf,
                                    size_t *outbytesleft, unsigned stop1, unsigned stop2)
{
    // The UCS-4 writer settles its byte-order word to big-endian with no
    // mark due; a word in any other state is left to the writer.
    const unsigned word = *(const unsigned *)st->to_enc_udata;
    if ((word & BOW_SETTLED_MASK) != 0
        && ((word & BOW_ORDER_MASK) != 0 || (word & BOW_MARK_MASK) == 0))
        return 0;
    return big5hk_run::decode_run<ucs4be_writer>(st, inbuf, inbytesleft, outbuf, outbytesleft,
                                                 stop1, stop2);
}
