/* A transliteration library that turns every character into "x".
 * Loading and unloading it changes errno, so tests see whether the module
 * keeps errno across dlopen and dlclose. */
#include <errno.h>
#include <stddef.h>

#include "translit_lib.h"

__attribute__((constructor)) static void loaded(void) { errno = EIO; }

__attribute__((destructor)) static void unloaded(void) { errno = EXDEV; }

TRANSLIT_EXPORT int transliterate(unsigned *out, size_t *out_len, const unsigned *ucs4,
                                  size_t ucs4_len)
{
    (void)ucs4;
    (void)ucs4_len;
    out[0] = 'x';
    *out_len = sizeof(unsigned);
    return 1;
}
