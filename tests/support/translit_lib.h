/* What a transliteration library exports, as the module calls it: the test
 * libraries of this folder include it, and the fuzz targets, which compile
 * translit_branches.c in, call it directly. */
#ifndef ICV_TEST_TRANSLIT_LIB_H
#define ICV_TEST_TRANSLIT_LIB_H

#include <stddef.h>

#define TRANSLIT_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Up to 11 code points for the one character in ucs4 (ucs4_len bytes), their
 * length in bytes in *out_len; 0 when there is no transliteration. */
TRANSLIT_EXPORT int transliterate(unsigned *out, size_t *out_len, const unsigned *ucs4,
                                  size_t ucs4_len);

#ifdef __cplusplus
}
#endif

#endif
