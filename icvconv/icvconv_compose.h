// icvconv --transliterate into BIG5-HKSCS2004: a letter followed by a
// combining mark is composed (as Unicode's canonical composition has it)
// where the edition has the composed letter, before the module looks the
// text up, so that text in either normal form gives the same bytes (e +
// U+0301 is é, 886D). The text is UTF-8, as decoded for the module.
#ifndef FRAMEWORK_ICVCONV_COMPOSE_H
#define FRAMEWORK_ICVCONV_COMPOSE_H

#include <stddef.h>

#include <vector>

namespace icvconv {

struct Composer {
    // The last character of the text so far, kept back while a mark of the
    // next piece may still compose with it.
    std::vector<char> held;
};

// Composes the held character and p[0..n) into out (replacing its
// content). Unless at_end, a last character that may still take a mark is
// held for the next call.
void compose(Composer &c, const char *p, size_t n, bool at_end, std::vector<char> &out);

} // namespace icvconv

#endif
