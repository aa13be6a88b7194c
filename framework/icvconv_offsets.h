// Byte offsets in icvconv's messages: where in the input file a character
// of the decoded UCS-4BE text came from.
#ifndef FRAMEWORK_ICVCONV_OFFSETS_H
#define FRAMEWORK_ICVCONV_OFFSETS_H

#include <stddef.h>

#include "framework/icvconv_decode.h"

namespace icvconv {

// Bytes of the decoded input that produced the UCS-4 character cp.
unsigned char_input_len(Decode dec, unsigned cp);

// The file offset of the character at ucs[pos] (pos a multiple of 4), where
// ucs[0] was decoded from the input at file offset base.
unsigned long long input_offset(Decode dec, unsigned long long base, const char *ucs, size_t pos);

} // namespace icvconv

#endif
