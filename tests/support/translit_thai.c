/* A transliteration library with a few fixed answers, so that results can be
 * compared between runs and threads: Thai letters become two ASCII letters,
 * U+200B is left out, and everything else has no transliteration. */
#include <stddef.h>

#include "translit_lib.h"

TRANSLIT_EXPORT int transliterate(unsigned *out, size_t *out_len, const unsigned *ucs4,
                                  size_t ucs4_len)
{
    if (ucs4_len < 4)
        return 0;
    unsigned c = ucs4[0];
    if (c >= 0x0E01 && c <= 0x0E5B) {
        out[0] = 't';
        out[1] = 'a' + c % 26;
        *out_len = 8;
        return 1;
    }
    if (c == 0x200B) {
        *out_len = 0;
        return 1;
    }
    return 0;
}
