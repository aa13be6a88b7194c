// Shared pieces of the behaviour tests: a descriptor that closes itself,
// builders for UCS-4BE input, and access to the state record.
#ifndef BEHAVIOUR_UTIL_H
#define BEHAVIOUR_UTIL_H

#include <errno.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "generic_iconv/generic_iconv.h"
#include "icv_test_support.h"

namespace behaviour {

using icvtest::call_result;

// UCS-4BE of code points, and of the characters of an ASCII string.
inline std::string U(std::initializer_list<uint32_t> cps) { return icvtest::ucs4be(cps); }
inline std::string T(const std::string &ascii) { return icvtest::ucs4be_ascii(ascii); }
// Output bytes written as hex pairs ("A4 40").
inline std::string B(const char *hexpairs) { return icvtest::bytes(hexpairs); }

// One descriptor of the module, opened with a flag word, closed at scope end.
class descriptor {
  public:
    explicit descriptor(int flags = 0, bool plain_open = false)
    {
        const icv_module *m = icv_test_module();
        cd_ = plain_open ? m->open(nullptr) : m->open_attr(flags, nullptr);
    }
    ~descriptor()
    {
        if (ok())
            icv_test_module()->close(cd_);
    }
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;

    bool ok() const { return cd_ != (void *)-1 && cd_ != nullptr; }
    void *cd() const { return cd_; }
    generic_iconv_state *st() const { return (generic_iconv_state *)cd_; }

    call_result convert(const std::string &in, size_t room) const
    {
        return icvtest::convert(cd_, in, room);
    }
    // room -1: null output pointer; -2: null output pointer address.
    call_result flush(long room) const { return icvtest::flush(cd_, room); }

    int ctl(int request, int value, int *out = nullptr) const
    {
        int v = value;
        int r = icv_test_module()->iconvctl(cd_, request, &v);
        if (out)
            *out = v;
        return r;
    }
    unsigned flags() const
    {
        int v = 0;
        icv_test_module()->iconvctl(cd_, GET_FLAGS, &v);
        return (unsigned)v;
    }

  private:
    void *cd_;
};

// Feeds text to d in pieces cut at the given byte offsets, as a reader of a
// stream does: the bytes a call leaves after EINVAL go in front of the next
// piece. Every call must succeed or stop at an incomplete character; ends
// with a flush and returns every byte written.
inline std::string convert_in_pieces(const descriptor &d, const std::string &text,
                                     const std::vector<size_t> &cuts)
{
    std::vector<size_t> ends = cuts;
    ends.push_back(text.size());
    std::string out, carry;
    size_t from = 0;
    for (size_t end : ends) {
        const std::string in = carry + text.substr(from, end - from);
        from = end;
        call_result r = d.convert(in, 256);
        out += r.out;
        if (r.ret == (size_t)-1) {
            EXPECT_EQ(r.err, EINVAL);
            EXPECT_LT(r.in_left, 4u);
        } else {
            EXPECT_EQ(r.in_left, 0u);
        }
        carry = in.substr(r.in_consumed);
    }
    EXPECT_EQ(carry, "");
    call_result f = d.flush(256);
    EXPECT_EQ(f.ret, 0u);
    return out + f.out;
}

// Every way to cut text into two or three pieces at byte offsets.
inline std::vector<std::vector<size_t>> all_cuts(size_t len)
{
    std::vector<std::vector<size_t>> cuts;
    for (size_t i = 1; i < len; i++) {
        cuts.push_back({i});
        for (size_t j = i + 1; j < len; j++)
            cuts.push_back({i, j});
    }
    return cuts;
}

inline std::string describe_cuts(const std::vector<size_t> &cuts)
{
    std::string s = "cut at byte";
    for (size_t c : cuts)
        s += " " + std::to_string(c);
    return s;
}

} // namespace behaviour

#endif
