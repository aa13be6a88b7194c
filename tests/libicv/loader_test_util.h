// What both units of the loader test use: UCS-4BE text of code points, and
// one conversion call over a whole text followed by the closing flush.
#ifndef TESTS_LIBICV_LOADER_TEST_UTIL_H
#define TESTS_LIBICV_LOADER_TEST_UTIL_H

#include <errno.h>

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "libicv/icv.h"

namespace loadertest {

inline std::string ucs4(std::initializer_list<unsigned> cps)
{
    std::string s;
    for (unsigned c : cps)
        for (int sh = 24; sh >= 0; sh -= 8)
            s += static_cast<char>((c >> sh) & 0xFF);
    return s;
}

struct Converted {
    std::string out;
    size_t ret;
    int err;
};

// One conversion call over all of in, then the closing flush.
inline Converted convert(icv_t cd, const std::string &in)
{
    std::string buf(1024, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = buf.data();
    size_t ol = buf.size();
    errno = 0;
    size_t r = icv_iconv(cd, &ip, &il, &op, &ol);
    int e = errno;
    EXPECT_NE(icv_iconv(cd, nullptr, nullptr, &op, &ol), static_cast<size_t>(-1));
    return {buf.substr(0, buf.size() - ol), r, e};
}

} // namespace loadertest

#endif
