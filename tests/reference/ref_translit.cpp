// A transliteration library for the differential test: a fixed, arbitrary
// answer per code point that walks every branch of the module's use of
// "transliterate" (no answer, an empty answer, several characters, the full
// eleven, a character the target lacks).
#include <stddef.h>

extern "C" __attribute__((visibility("default"))) int
transliterate(unsigned *out, size_t *out_len, const unsigned *ucs4, size_t ucs4_len)
{
    if (ucs4_len != 4)
        return 0;
    unsigned c = ucs4[0];
    size_t n = 0;
    switch (c % 6) {
    case 0: // no transliteration
        return 0;
    case 1: // leave the character out
        break;
    case 2: // an ideograph and a letter
        out[n++] = 0x4E00;
        out[n++] = 'A' + c % 26;
        break;
    case 3: // the most the buffer holds
        static const unsigned full[11] = {0x4E00, 'a', 0x4E01, 'b', 0x4E03, 'c',
                                          0x4E09, 'd', 'e',    'f', 0x4E00};
        for (; n < 11; ++n)
            out[n] = full[n];
        break;
    case 4: // a letter and a character without a BIG5-HKSCS counterpart
        out[n++] = 'B';
        out[n++] = 0x0E01;
        break;
    default: // one ASCII character, NUL included
        out[n++] = c % 0x80;
        break;
    }
    *out_len = n * 4;
    return 1;
}
