// The run converter of UTF-8 to BIG5-HKSCS2004: ASCII by blocks of 16 bytes,
// every other character decoded by the UTF-8 encoding's own rules and looked
// up in the edition's page table, one at a time.
//
// The composition table is bound in reading mode, so the run also stops in
// front of every character that begins one of its sequences (U+00CA and
// U+00EA): the engine's composition reader reads those.
#include "modules/UTF-8%BIG5-HKSCS2004_run.h"

#include "encodings/BIG5-HKSCS2004_edition.h"
#include "encodings/BIG5-HKSCS2004_edition_writer.h"
#include "encodings/UTF-8.h"
#include "generic_iconv/generic_iconv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The first codes of the edition's sequences (U+00CA and U+00EA), found
// once, at compile time, from the entries the binding binds.
struct sequence_starts {
    unsigned first1, first2;
};
constexpr compose_entry SEQUENCES[] = {
#include "encodings/BIG5-HKSCS2004_compose_table.inc"
};
constexpr sequence_starts STARTS = [] {
    sequence_starts s = {NO_CHAR_INC, NO_CHAR_INC};
    for (const compose_entry &e : SEQUENCES) {
        if (e.seq[0] == s.first1 || e.seq[0] == s.first2)
            continue;
        if (s.first1 == NO_CHAR_INC)
            s.first1 = e.seq[0];
        else
            s.first2 = e.seq[0];
    }
    return s;
}();
static_assert(STARTS.first1 == 0xCA && STARTS.first2 == 0xEA);

} // namespace

extern "C" size_t utf8_big5hk_run(generic_iconv_state *st, const unsigned char **inbuf,
                                  size_t *inbytesleft, unsigned char **outbuf, size_t *outbytesleft,
                                  unsigned stop1, unsigned stop2)
{
    if (st->from_enc != &utf8_desc || st->to_enc != &big5hk_edition_writer_desc
        || (st->compose_tab != NULL && st->compose_tab != big5hk_compose_tab))
        return 0;
    const unsigned first1 = STARTS.first1, first2 = STARTS.first2;
    const bool nul_stops = st->via_iconvstr != 0;
    const unsigned char *ip = *inbuf;
    size_t ileft = *inbytesleft;
    unsigned char *op = *outbuf;
    size_t oleft = *outbytesleft;
#if defined(__SSE2__)
    // Stops are ASCII prefix letters or NO_CHAR_INC (matches no byte).
    const __m128i s1 = _mm_set1_epi8(stop1 < 0x80 ? (char)stop1 : (char)0x80);
    const __m128i s2 = _mm_set1_epi8(stop2 < 0x80 ? (char)stop2 : (char)0x80);
    const __m128i zero = _mm_setzero_si128();
#endif
    for (;;) {
#if defined(__SSE2__)
        while (ileft >= 16 && oleft >= 16) {
            const __m128i v = _mm_loadu_si128((const __m128i *)ip);
            __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, s1), _mm_cmpeq_epi8(v, s2));
            if (nul_stops)
                hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, zero));
            // Any byte from 80 up, or a stop: the characters one by one.
            if (_mm_movemask_epi8(_mm_or_si128(v, hit)) != 0)
                break;
            _mm_storeu_si128((__m128i *)op, v);
            ip += 16;
            ileft -= 16;
            op += 16;
            oleft -= 16;
        }
#endif
        // One character at a time until the next block could be all ASCII.
        size_t n = 16;
        for (; n > 0 && ileft > 0 && oleft > 0; n--) {
            const unsigned b0 = ip[0];
            if (b0 < 0x80) {
                if (b0 == stop1 || b0 == stop2 || (b0 == 0 && nul_stops))
                    goto done;
                *op++ = (unsigned char)b0;
                oleft--;
                ip++;
                ileft--;
                continue;
            }
            const utf8_decoded d = utf8_decode(ip, ileft);
            // Illegal, incomplete, a byte-order mark (no character), the
            // beginning of a sequence: the engine's.
            if (d.err != 0 || d.cp == 0xFEFFu || d.cp == first1 || d.cp == first2)
                goto done;
            const unsigned code = big5hk_edition_code_of(d.cp);
            if (code == 0 || oleft < 2)
                goto done;
            op[0] = (unsigned char)(code >> 8);
            op[1] = (unsigned char)code;
            op += 2;
            oleft -= 2;
            ip += d.len;
            ileft -= d.len;
        }
        if (n > 0)
            break; // input or output exhausted
    }
done:
    const size_t used = *inbytesleft - ileft;
    *inbuf = ip;
    *inbytesleft = ileft;
    *outbuf = op;
    *outbytesleft = oleft;
    return used;
}
