// icvconv's boundary rule for Big5-HKSCS, which scans back from the end of
// a piece only, against the plain rule that pairs every lead byte from the
// start: the same boundary for every short string of telling bytes and for
// random ones.
#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "icvconv/icvconv_codeset.h"

namespace {

size_t paired_from_start(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        size_t n =
            static_cast<unsigned char>(s[i]) >= 0x81 && static_cast<unsigned char>(s[i]) <= 0xFE
                ? 2
                : 1;
        if (i + n > s.size())
            break;
        i += n;
    }
    return i;
}

TEST(IcvconvCodeset, Big5BoundaryFromTheEndIsTheBoundaryFromTheStart)
{
    for (const char *name : {"BIG5-HKSCS2004", "BIG5-HKSCS2008"}) {
        icvconv::Codeset cs = icvconv::codeset_of(name);
        ASSERT_TRUE(icvconv::is_big5hkscs(cs)) << name;
        const unsigned char telling[] = {0x00, 0x3F, 0x40, 0x7E, 0x7F, 0x80,
                                         0x81, 0xA0, 0xA1, 0xFE, 0xFF};
        const size_t k = sizeof telling;
        for (size_t len = 0; len <= 4; ++len) {
            size_t count = 1;
            for (size_t i = 0; i < len; ++i)
                count *= k;
            for (size_t c = 0; c < count; ++c) {
                std::string s;
                for (size_t i = 0, v = c; i < len; ++i, v /= k)
                    s += static_cast<char>(telling[v % k]);
                ASSERT_EQ(icvconv::complete_prefix(cs, s.data(), s.size()), paired_from_start(s))
                    << name << " case " << c << " of length " << len;
            }
        }
        uint64_t r = 88172645463325252ull;
        for (int t = 0; t < 20000; ++t) {
            std::string s;
            r ^= r << 13, r ^= r >> 7, r ^= r << 17;
            size_t len = static_cast<size_t>(r % 200);
            for (size_t i = 0; i < len; ++i) {
                r ^= r << 13, r ^= r >> 7, r ^= r << 17;
                // Mostly bytes that may lead, as in ideographic text.
                s += static_cast<char>((r & 7) == 0 ? r >> 8 : 0x81 + (r >> 8) % 0x7E);
            }
            ASSERT_EQ(icvconv::complete_prefix(cs, s.data(), s.size()), paired_from_start(s));
        }
    }
}

} // namespace
