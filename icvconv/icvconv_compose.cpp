// Composition before transliteration; see icvconv_compose.h.
#include "icvconv/icvconv_compose.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace icvconv {

namespace {

// Joins letters and the combining marks after them in UTF-8 text that arrives in pieces, by binary
// search in a sorted table of pairs. Each call puts the character held from the previous call
// before the new piece, decodes one character at a time and folds in the marks that follow for as
// long as the table has the pair. A last character that could still take a mark goes back into the
// Composer instead of the output, so the text's last call must pass at_end or that character stays
// unwritten.
struct Composition {
    unsigned base, mark, composed;
};

constexpr Composition COMPOSITIONS[] = {
#include "icvconv/icvconv_compose_table.inc"
};

// Both lookups below use std::lower_bound, which needs this order: by base, then by mark. A row
// out of place in the included table stops the build.
static_assert(std::is_sorted(std::begin(COMPOSITIONS), std::end(COMPOSITIONS),
                             [](const Composition &a, const Composition &b) {
                                 return a.base != b.base ? a.base < b.base : a.mark < b.mark;
                             }));

// The composition of base and mark, or 0.
unsigned composed_of(unsigned base, unsigned mark)
{
    const Composition *c = std::lower_bound(
        std::begin(COMPOSITIONS), std::end(COMPOSITIONS), Composition{base, mark, 0},
        [](const Composition &a, const Composition &b) {
            return a.base != b.base ? a.base < b.base : a.mark < b.mark;
        });
    // lower_bound gives the first row not below the pair, which may be the end or another pair,
    // hence the three tests.
    return c != std::end(COMPOSITIONS) && c->base == base && c->mark == mark ? c->composed : 0;
}

// Whether some mark composes with base.
bool may_compose(unsigned base)
{
    // Comparing the base alone lands on the first row of that base, whatever its mark.
    const Composition *c = std::lower_bound(
        std::begin(COMPOSITIONS), std::end(COMPOSITIONS), Composition{base, 0, 0},
        [](const Composition &a, const Composition &b) { return a.base < b.base; });
    return c != std::end(COMPOSITIONS) && c->base == base;
}

// The UTF-8 character at p[0..n) (well formed: the C library wrote it):
// its code point and length.
unsigned read_utf8(const unsigned char *p, size_t n, size_t *len)
{
    unsigned b = p[0];
    size_t l = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // A cut sequence takes all the bytes left, so the caller's position still advances and stays
    // within the text.
    if (l > n) {
        *len = n;
        return 0xFFFD;
    }
    // The mask drops the length bits of the lead byte: for C3 A9, C3 & 1F is 3, and (3 << 6) | 29
    // gives U+00E9.
    unsigned cp = l == 1 ? b : b & (0x7F >> l);
    for (size_t i = 1; i < l; ++i)
        cp = (cp << 6) | (p[i] & 0x3F);
    *len = l;
    return cp;
}

void put_utf8(unsigned cp, std::vector<char> &out)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
        return;
    }
    size_t l = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    const unsigned lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // The lead byte carries the bits above the continuation bytes: U+00E9 has l = 2, so C0 | 3 is
    // C3, and the loop adds A9.
    out.push_back(static_cast<char>(lead[l] | (cp >> (6 * (l - 1)))));
    for (size_t i = l - 1; i-- > 0;)
        out.push_back(static_cast<char>(0x80 | ((cp >> (6 * i)) & 0x3F)));
}

} // namespace

void compose(Composer &c, const char *p, size_t n, bool at_end, std::vector<char> &out)
{
    std::vector<char> text = std::move(c.held);
    // A moved-from vector has no specified content, so it is emptied explicitly.
    c.held.clear();
    text.insert(text.end(), p, p + n);
    out.clear();
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        size_t len;
        unsigned cp = read_utf8(t + i, text.size() - i, &len);
        size_t start = i;
        i += len;
        // Marks that compose with it, one after another (e, U+0302, U+0301
        // is ế).
        while (i < text.size()) {
            size_t mlen;
            unsigned mark = read_utf8(t + i, text.size() - i, &mlen);
            unsigned composed = composed_of(cp, mark);
            // The first character that does not compose ends the run and starts the next round as
            // a character of its own; marks after it are not tried with this letter.
            if (composed == 0)
                break;
            cp = composed;
            i += mlen;
        }
        // What is held may itself be a composition: a piece ending in e, U+0302 holds ê, and
        // U+0301 at the start of the next makes ế.
        if (i == text.size() && !at_end && may_compose(cp)) {
            // A mark of the next piece may still compose with it.
            std::vector<char> held;
            put_utf8(cp, held);
            c.held = std::move(held);
            return;
        }
        // Every mark taken adds at least one byte, so an equal length means none was, and the
        // original bytes are copied unchanged.
        if (i - start == len)
            out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(start),
                       text.begin() + static_cast<std::ptrdiff_t>(i));
        else
            put_utf8(cp, out);
    }
}

} // namespace icvconv
