// Hand-written UCS-4BE to BIG5-HKSCS2004 kernels with no engine around them:
// the same job as the module's fast path over the same table, at each
// instruction-set level and with two table layouts. They tell how close the
// module comes to what the machine can do ("limit" rows).
//
// A kernel converts UCS-4BE characters, ASCII to one byte and every code
// point of unicode_big5hk_tab to its two bytes, and stops before the first
// character without an entry (or that does not fit the output room). It
// never writes past out + room.
#ifndef BENCH_LIMIT_KERNELS_H
#define BENCH_LIMIT_KERNELS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "module.h"

namespace bench {

// The two layouts, built from the module's exported table.
//  - two-level: the module's own page table, code points in pages of 64;
//    page[c >> 6] is the page's index in code (0: a page without entries),
//    code holds Big5 codes (lead * 256 + trail), 0 for none; ASCII is not
//    in it.
//  - one-level: one 16-bit word per code point below `limit` (about 390 KB),
//    ready to store: the first output byte in its low byte, the second in
//    its high byte; ASCII is its own word; 0xFFFF for none. A word is two
//    bytes exactly when its low byte has bit 7 set (a lead byte).
// Each array has a zero (or 0xFFFF) entry past its end, for code points
// clamped to `limit` and for 32-bit gathers of 16-bit entries.
struct LimitTables {
    unsigned limit = 0; // every code point with an entry is below
    std::vector<uint16_t> page, code, word;
};
constexpr uint16_t kNoWord = 0xFFFF;

void build_limit_tables(LimitTables &t, const TabEntry *tab, size_t len);

struct KernelResult {
    size_t chars = 0; // characters converted
    size_t bytes = 0; // bytes written
};
using Kernel = KernelResult (*)(const LimitTables &t, const unsigned char *in, size_t chars,
                                unsigned char *out, size_t room);

struct LimitKernel {
    const char *name;  // row name
    const char *label; // row label
    Kernel fn;
    const char *needs; // what the CPU must offer, shown when it lacks it; nullptr: nothing
    bool (*supported)();
};

// Every kernel, scalar first; those the CPU lacks report it through supported.
const std::vector<LimitKernel> &limit_kernels();

} // namespace bench

#endif
