// Offsets of decoded characters in icvconv's input; see icvconv_offsets.h.
#include "framework/icvconv_offsets.h"

namespace icvconv {

// Works back from decoded characters to input bytes by adding up their encoded lengths; anything
// but utf8 is counted as UTF-16, with surrogate pairs from 0x10000.
unsigned char_input_len(Decode dec, unsigned cp)
{
    if (dec == Decode::utf8)
        return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    return cp < 0x10000 ? 2 : 4;
}

unsigned long long input_offset(Decode dec, unsigned long long base, const char *ucs, size_t pos)
{
    unsigned long long off = base;
    const unsigned char *u = reinterpret_cast<const unsigned char *>(ucs);
    // UTF-8 with base 10, U+0041, U+20AC and pos 8 gives 10 + 1 + 3 = 14.
    for (size_t i = 0; i + 4 <= pos; i += 4) {
        unsigned cp = (unsigned(u[i]) << 24) | (unsigned(u[i + 1]) << 16)
                      | (unsigned(u[i + 2]) << 8) | unsigned(u[i + 3]);
        off += char_input_len(dec, cp);
    }
    return off;
}

} // namespace icvconv
