// The identity mappings of the UCS encodings: their internal code is the
// code point itself. The dummy operations do not check the value (UCS-4
// passes any value it read); the Unicode encodings that write scalar values
// only (UTF-8, UTF-16) map with unicode_scalar_ucs4_to_inc.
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

// Whether a value is a Unicode scalar value: U+0000-U+10FFFF but the
// surrogates.
static constexpr bool is_unicode_scalar_value(unsigned c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// UCS-4 to internal code for an encoding of scalar values: the first code
// point of ucs4 (at least one; a caller with several converts the rest by
// further calls, as the engine does for a transliteration), unchanged.
// Returns the bytes of ucs4 used (4), or 0 when it is not a scalar value
// (no counterpart).
static inline int unicode_scalar_ucs4_to_inc(unsigned *incs, const unsigned *ucs4, size_t ucs4_len)
{
    assert(ucs4_len >= sizeof(unsigned));
    if (!is_unicode_scalar_value(ucs4[0]))
        return 0;
    incs[0] = ucs4[0];
    return (int)sizeof(unsigned);
}

#endif
