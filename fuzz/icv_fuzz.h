// Shared pieces of the module fuzz targets: a reader of fuzz bytes, what a
// harness needs to know of a codeset pair (FuzzPair), and the test
// transliterator. The expectations come from the reference converter of
// tests/support; the harnesses (stream_harness.h, iconvstr_harness.h) are
// written against FuzzPair, so that a module of another codeset pair reuses
// them with a FuzzPair of its own (ucs4be_big5hk.h is the one of
// UCS-4BE%BIG5-HKSCS2004).
#ifndef FUZZ_ICV_FUZZ_H
#define FUZZ_ICV_FUZZ_H

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "generic_iconv/generic_iconv.h"
#include "reference_converter.h"
// "transliterate" of tests/support/translit_branches.c, compiled into the
// target: a fixed answer per code point through every branch of the
// module's use of the library, so that every way of splitting a text sees
// the same answers.
#include "translit_lib.h"

namespace icvfuzz {

// Consumes fuzz bytes front to back; past the end everything reads as 0.
struct Bytes {
    const uint8_t *p;
    size_t n;
    uint8_t u8()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | u8();
        return v;
    }
};

inline uint32_t be32(const uint8_t *b)
{
    return (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
}
inline void put_be32(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back((uint8_t)(v >> 24));
    out.push_back((uint8_t)(v >> 16));
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

constexpr unsigned ILLEGAL_BITS = ILLEGAL_DISCARD | REPLACE_INVALID | ILLEGAL_REPLACE_HEX;
constexpr unsigned RESTORE_BITS = ILLEGAL_RESTORE_HEX | NON_ID_RESTORE_HEX;

// What the harnesses need of the codeset pair of the module compiled into
// the target.
struct FuzzPair {
    // The reference converter's view of the pair: it also tells the
    // harness where characters begin and which ones are refused.
    const icvref::Codesets &reference;
    // Source text from fuzz bytes; "shaped" text favours the characters
    // the module treats differently over raw random bytes.
    std::vector<uint8_t> (*make_text)(const uint8_t *p, size_t n, bool shaped);
    // Whether output consists of whole target characters (checked when no
    // restore bit can put raw bytes in between).
    bool (*whole_output)(const uint8_t *b, size_t n);
    // The most one source character can write (four hex escapes of 6
    // bytes for a 4-byte character), and the most held escape characters
    // (five) write at a flush.
    size_t max_char_out;
    size_t max_held_out;
};

} // namespace icvfuzz

#endif
