// Codeset facts for icvconv; see icvconv_codeset.h.
#include "icvconv/icvconv_codeset.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace icvconv {

namespace {

// The code unit of w bytes at p, in the text's byte order.
unsigned unit_at(Codeset cs, const unsigned char *p, size_t w)
{
    return icv_unit_at(cs.order, p, static_cast<unsigned>(w));
}

void put_unit(Codeset cs, unsigned u, size_t w, std::vector<char> &v)
{
    bool le = cs.order == icv_byte_order::little;
    for (size_t i = 0; i < w; ++i) {
        size_t sh = 8 * (le ? i : w - 1 - i);
        v.push_back(static_cast<char>((u >> sh) & 0xFF));
    }
}

// Bytes of a code unit of a Unicode form of wide units (4 in UCS-4, 2 in
// UTF-16), 0 for the others.
size_t unit_width(Codeset cs)
{
    return cs.row != nullptr && cs.row->unicode && cs.row->unit > 1 ? cs.row->unit : 0;
}

bool has_rule(Codeset cs, icv_length_rule rule)
{
    return cs.row != nullptr && cs.row->length == rule;
}

// Length of the UTF-8 sequence that the lead byte b starts (1 for anything
// that is not a lead byte: the module judges it).
size_t utf8_len(Codeset cs, unsigned char b) { return icv_lead_length(*cs.row, b); }

bool high_surrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }

} // namespace

unsigned be32(const char *p)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return (unsigned(u[0]) << 24) | (unsigned(u[1]) << 16) | (unsigned(u[2]) << 8) | u[3];
}

Codeset codeset_of(const std::string &name)
{
    Codeset cs;
    cs.row = icv_codeset_named(name.c_str());
    if (cs.row != nullptr)
        cs.order = cs.row->order;
    return cs;
}

bool is_big5hkscs(Codeset cs) { return has_rule(cs, icv_length_rule::big5_lead); }

bool is_ucs4(Codeset cs) { return has_rule(cs, icv_length_rule::one_unit); }

void put_mark(Codeset cs, std::vector<char> &out)
{
    if (cs.row != nullptr && cs.row->mark)
        put_unit(cs, 0xFEFF, cs.row->unit, out);
}

size_t complete_prefix(Codeset cs, const char *p, size_t len)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    if (cs.row == nullptr)
        return len;
    switch (cs.row->length) {
    case icv_length_rule::one_unit:
        return len - len % cs.row->unit;
    case icv_length_rule::surrogate_pairs: {
        // Whole units, and not a first half of a surrogate pair at the end.
        size_t n = len - len % 2;
        bool cut = n >= 2 && high_surrogate(unit_at(cs, b + n - 2, 2));
        return cut ? n - 2 : n;
    }
    case icv_length_rule::utf8_lead: {
        // Back over the last sequence if it is cut.
        size_t i = len;
        while (i > 0 && len - i < 4 && (b[i - 1] & 0xC0) == 0x80)
            --i;
        if (i > 0 && i - 1 + utf8_len(cs, b[i - 1]) > len)
            return i - 1;
        return len;
    }
    case icv_length_rule::big5_lead: {
        // From the end back over the run of bytes that may lead a
        // character: the byte before the run, which leads none, is a
        // character of its own or the second byte of one, so a character
        // begins after it whatever comes before; the run is pairs from
        // there, and one of odd length ends cut. The same boundary as
        // pairing every lead byte from the start, without reading the whole
        // piece (half of the tool's instructions on Big5 input).
        size_t j = len;
        while (j > 0 && icv_lead_length(*cs.row, b[j - 1]) == 2)
            --j;
        return (len - j) % 2 != 0 ? len - 1 : len;
    }
    }
    return len;
}

size_t scalar_prefix(Codeset cs, const char *p, size_t len)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    if (is_ucs4(cs)) {
        // A word at a time, in blocks whose values are all tested at once
        // (the plain loop of a compiler's vector unit); the first bad value
        // of a block found again one by one.
        const bool swap =
            (cs.order == icv_byte_order::big) != (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__);
        auto bad = [&](size_t i) {
            uint32_t cp;
            memcpy(&cp, b + i, 4);
            if (swap)
                cp = __builtin_bswap32(cp);
            return cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
        };
        size_t i = 0;
        for (; i + 64 <= len; i += 64) {
            bool any = false;
            for (size_t k = 0; k < 64; k += 4)
                any |= bad(i + k);
            if (any)
                break;
        }
        for (; i + 4 <= len; i += 4)
            if (bad(i))
                return i;
        return len;
    }
    if (!has_rule(cs, icv_length_rule::utf8_lead))
        return len;
    size_t i = 0;
    while (i < len) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        size_t n = utf8_len(cs, b[i]);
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

size_t first_try(Codeset cs) { return unit_width(cs) > 0 ? unit_width(cs) : 1; }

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
    if (has_rule(cs, icv_length_rule::utf8_lead) && len >= 1 && utf8_len(cs, b[0]) <= len) {
        size_t n = utf8_len(cs, b[0]);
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
