// The codeset pairs of the decoding modules BIG5-HKSCS2004%UCS-4BE and
// BIG5-HKSCS2004%UTF-8 for the fuzz harnesses: Big5-HKSCS text shaped from
// fuzz bytes, the whole-character check of the output, and the reference
// converter's view of the pairs.
#ifndef FUZZ_BIG5HK_DECODE_H
#define FUZZ_BIG5HK_DECODE_H

#include <cstddef>
#include <vector>

#include "encodings/big5hkscs/BIG5-HKSCS2004_edition.h"
#include "fuzz/big5hk_editions.h"

namespace icvfuzz {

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

// The reference converter's view of a decoding pair.
inline const icvref::Codesets &decoding_reference(bool utf8)
{
    static const std::unique_ptr<icvref::Codesets> ucs4 =
        icvref::make_pair("BIG5-HKSCS2004", "UCS-4BE", decoding_edition(), false);
    static const std::unique_ptr<icvref::Codesets> utf8_ref =
        icvref::make_pair("BIG5-HKSCS2004", "UTF-8", decoding_edition(), false);
    return utf8 ? *utf8_ref : *ucs4;
}

inline const FuzzPair &big5hk_ucs4be()
{
    const icvref::Codesets &reference = decoding_reference(false);
    // One source character: two bytes, at most two hex escapes of six
    // characters of four bytes; five held escape characters.
    static const FuzzPair pair{reference, make_big5_text, whole_ucs4be, 48, 20};
    return pair;
}

inline const FuzzPair &big5hk_utf8()
{
    const icvref::Codesets &reference = decoding_reference(true);
    static const FuzzPair pair{reference, make_big5_text, whole_utf8, 12, 5};
    return pair;
}

} // namespace icvfuzz

#endif
