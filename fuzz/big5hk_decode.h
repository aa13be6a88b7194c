// The codeset pairs of the decoding modules BIG5-HKSCS2004%UCS-4BE and
// BIG5-HKSCS2004%UTF-8 for the fuzz harnesses: Big5-HKSCS text shaped from
// fuzz bytes, the whole-character check of the output, and the reference
// converter's view of the pairs, written out from the byte rules over the
// module's exported decoding table (looked up in a std::map).
#ifndef FUZZ_BIG5HK_DECODE_H
#define FUZZ_BIG5HK_DECODE_H

#include <cstddef>
#include <map>

#include "encodings/BIG5-HKSCS2004_edition.h"
#include "fuzz/icv_fuzz.h"

namespace icvfuzz {

// Big5-HKSCS2004 read by the byte rules: 00-7F single bytes, 80 and FF
// illegal, a lead byte before a non-trail byte illegal alone, an unassigned
// pair illegal as two bytes, a lead byte at the end incomplete. The four
// codes of two code points read as their composite code, which write
// expands.
class Big5hkDecode : public icvref::Codesets {
  public:
    explicit Big5hkDecode(bool utf8) : utf8_(utf8)
    {
        for (const big5hk_ucs4_entry &e : big5hk_decode_tab)
            map_[e.big5] = e.ucs4;
        for (const compose_entry &e : big5hk_compose_tab)
            seqs_[e.inc] = {e.seq[0], e.seq[1]};
    }
    read_result read(const unsigned char *p, size_t left, uint32_t *cp, size_t *len) const override
    {
        const unsigned b = p[0];
        *len = 1;
        if (b < 0x80) {
            *cp = b;
            return read_result::ok;
        }
        if (b == 0x80 || b == 0xFF)
            return read_result::illegal;
        if (left < 2)
            return read_result::incomplete;
        const unsigned t = p[1];
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)))
            return read_result::illegal;
        *len = 2;
        auto it = map_.find(b << 8 | t);
        if (it == map_.end())
            return read_result::illegal;
        *cp = it->second;
        return read_result::ok;
    }
    bool write(uint32_t cp, std::vector<unsigned char> &out) const override
    {
        auto it = seqs_.find(cp);
        if (it != seqs_.end()) {
            put(it->second.first, out);
            put(it->second.second, out);
        } else {
            put(cp, out);
        }
        return true;
    }

  private:
    void put(uint32_t c, std::vector<unsigned char> &out) const
    {
        if (!utf8_) {
            for (int i = 3; i >= 0; i--)
                out.push_back((unsigned char)(c >> (8 * i)));
        } else if (c < 0x80) {
            out.push_back((unsigned char)c);
        } else if (c < 0x800) {
            out.push_back((unsigned char)(0xC0 | c >> 6));
            out.push_back((unsigned char)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back((unsigned char)(0xE0 | c >> 12));
            out.push_back((unsigned char)(0x80 | (c >> 6 & 0x3F)));
            out.push_back((unsigned char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((unsigned char)(0xF0 | c >> 18));
            out.push_back((unsigned char)(0x80 | (c >> 12 & 0x3F)));
            out.push_back((unsigned char)(0x80 | (c >> 6 & 0x3F)));
            out.push_back((unsigned char)(0x80 | (c & 0x3F)));
        }
    }
    bool utf8_;
    std::map<uint32_t, uint32_t> map_;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> seqs_;
};

// Big5-HKSCS text from fuzz bytes. In "shaped" mode every 2 bytes choose a
// kind of input, so that codes of the edition, the four sequences, hex
// escape letters, illegal and unassigned input and lead bytes before ASCII
// come up far more often than in raw random bytes.
inline std::vector<uint8_t> make_big5_text(const uint8_t *p, size_t n, bool shaped)
{
    if (!shaped)
        return std::vector<uint8_t>(p, p + n);
    static const char escape_chars[] = "IL--NI--0123456789ABCDEFafGX";
    static const uint16_t special[] = {0x8862, 0x8864, 0x88A3, 0x88A5, 0x8140, 0xA3E1, 0x8830,
                                       0x88FF, 0x8080, 0xFFFF, 0x9EE5, 0xF9F9, 0xA1FE, 0x8740};
    std::vector<uint8_t> out;
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const unsigned w = (unsigned)p[i] << 8 | p[i + 1], k = w >> 2;
        switch (w & 3) {
        case 0: {
            const unsigned code = big5hk_decode_tab[k % BIG5HK_DECODE_TAB_LEN].big5;
            out.push_back((uint8_t)(code >> 8));
            out.push_back((uint8_t)code);
            break;
        }
        case 1:
            out.push_back((uint8_t)escape_chars[k % (sizeof escape_chars - 1)]);
            break;
        case 2: {
            const unsigned code = special[k % (sizeof special / sizeof special[0])];
            out.push_back((uint8_t)(code >> 8));
            out.push_back((uint8_t)code);
            break;
        }
        default:
            out.push_back((uint8_t)(k & 0xFF)); // any single byte, lone leads included
            break;
        }
    }
    out.insert(out.end(), p + i, p + n);
    return out;
}

// Output of whole characters: UCS-4BE in whole four-byte units of Unicode
// scalar values; UTF-8 well formed.
inline bool whole_ucs4be(const uint8_t *b, size_t n)
{
    if (n % 4 != 0)
        return false;
    for (size_t i = 0; i < n; i += 4) {
        const uint32_t c = be32(b + i);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
    }
    return true;
}

inline bool whole_utf8(const uint8_t *b, size_t n)
{
    for (size_t i = 0; i < n;) {
        const unsigned c = b[i];
        const size_t len = c < 0x80                ? 1
                           : c >= 0xC2 && c < 0xE0 ? 2
                           : c >= 0xE0 && c < 0xF0 ? 3
                           : c >= 0xF0 && c < 0xF5 ? 4
                                                   : 0;
        if (len == 0 || i + len > n)
            return false;
        for (size_t k = 1; k < len; k++)
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

inline const FuzzPair &big5hk_ucs4be()
{
    static const Big5hkDecode reference(false);
    // One source character: two bytes, at most two hex escapes of six
    // characters of four bytes; five held escape characters.
    static const FuzzPair pair{reference, make_big5_text, whole_ucs4be, 48, 20};
    return pair;
}

inline const FuzzPair &big5hk_utf8()
{
    static const Big5hkDecode reference(true);
    static const FuzzPair pair{reference, make_big5_text, whole_utf8, 12, 5};
    return pair;
}

} // namespace icvfuzz

#endif
