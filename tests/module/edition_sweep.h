// What the tests of an edition against a peer converter share: one text
// through a conversion and a flush, how a result reads in a committed list
// of differences, the list itself, and the inputs every sweep feeds in
// (every single byte and two-byte code, every scalar value).
#ifndef TESTS_MODULE_EDITION_SWEEP_H
#define TESTS_MODULE_EDITION_SWEEP_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "icv_test_pairs.h"

namespace sweep {

// One text through a conversion function, then a flush: the output, or
// "illegal"/"incomplete" when the call stops; whether characters had no
// counterpart (a module's result counts them).
struct outcome {
    std::string out;
    const char *error = nullptr;
    bool unmapped = false;
};
template <typename Call> outcome run(Call call, const std::string &in)
{
    outcome o;
    char buf[64];
    const char *ip = in.data();
    size_t il = in.size();
    char *op = buf;
    size_t ol = sizeof buf;
    size_t r = call(&ip, &il, &op, &ol);
    if (r == (size_t)-1) {
        o.error = errno == EINVAL ? "incomplete" : "illegal";
        call(nullptr, nullptr, nullptr, nullptr); // reset
        return o;
    }
    o.unmapped = r > 0;
    r = call(nullptr, nullptr, &op, &ol);
    o.out.assign(buf, sizeof buf - ol);
    return o;
}

// A module of the build's module folder by its pair's name, one descriptor
// opened with the given flags.
struct ours {
    const icv_module &m;
    void *cd;
    explicit ours(const std::string &pair, int flags = 0)
        : m(icvtest::pair_named(pair).module()), cd(m.open_attr(flags, NULL))
    {
    }
    ~ours() { m.close(cd); }
    ours(const ours &) = delete;
    ours &operator=(const ours &) = delete;
    outcome operator()(const std::string &in)
    {
        return run([this](const char **ip, size_t *il, char **op,
                          size_t *ol) { return m.iconv(cd, ip, il, op, ol); },
                   in);
    }
};

inline std::string hex(const std::string &bytes)
{
    std::string s;
    char b[3];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X", c);
        s += b;
    }
    return s;
}
inline std::string u(uint32_t cp)
{
    char b[16];
    snprintf(b, sizeof b, "U+%04X", cp);
    return b;
}

// A code point in UCS-4BE.
inline std::string ucs4be(uint32_t cp)
{
    return {(char)(cp >> 24), (char)(cp >> 16), (char)(cp >> 8), (char)cp};
}
// The code points of UCS-4BE text.
inline std::vector<uint32_t> code_points(const std::string &be)
{
    std::vector<uint32_t> cps;
    for (size_t i = 0; i + 4 <= be.size(); i += 4) {
        const auto *b = (const unsigned char *)be.data() + i;
        cps.push_back((uint32_t)b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    }
    return cps;
}
// How a decoding result reads in a list: its code points, or the error.
inline std::string decoded(const outcome &o)
{
    if (o.error)
        return o.error;
    std::string s;
    for (uint32_t cp : code_points(o.out))
        s += (s.empty() ? "" : " ") + u(cp);
    return s;
}
// How an encoding result reads in a list: its bytes, "none" for a
// character without a counterpart, "nothing written".
inline std::string encoded(const outcome &o)
{
    if (o.error || o.unmapped)
        return "none";
    return o.out.empty() ? "nothing written" : hex(o.out);
}

// direction, input, ours, the peer's
using row = std::tuple<std::string, std::string, std::string, std::string>;

// The rows of a committed list (tab-separated: direction, input, ours, the
// peer's, reason; '#' lines are comments), a range of code points one row
// each. Each row's reason must pass reason_ok.
template <typename ReasonOk> std::set<row> listed_differences(const char *path, ReasonOk reason_ok)
{
    std::ifstream f(path);
    EXPECT_TRUE(f.good()) << path;
    std::set<row> rows;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> field;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, '\t');)
            field.push_back(x);
        EXPECT_EQ(field.size(), 5u) << line;
        if (field.size() != 5)
            continue;
        EXPECT_TRUE(reason_ok(field[4])) << "a row without its reason: " << line;
        const size_t dots = field[1].find("..");
        if (dots == std::string::npos) {
            rows.insert({field[0], field[1], field[2], field[3]});
            continue;
        }
        const uint32_t first = (uint32_t)std::stoul(field[1].substr(2, dots - 2), nullptr, 16);
        const uint32_t last = (uint32_t)std::stoul(field[1].substr(dots + 4), nullptr, 16);
        for (uint32_t cp = first; cp <= last; cp++)
            rows.insert({field[0], u(cp), field[2], field[3]});
    }
    return rows;
}

// Every row found is listed and every listed row is found.
inline void expect_only_listed(const std::set<row> &found, const std::set<row> &listed,
                               const char *peer)
{
    for (const row &r : found)
        EXPECT_TRUE(listed.count(r))
            << "not listed: " << std::get<0>(r) << " " << std::get<1>(r) << " ours "
            << std::get<2>(r) << ", " << peer << " " << std::get<3>(r);
    for (const row &r : listed)
        EXPECT_TRUE(found.count(r))
            << "listed, but no longer so: " << std::get<0>(r) << " " << std::get<1>(r);
}

inline bool well_formed_trail(unsigned t)
{
    return (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE);
}

// Every single byte and every well-formed two-byte code.
inline std::vector<std::string> every_code()
{
    std::vector<std::string> codes;
    for (unsigned b = 0; b < 0x100; b++)
        codes.push_back(std::string(1, (char)b));
    for (unsigned lead = 0x81; lead <= 0xFE; lead++)
        for (unsigned trail = 0x40; trail <= 0xFE; trail++)
            if (well_formed_trail(trail))
                codes.push_back({(char)lead, (char)trail});
    return codes;
}

inline bool scalar_value(uint32_t cp) { return cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF); }

} // namespace sweep

#endif
