// The limit rows of the other directions: the obvious hand-written scalar
// kernel of each, doing the module's job with no engine around it, over a
// one-level table built from the module's exported table. Each stops in
// front of the first character it cannot convert or that does not fit.
#ifndef BENCH_LIMIT_DIRECTION_H
#define BENCH_LIMIT_DIRECTION_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace bench {

struct DirectionTables {
    std::vector<uint32_t> pairs; // code point of lead * 256 + trail, 0 for none (64 Ki entries)
    std::vector<uint16_t> codes; // Big5 code of each code point below U+30000, 0 for none
};

struct DirectionResult {
    size_t in, out; // bytes consumed and written
};

// Big5-HKSCS to UCS-4BE or UTF-8: ASCII as itself, a pair through pairs.
DirectionResult limit_decode_ucs4be(const DirectionTables &t, const unsigned char *in, size_t n,
                                    unsigned char *out, size_t room);
DirectionResult limit_decode_utf8(const DirectionTables &t, const unsigned char *in, size_t n,
                                  unsigned char *out, size_t room);
// UTF-8 (well-formed sequences only) to Big5-HKSCS through codes.
DirectionResult limit_encode_utf8(const DirectionTables &t, const unsigned char *in, size_t n,
                                  unsigned char *out, size_t room);

} // namespace bench

#endif
