// The identity mappings of the UCS encodings: their internal code is the
// code point itself. Neither operation checks the value.
#ifndef ENCODINGS_UCS_COMMON_H
#define ENCODINGS_UCS_COMMON_H

#include <assert.h>
#include <stddef.h>

#include "generic_iconv/generic_iconv.h"

// Internal code to UCS-4: the code point itself; -1 (no character) has none.
static inline int dummy_inc_to_ucs4(unsigned *ucs4, size_t *ucs4_len, unsigned inc)
{
    if (inc == NO_CHAR_INC)
        return -1;
    ucs4[0] = inc;
    *ucs4_len = sizeof(unsigned);
    return (int)sizeof(unsigned);
}

// UCS-4 to internal code: exactly one code point, unchanged.
static inline int dummy_ucs4_to_inc(unsigned *incs, const unsigned *ucs4, size_t ucs4_len)
{
    assert(ucs4_len == sizeof(unsigned));
    incs[0] = ucs4[0];
    return (int)sizeof(unsigned);
}

#endif
