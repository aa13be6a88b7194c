// The run converter of the decoding modules (generic_iconv/run_converter.h
// has the contract), one instance per target, each in a unit beside its
// binding. From the start of the input it converts ASCII (up to sixteen
// bytes at a time with SSE2) and two-byte codes of the edition that decode to one
// code point, and stops in front of everything the engine's loop must see:
// a byte that is not ASCII and no lead byte of such a code (80, FF, a lead
// before a byte that is no trail, an unassigned pair, one of the four codes
// of two code points, a lead byte at the end), a stop character, a NUL in
// one-shot mode, and a character whose output does not fit.
#ifndef MODULES_BIG5HK_DECODE_RUN_H
#define MODULES_BIG5HK_DECODE_RUN_H

#include <stddef.h>
#include <stdint.h>

#include "encodings/BIG5-HKSCS2004_edition.h"
#include "generic_iconv/generic_iconv.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace big5hk_run {

// A target: Writer::max_ascii_block is the output of 16 ASCII bytes,
// Writer::length(c) the bytes of code point c, Writer::put(c, out) writes
// them, Writer::ascii16(in, out) writes 16 ASCII bytes (SSE2 only).
// Slot arithmetic in one addition: the dense slot of a lead and trail byte
// is LEAD[lead] + TRAIL[trail], and any byte that is not a lead (resp. trail)
// byte adds BAD, which puts the sum beyond every slot.
constexpr uint32_t BAD = 0x40000000u;
struct slot_parts {
    uint32_t lead[256];
    uint32_t trail[256];
};
constexpr slot_parts make_slot_parts()
{
    slot_parts t{};
    for (unsigned b = 0; b < 256; b++) {
        t.lead[b] = (b >= 0x81 && b <= 0xFE) ? (b - 0x81) * BIG5HK_TRAILS : BAD;
        t.trail[b] = big5hk_trail_index(b) < 0 ? BAD : (uint32_t)big5hk_trail_index(b);
    }
    return t;
}
inline constexpr slot_parts SLOT = make_slot_parts();
static_assert(SLOT.lead[0xFE] + SLOT.trail[0xFE] == BIG5HK_DENSE_SLOTS - 1);
static_assert(SLOT.lead[0x80] + SLOT.trail[0x40] >= BIG5HK_DENSE_SLOTS
              && SLOT.lead[0x81] + SLOT.trail[0xA0] >= BIG5HK_DENSE_SLOTS);

// A target: Writer::max_ascii_block is the output of 16 ASCII bytes,
// Writer::length(c) the bytes of code point c, Writer::put(c, out) writes
// them, Writer::ascii16(in, out) writes 16 ASCII bytes (SSE2 only).
// Position of each byte among the 157 trail bytes, -1 for the others.
struct trail_positions {
    int16_t pos[256];
};
constexpr trail_positions make_trail_positions()
{
    trail_positions t{};
    for (unsigned b = 0; b < 256; b++)
        t.pos[b] = (int16_t)big5hk_trail_index(b);
    return t;
}
inline constexpr trail_positions TRAIL = make_trail_positions();

// A target: Writer::max_ascii_block is the output of 16 ASCII bytes,
// Writer::length(c) the bytes of code point c, Writer::put(c, out) writes
// them, Writer::ascii16(v, out) writes the 16 ASCII bytes of v (SSE2 only).
template <class Writer>
size_t decode_run(generic_iconv_state *st, const unsigned char **inbuf, size_t *inbytesleft,
                  unsigned char **outbuf, size_t *outbytesleft, unsigned stop1, unsigned stop2)
{
    // Stops are the first characters of the hex-escape prefixes, ASCII; any
    // other stop is left to the loop rather than checked on every code.
    if ((stop1 >= 0x80 && stop1 != NO_CHAR_INC) || (stop2 >= 0x80 && stop2 != NO_CHAR_INC))
        return 0;
    const bool nul_stops = st->via_iconvstr != 0;
    const unsigned char *ip = *inbuf;
    size_t ileft = *inbytesleft;
    unsigned char *op = *outbuf;
    size_t oleft = *outbytesleft;
#if defined(__SSE2__)
    // Stops that are ASCII bytes end a block; others cannot occur in one.
    const __m128i s1 = _mm_set1_epi8(stop1 < 0x80 ? (char)stop1 : 0);
    const __m128i s2 = _mm_set1_epi8(stop2 < 0x80 ? (char)stop2 : 0);
    // A zero lane of s1/s2 (no ASCII stop) matches NUL, which stops only in
    // one-shot mode.
    const bool nul_hits = nul_stops || stop1 == 0 || stop2 == 0;
#endif
    while (ileft > 0) {
        const unsigned b = ip[0];
        if (b < 0x80) {
#if defined(__SSE2__)
            if (ileft >= 16 && oleft >= Writer::max_ascii_block) {
                // Sixteen bytes at once; of a block that is ASCII only up
                // to some byte, just those bytes are written, so nothing
                // lands behind the position returned.
                const __m128i v = _mm_loadu_si128((const __m128i *)ip);
                __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, s1), _mm_cmpeq_epi8(v, s2));
                if (!nul_hits)
                    hit = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), hit);
                const unsigned bits = (unsigned)(_mm_movemask_epi8(v) | _mm_movemask_epi8(hit));
                const size_t k = bits == 0 ? 16 : (size_t)__builtin_ctz(bits);
                if (k == 0)
                    break; // a stop character
                if (k == 16)
                    Writer::ascii16(v, op);
                else
                    for (size_t i = 0; i < k; i++)
                        Writer::put(ip[i], op + i * Writer::ascii_unit);
                ip += k;
                ileft -= k;
                op += k * Writer::ascii_unit;
                oleft -= k * Writer::ascii_unit;
                continue;
            }
#endif
            if (b == stop1 || b == stop2 || (b == 0 && nul_stops) || oleft < Writer::ascii_unit)
                break;
            Writer::put(b, op);
            op += Writer::ascii_unit;
            oleft -= Writer::ascii_unit;
            ip++;
            ileft--;
            continue;
        }
        // A lead byte 81-FE and a trail byte, an assigned code of one code
        // point; anything else is the loop's.
        if (ileft < 2)
            break;
        const uint32_t slot = SLOT.lead[b] + SLOT.trail[ip[1]];
        if (slot >= BIG5HK_DENSE_SLOTS)
            break;
        const unsigned c = big5hk_dense_value(BIG5HK_DECODE_DENSE, slot);
        if (c - 1 >= COMPOSITE_INC_MIN - 1)
            break; // unassigned (0) or composite
        const size_t len = Writer::length(c);
        if (oleft < len)
            break;
        Writer::put(c, op);
        op += len;
        oleft -= len;
        ip += 2;
        ileft -= 2;
    }
    const size_t consumed = *inbytesleft - ileft;
    *inbuf = ip;
    *inbytesleft = ileft;
    *outbuf = op;
    *outbytesleft = oleft;
    return consumed;
}

} // namespace big5hk_run

#endif
