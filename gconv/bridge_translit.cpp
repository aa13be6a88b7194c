// The C library's //TRANSLIT texts, for the characters our transliteration
// library has nothing for (see tools/gen_bridge_translit.py).
#include "bridge_translit.h"

#include <string.h>

namespace icv_gconv {
namespace {

struct translit_text {
    unsigned cp;
    char text[16]; // the C library's BIG5-HKSCS bytes, NUL-terminated
};

constexpr translit_text TABLE[] = {
#include "bridge_translit_table.inc"
};
constexpr size_t TABLE_LEN = sizeof TABLE / sizeof TABLE[0];

// Evaluated by the static_assert below, so a bad table stops the build. The >= rejects duplicates
// as well as disorder, because translit_text_of needs strictly ascending code points.
constexpr bool sorted_and_sound()
{
    for (size_t i = 0; i < TABLE_LEN; ++i) {
        if (i > 0 && TABLE[i - 1].cp >= TABLE[i].cp)
            return false;
        size_t n = 0;
        while (n < sizeof TABLE[i].text && TABLE[i].text[n] != '\0')
            ++n;
        // An n of 16 means no NUL was found, and strlen in translit_text_of would then read past
        // the array.
        if (n == 0 || n >= sizeof TABLE[i].text || n > BRIDGE_TRANSLIT_MAX)
            return false;
    }
    return true;
}
static_assert(sorted_and_sound(),
              "sorted by code point, each text between 1 and BRIDGE_TRANSLIT_MAX bytes");

} // namespace

// Binary search over the half-open range [lo, hi). The text returned is static storage, *len
// excludes the NUL, and on a miss *len stays unwritten.
const char *translit_text_of(unsigned cp, size_t *len)
{
    size_t lo = 0, hi = TABLE_LEN;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (TABLE[mid].cp < cp) {
            lo = mid + 1;
        } else if (TABLE[mid].cp > cp) {
            hi = mid;
        } else {
            *len = strlen(TABLE[mid].text);
            return TABLE[mid].text;
        }
    }
    return NULL;
}

} // namespace icv_gconv
