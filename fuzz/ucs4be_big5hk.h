// The codeset pair of UCS-4BE%BIG5-HKSCS2004 for the fuzz harnesses: text
// shaped from fuzz bytes, the whole-character check of the output and the
// reference converter over the module's table.
#ifndef FUZZ_UCS4BE_BIG5HK_H
#define FUZZ_UCS4BE_BIG5HK_H

#include <cstddef>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "fuzz/big5hk_editions.h"

namespace icvfuzz {

// Whether a two-byte code is one that the table produces.
inline bool big5_code_in_table(uint32_t code)
{
    static const std::vector<bool> codes = [] {
        std::vector<bool> v(0x10000);
        for (size_t i = 0; i < UNICODE_BIG5HK_TAB_LEN; ++i)
            v[unicode_big5hk_tab[i].big5 & 0xFFFF] = true;
        return v;
    }();
    return code < 0x10000 && codes[code];
}

// Output written in whole characters: ASCII bytes and two-byte codes of the
// table, with no lead byte left without its trail byte.
inline bool whole_big5_chars(const uint8_t *b, size_t n)
{
    for (size_t i = 0; i < n;) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            return false;
        if (!big5_code_in_table((uint32_t)b[i] << 8 | b[i + 1]))
            return false;
        i += 2;
    }
    return true;
}

// Turns fuzz bytes into UCS-4BE text. In "shaped" mode every 4 bytes choose
// a kind of character, so that table characters, hex escape letters and the
// refused values come up far more often than in raw random words.
inline std::vector<uint8_t> make_ucs4be_text(const uint8_t *p, size_t n, bool shaped)
{
    if (!shaped)
        return std::vector<uint8_t>(p, p + n);
    static const uint32_t special[] = {0,       0xFEFF,      0xFFFE,      0xFFFF,   0xD800,
                                       0xDFFF,  0x80000000u, 0xFFFFFFFFu, 0x110000, 0x7FFFFFFF,
                                       0x0E01,  0x80,        0xA1,        0xE000,   0xF303,
                                       0x2F9D4, 0x2F9D5,     0x30000,     0x1FFFE,  0xFF5E};
    static const char escape_chars[] = "IL--NI--0123456789ABCDEFafGX";
    std::vector<uint8_t> out;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t w = be32(p + i), k = w >> 3;
        uint32_t cp;
        switch (w & 7) {
        case 0:
        case 1:
        case 2:
            cp = unicode_big5hk_tab[k % UNICODE_BIG5HK_TAB_LEN].ucs4;
            break;
        case 3:
            cp = (uint8_t)escape_chars[k % (sizeof escape_chars - 1)];
            break;
        case 4:
            cp = k & 0x7F;
            break;
        case 5:
            cp = special[k % (sizeof special / sizeof special[0])];
            break;
        case 6:
            cp = k & 0x3FFFF;
            break;
        default:
            cp = w;
            break;
        }
        put_be32(out, cp);
    }
    out.insert(out.end(), p + i, p + n); // 1-3 stray bytes stay as they are
    return out;
}

inline const FuzzPair &ucs4be_big5hk()
{
    static const std::unique_ptr<icvref::Codesets> reference =
        icvref::make_pair("UCS-4BE", "BIG5-HKSCS2004", designed_edition(), true);
    static const FuzzPair pair{*reference, make_ucs4be_text, whole_big5_chars, 24, 5};
    return pair;
}

} // namespace icvfuzz

#endif
