// The run converter of BIG5-HKSCS2004%UTF-8 (big5hk_decode_run.h).
#include "modules/BIG5-HKSCS2004%UTF-8_run.h"

#include "encodings/UTF-8.h"
#include "modules/big5hk_decode_run.h"

namespace {

struct utf8_writer {
    static constexpr size_t ascii_unit = 1;
    static constexpr size_t max_ascii_block = 16;
    static size_t length(unsigned c) { return utf8_length(c); }
    static void put(unsigned c, unsigned char *out) { utf8_put(c, out); }
#if defined(__SSE2__)
    static void ascii16(__m128i v, unsigned char *out) { _mm_storeu_si128((__m128i *)out, v); }
#endif
};

} // namespace

extern "C" size_t big5hk_utf8_run(generic_iconv_state *st, const unsigned char **inbuf,
                                  size_t *inbytesleft, unsigned char **outbuf, size_t *outbytesleft,
                                  unsigned stop1, unsigned stop2)
{
    return big5hk_run::decode_run<utf8_writer>(st, inbuf, inbytesleft, outbuf, outbytesleft, stop1,
                                               stop2);
}
