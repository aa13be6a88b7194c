/*
 * Converts between Big5-HKSCS and Unicode one character at a time by direct table lookup. Both
 * decoders share one template that differs only in how it writes a code point; the encoder parses
 * UTF-8 itself and looks up the reverse table. The loops move the input and output offsets only
 * once a character is fully checked and fits, so the returned counts end on a character boundary.
 * They do not tell which condition stopped the loop.
 */
#include "limit_direction.h"

namespace bench {

namespace {

// Does no bounds check: the caller first compares the room left with utf8_len, whose thresholds
// must match the ones here.
inline size_t put_utf8(uint32_t c, unsigned char *o)
{
    if (c < 0x80) {
        o[0] = (unsigned char)c;
        return 1;
    }
    if (c < 0x800) {
        o[0] = (unsigned char)(0xC0 | c >> 6);
        o[1] = (unsigned char)(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        o[0] = (unsigned char)(0xE0 | c >> 12);
        o[1] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
        o[2] = (unsigned char)(0x80 | (c & 0x3F));
        return 3;
    }
    o[0] = (unsigned char)(0xF0 | c >> 18);
    o[1] = (unsigned char)(0x80 | (c >> 12 & 0x3F));
    o[2] = (unsigned char)(0x80 | (c >> 6 & 0x3F));
    o[3] = (unsigned char)(0x80 | (c & 0x3F));
    return 4;
}

inline size_t utf8_len(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

template <bool Utf8>
DirectionResult decode(const DirectionTables &t, const unsigned char *in, size_t n,
                       unsigned char *out, size_t room)
{
    const uint32_t *pairs = t.pairs.data();
    size_t i = 0, o = 0;
    while (i < n) {
        const unsigned b = in[i];
        uint32_t c = b;
        size_t k = 1;
        // The pair itself is the index: A4 40 reads pairs[0xA440], so the table needs all 65536
        // entries. A lead byte at the end of input stays unconsumed.
        if (b >= 0x80) {
            if (i + 1 >= n || (c = pairs[b << 8 | in[i + 1]]) == 0)
                break;
            k = 2;
        }
        if (Utf8) {
            // o never exceeds room, so this unsigned subtraction cannot wrap.
            if (room - o < utf8_len(c))
                break;
            o += put_utf8(c, out + o);
        } else {
            if (room - o < 4)
                break;
            out[o] = (unsigned char)(c >> 24);
            out[o + 1] = (unsigned char)(c >> 16);
            out[o + 2] = (unsigned char)(c >> 8);
            out[o + 3] = (unsigned char)c;
            o += 4;
        }
        i += k;
    }
    return {i, o};
}

} // namespace

DirectionResult limit_decode_ucs4be(const DirectionTables &t, const unsigned char *in, size_t n,
                                    unsigned char *out, size_t room)
{
    return decode<false>(t, in, n, out, room);
}

DirectionResult limit_decode_utf8(const DirectionTables &t, const unsigned char *in, size_t n,
                                  unsigned char *out, size_t room)
{
    return decode<true>(t, in, n, out, room);
}

DirectionResult limit_encode_utf8(const DirectionTables &t, const unsigned char *in, size_t n,
                                  unsigned char *out, size_t room)
{
    const uint16_t *codes = t.codes.data();
    const size_t limit = t.codes.size();
    size_t i = 0, o = 0;
    while (i < n) {
        const unsigned b0 = in[i];
        if (b0 < 0x80) {
            if (o == room)
                break;
            out[o++] = (unsigned char)b0;
            i++;
            continue;
        }
        // The shortest forms of U+0080..U+10FFFF, no surrogates.
        uint32_t c;
        size_t k;
        // Tests the bound before reading, so a sequence cut off by the end of input stops the loop
        // like a malformed one.
        auto cont = [&](size_t j) { return i + j < n && (in[i + j] & 0xC0) == 0x80; };
        // Starting at C2 excludes overlong forms (C1 BF would give 0x7F), so no range check on c
        // is needed.
        if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
            c = (b0 & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu);
            k = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
            // E4 B8 80 gives 0x4000 | 0xE00 | 0 = 0x4E00.
            c = (b0 & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                break;
            k = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
            c = (b0 & 0x07u) << 18 | (in[i + 1] & 0x3Fu) << 12 | (in[i + 2] & 0x3Fu) << 6
                | (in[i + 3] & 0x3Fu);
            // F4 90 80 80 passes the byte tests but gives 0x110000, so the value is checked too.
            if (c < 0x10000 || c > 0x10FFFF)
                break;
            k = 4;
        } else {
            break;
        }
        // Code points past the table become 0 and stop the loop like unmapped ones.
        const unsigned code = c < limit ? codes[c] : 0;
        if (code == 0 || room - o < 2)
            break;
        out[o] = (unsigned char)(code >> 8);
        out[o + 1] = (unsigned char)code;
        o += 2;
        i += k;
    }
    return {i, o};
}

} // namespace bench
