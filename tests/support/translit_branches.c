/* A transliteration library that walks every branch of the module's use of
 * "transliterate": a fixed, arbitrary answer per code point (no answer, an
 * empty answer, one character, several, the full eleven, a character the
 * target lacks, an ASCII character or NUL). The answer depends on the code
 * point alone, so every way of cutting a text sees the same answers. The
 * differential test loads it in place of the fixed path; the fuzz targets
 * compile it in and hand its function to the module and to the reference
 * converter. */
#include <stddef.h>

#include "translit_lib.h"

/* Characters of the mapping table: BMP ideographs, one of plane 2 and the
 * last entry (a compatibility ideograph). */
static const unsigned mapped[] = {0x4E00, 0x4E01, 0x4E03, 0x4E09, 0x20021, 0x2F9D4};
#define N_MAPPED (sizeof mapped / sizeof mapped[0])

TRANSLIT_EXPORT int transliterate(unsigned *out, size_t *out_len, const unsigned *ucs4,
                                  size_t ucs4_len)
{
    if (ucs4_len != 4)
        return 0;
    unsigned c = ucs4[0];
    size_t n = 0;
    switch (c % 7) {
    case 0: /* no transliteration */
        return 0;
    case 1: /* leave the character out */
        break;
    case 2: /* one character of the table */
        out[n++] = mapped[c % N_MAPPED];
        break;
    case 3: /* a letter and a character of the table */
        out[n++] = 'A' + c % 26;
        out[n++] = mapped[(c / 7) % N_MAPPED];
        break;
    case 4: /* the most the buffer holds: characters of the table and letters */
        for (; n < 11; ++n)
            out[n] = (n % 2) ? 'a' + (unsigned)n : mapped[(c + n) % N_MAPPED];
        break;
    case 5: /* a letter and a character without a BIG5-HKSCS counterpart */
        out[n++] = 'B';
        out[n++] = 0x0E01;
        break;
    default: /* one ASCII character, NUL included */
        out[n++] = c % 0x80;
        break;
    }
    *out_len = n * 4;
    return 1;
}
