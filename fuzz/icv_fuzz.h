// Shared pieces of the fuzz targets: a plain reference converter that the
// module's output is compared with, the checks of the iconv contract, a
// deterministic stand-in for the transliteration library, and a reader that
// turns fuzz bytes into text that reaches every path of the conversion loop.
#ifndef FUZZ_ICV_FUZZ_H
#define FUZZ_ICV_FUZZ_H

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encodings/BIG5-HKSCS2004.h"
#include "fuzz/fuzz_check.h"
#include "generic_iconv/generic_iconv.h"

namespace icvfuzz {

// Consumes fuzz bytes front to back; past the end everything reads as 0.
struct Bytes {
    const uint8_t *p;
    size_t n;
    uint8_t u8()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | u8();
        return v;
    }
};

inline uint32_t be32(const uint8_t *b)
{
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}
inline void put_be32(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back((uint8_t)(v >> 24));
    out.push_back((uint8_t)(v >> 16));
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

// Values the UCS-4BE reader refuses.
inline bool ucs4_invalid(uint32_t v)
{
    return v == 0xFFFE || v == 0xFFFF || v > 0x7FFFFFFF || (v >= 0xD800 && v <= 0xDFFF);
}

// Big5 code of a code point, 0 when the table has none (ASCII is its own code).
inline uint32_t big5_of(uint32_t cp)
{
    if (cp < 0x80)
        return cp;
    const ucs4_big5hk_entry *b = unicode_big5hk_tab, *e = b + UNICODE_BIG5HK_TAB_LEN;
    const ucs4_big5hk_entry *it = std::lower_bound(
        b, e, cp, [](const ucs4_big5hk_entry &x, uint32_t c) { return x.ucs4 < c; });
    return (it != e && it->ucs4 == cp) ? it->big5 : 0;
}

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

inline void put_big5(std::string &out, uint32_t code)
{
    if (code < 0x80) {
        out.push_back((char)code);
    } else {
        out.push_back((char)(code >> 8));
        out.push_back((char)(code & 0xFF));
    }
}

// Stand-in for "transliterate", a pure function of the code point so that
// every way of splitting a text sees the same answers. It covers the cases
// the engine tells apart: no answer, an empty answer, one or several
// characters up to the 11-value limit, and an answer with a character that
// the table lacks (which must fall back to "?").
extern "C" inline int fuzz_translit(unsigned *out, size_t *out_len, const unsigned *ucs4,
                                    size_t ucs4_len)
{
    if (ucs4_len < 4)
        return 0;
    uint32_t c = ucs4[0];
    size_t n = 0;
    switch (c % 7) {
    case 0:
        return 0;
    case 1:
        break;
    case 2:
        out[n++] = unicode_big5hk_tab[c % UNICODE_BIG5HK_TAB_LEN].ucs4;
        break;
    case 3:
        out[n++] = 'A';
        out[n++] = unicode_big5hk_tab[(c / 7) % UNICODE_BIG5HK_TAB_LEN].ucs4;
        break;
    case 4:
        for (; n < TRANSLIT_BUF_UNITS; ++n)
            out[n] = (n % 2) ? (unsigned)('a' + n)
                             : unicode_big5hk_tab[(c + n) % UNICODE_BIG5HK_TAB_LEN].ucs4;
        break;
    case 5:
        out[n++] = 'B';
        out[n++] = 0x0E01; // no Big5-HKSCS character
        break;
    default:
        out[n++] = 'x';
        break;
    }
    *out_len = n * 4;
    return 1;
}

constexpr unsigned ILLEGAL_BITS = ILLEGAL_DISCARD | REPLACE_INVALID | ILLEGAL_REPLACE_HEX;
constexpr unsigned RESTORE_BITS = ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX;
// The most a single character can write: four hex escapes of 6 bytes.
constexpr size_t MAX_CHAR_OUT = 24;

inline void hex_escape(std::string &out, const char *prefix, const uint8_t *b, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        out += prefix;
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 15]);
    }
}

// Reference conversion of one character in a stream (not one-shot)
// conversion with the given flags, for flag words without restore bits.
// Returns false when the character is refused (the module fails with EILSEQ
// there). *non_id receives the 4 bytes a non-identical character counts.
inline bool model_char(std::string &out, unsigned *non_id, const uint8_t *b, unsigned flags,
                       bool translit_fn)
{
    uint32_t v = be32(b);
    *non_id = 0;
    if (v == 0xFEFF)
        return true;
    if (ucs4_invalid(v)) {
        if (flags & ILLEGAL_DISCARD)
            return true;
        if (flags & REPLACE_INVALID) {
            out.push_back('?');
            return true;
        }
        if (flags & ILLEGAL_REPLACE_HEX) {
            hex_escape(out, "IL--", b, 4);
            return true;
        }
        return false;
    }
    uint32_t code = big5_of(v);
    if (code != 0 || v == 0) {
        put_big5(out, code);
        return true;
    }
    *non_id = 4;
    if (flags & NON_ID_DISCARD)
        return true;
    if (flags & NON_ID_REPLACE_HEX) {
        hex_escape(out, "NI--", b, 4);
        return true;
    }
    if ((flags & NON_ID_TRANSLITERATE) && translit_fn) {
        unsigned tr[TRANSLIT_BUF_UNITS];
        size_t tr_len = 0;
        unsigned cp = v;
        if (fuzz_translit(tr, &tr_len, &cp, 4)) {
            std::string t;
            bool ok = true;
            for (size_t i = 0; i < tr_len / 4 && ok; ++i) {
                uint32_t c = big5_of(tr[i]);
                if (c == 0 && tr[i] != 0)
                    ok = false;
                else
                    put_big5(t, c);
            }
            if (ok) {
                out += t;
                return true;
            }
        }
    }
    out.push_back('?');
    return true;
}

// Turns fuzz bytes into UCS-4BE text. In "shaped" mode every 4 bytes choose
// a kind of character, so that table characters, hex escape letters and the
// refused values come up far more often than in raw random words.
inline std::vector<uint8_t> make_text(const uint8_t *p, size_t n, bool shaped)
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

} // namespace icvfuzz

#endif
