// Helpers of the UTF-8%BIG5-HKSCS2004 tests: the module (and the designed
// one) through the shared loader, UTF-8 text building, and calls that feed a
// descriptor in one piece or in many.
#ifndef TESTS_UTF8_MODULE_UTIL_H
#define TESTS_UTF8_MODULE_UTIL_H

#include <errno.h>

#include <cstdint>
#include <string>
#include <vector>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_pairs.h"

namespace u8test {

using module = icv_module;
using icvtest::bytes;
using icvtest::call_result;
using icvtest::convert;
using icvtest::flush;
using icvtest::hex;
using icvtest::ucs4be;

// The module under test (the shipped one or its test build) and the
// designed one, by file.
inline const module &utf8_module() { return *icv_test_load_module(ICV_UTF8_MODULE_FILE); }
inline const module &designed_module() { return *icv_test_load_module(ICV_DESIGNED_MODULE_FILE); }

inline std::string utf8(const std::vector<uint32_t> &cps)
{
    return icvtest::source_text(icvtest::pair_named("UTF-8%BIG5-HKSCS2004"), cps);
}

inline std::string utf8(uint32_t c) { return utf8(std::vector<uint32_t>{c}); }

// What a whole text gives: the output, where and why it stopped (errno 0
// when all was converted and flushed), and the non-identical count.
struct whole_result {
    std::string out;
    size_t stop;
    int err;
    size_t non_identical;
    bool operator==(const whole_result &o) const
    {
        return out == o.out && stop == o.stop && err == o.err && non_identical == o.non_identical;
    }
};

// Opens a descriptor; without_run takes the run converter away, so that
// the engine's loop converts every character itself.
inline void *open_cd(const module &m, unsigned flags, bool without_run)
{
    void *cd = m.open_attr((int)flags, NULL);
    if (without_run && cd != (void *)-1)
        ((generic_iconv_state *)cd)->run_converter = NULL;
    return cd;
}

// One call with room for everything, then a flush.
inline whole_result convert_whole(const module &m, unsigned flags, const std::string &text,
                                  bool without_run = false)
{
    void *cd = open_cd(m, flags, without_run);
    const call_result r = convert(m, cd, text, text.size() * 8 + 64);
    whole_result w{r.out, r.in_consumed, r.ret == (size_t)-1 ? r.err : 0,
                   r.ret == (size_t)-1 ? 0 : r.ret};
    if (w.err == 0)
        w.out += flush(m, cd, 64).out;
    m.close(cd);
    return w;
}

// The same text cut into pieces: cuts[i] is where the i-th call's input
// ends (a piece that ends inside a character grows by the next piece), and
// rooms[i % n] the output room of the i-th call. An E2BIG call is repeated
// with the next room; an EILSEQ or a final EINVAL ends it all, as in one
// call; the flush goes last. The count sums what the calls returned.
inline whole_result convert_split(const module &m, unsigned flags, const std::string &text,
                                  const std::vector<size_t> &cuts, const std::vector<size_t> &rooms,
                                  bool without_run = false)
{
    void *cd = open_cd(m, flags, without_run);
    whole_result w{"", 0, 0, 0};
    size_t pos = 0, k = 0, call = 0, extra = 0;
    while (pos < text.size()) {
        while (k < cuts.size() && cuts[k] <= pos)
            k++;
        const size_t end = k < cuts.size() ? cuts[k] : text.size();
        const call_result r =
            convert(m, cd, text.substr(pos, end - pos), rooms[call++ % rooms.size()] + extra);
        w.out += r.out;
        pos += r.in_consumed;
        if (r.ret != (size_t)-1) {
            w.non_identical += r.ret;
            continue;
        }
        if (r.err == E2BIG) {
            // A character's output (a hex escape is up to 24 bytes) may
            // not fit any of the rooms: more room until it does.
            extra = r.out.empty() && r.in_consumed == 0 ? extra + 1 : 0;
            continue;
        }
        if (r.err == EINVAL && end < text.size()) {
            k++; // the piece ends inside a character: take the next piece too
            continue;
        }
        w.err = r.err;
        break;
    }
    w.stop = pos;
    if (w.err == 0)
        for (size_t room = 1;; room++) {
            const call_result f = flush(m, cd, room);
            if (f.ret == 0) {
                w.out += f.out;
                break;
            }
        }
    m.close(cd);
    return w;
}

} // namespace u8test

#endif
