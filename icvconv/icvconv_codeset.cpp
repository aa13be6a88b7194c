// Codeset facts for icvconv; see icvconv_codeset.h.
#include "icvconv/icvconv_codeset.h"

#include <stdio.h>

namespace icvconv {

namespace {

// Length of the UTF-8 sequence that the lead byte b starts (1 for anything
// that is not a lead byte: the module judges it).
size_t utf8_len(unsigned char b)
{
    return b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
}

// The code unit of w bytes at p, in the codeset's byte order.
unsigned unit_at(Codeset cs, const unsigned char *p, size_t w)
{
    bool le = cs == Codeset::ucs4le || cs == Codeset::utf16le;
    unsigned u = 0;
    for (size_t i = 0; i < w; ++i)
        u = (u << 8) | p[le ? w - 1 - i : i];
    return u;
}

void put_unit(Codeset cs, unsigned u, size_t w, std::vector<char> &v)
{
    bool le = cs == Codeset::ucs4le || cs == Codeset::utf16le;
    for (size_t i = 0; i < w; ++i) {
        size_t sh = 8 * (le ? i : w - 1 - i);
        v.push_back(static_cast<char>((u >> sh) & 0xFF));
    }
}

// Bytes of a code unit: 4 in UCS-4, 2 in UTF-16, 0 for the others.
size_t unit_width(Codeset cs)
{
    return cs == Codeset::ucs4be || cs == Codeset::ucs4le     ? 4
           : cs == Codeset::utf16be || cs == Codeset::utf16le ? 2
                                                              : 0;
}

bool high_surrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }

} // namespace

unsigned be32(const char *p)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return (unsigned(u[0]) << 24) | (unsigned(u[1]) << 16) | (unsigned(u[2]) << 8) | u[3];
}

Codeset codeset_of(const std::string &name)
{
    if (name == "UCS-4BE")
        return Codeset::ucs4be;
    if (name == "UCS-4LE")
        return Codeset::ucs4le;
    if (name == "UTF-16BE")
        return Codeset::utf16be;
    if (name == "UTF-16LE")
        return Codeset::utf16le;
    if (name == "UTF-16")
        return Codeset::utf16;
    if (name == "UTF-8")
        return Codeset::utf8;
    if (name == "BIG5-HKSCS2004" || name == "BIG5-HKSCS2008" || name == "BIG5-HKSCS2001")
        return Codeset::big5hkscs;
    return Codeset::other;
}

size_t complete_prefix(Codeset cs, const char *p, size_t len)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    switch (cs) {
    case Codeset::ucs4be:
    case Codeset::ucs4le:
        return len - len % 4;
    case Codeset::utf16be:
    case Codeset::utf16le:
    case Codeset::utf16: {
        // Whole units, and not a first half of a surrogate pair at the end
        // (in either byte order where the order is the module's to tell).
        size_t n = len - len % 2;
        bool cut = n >= 2
                   && (cs == Codeset::utf16
                           ? high_surrogate(unit_at(Codeset::utf16be, b + n - 2, 2))
                                 || high_surrogate(unit_at(Codeset::utf16le, b + n - 2, 2))
                           : high_surrogate(unit_at(cs, b + n - 2, 2)));
        return cut ? n - 2 : n;
    }
    case Codeset::utf8: {
        // Back over the last sequence if it is cut.
        size_t i = len;
        while (i > 0 && len - i < 4 && (b[i - 1] & 0xC0) == 0x80)
            --i;
        if (i > 0 && i - 1 + utf8_len(b[i - 1]) > len)
            return i - 1;
        return len;
    }
    case Codeset::big5hkscs: {
        size_t i = 0;
        while (i < len) {
            size_t n = b[i] >= 0x81 && b[i] <= 0xFE ? 2 : 1;
            if (i + n > len)
                break;
            i += n;
        }
        return i;
    }
    case Codeset::other:
        break;
    }
    return len;
}

size_t scalar_prefix(Codeset cs, const char *p, size_t len)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    if (cs == Codeset::ucs4be || cs == Codeset::ucs4le) {
        for (size_t i = 0; i + 4 <= len; i += 4) {
            unsigned cp = unit_at(cs, b + i, 4);
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return i;
        }
        return len;
    }
    if (cs != Codeset::utf8)
        return len;
    size_t i = 0;
    while (i < len) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        size_t n = utf8_len(b[i]);
        if (n == 1 || i + n > len)
            return i; // no lead byte, or a form cut short (not from the decoder)
        unsigned cp = b[i] & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                return i;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))
            || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += n;
    }
    return len;
}

size_t first_try(Codeset cs)
{
    return cs == Codeset::utf16 ? 2 : unit_width(cs) > 0 ? unit_width(cs) : 1;
}

std::string describe(Codeset cs, const char *p, size_t len)
{
    char buf[64];
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    size_t w = unit_width(cs);
    if (w > 0 && len >= w) {
        unsigned cp = unit_at(cs, b, w);
        if (w == 2 && high_surrogate(cp) && len >= 4)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit_at(cs, b + 2, 2) - 0xDC00);
        snprintf(buf, sizeof buf, "U+%04X", cp);
        return buf;
    }
    if (cs == Codeset::utf8 && len >= 1 && utf8_len(b[0]) <= len) {
        size_t n = utf8_len(b[0]);
        unsigned cp = n == 1 ? b[0] : b[0] & (0x7F >> n);
        for (size_t i = 1; i < n; ++i)
            cp = (cp << 6) | (b[i] & 0x3F);
        snprintf(buf, sizeof buf, "U+%04X", cp);
        return buf;
    }
    std::string s = "bytes";
    for (size_t i = 0; i < len && i < 8; ++i) {
        snprintf(buf, sizeof buf, " %02X", b[i]);
        s += buf;
    }
    return s;
}

void put_text(Codeset cs, const char *ascii, std::vector<char> &out)
{
    for (const char *c = ascii; *c; ++c) {
        if (unit_width(cs) > 0)
            put_unit(cs, static_cast<unsigned char>(*c), unit_width(cs), out);
        else
            out.push_back(*c);
    }
}

void put_invalid(Codeset cs, unsigned char byte, std::vector<char> &out)
{
    if (unit_width(cs) > 0)
        put_unit(cs, 0xDC00u + byte, unit_width(cs), out);
    else
        out.push_back(static_cast<char>(0xFF));
}

} // namespace icvconv
