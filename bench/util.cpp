/*
 * Converts code points between vectors of 32-bit values and big-endian UCS-4 or UTF-8 bytes, reads
 * whole files and formats sizes. The functions share no state, and each conversion returns a new
 * buffer. A file that cannot be opened ends the process through die, so callers of read_file get
 * no error to check.
 */
#include "util.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

namespace bench {

void die(const std::string &msg)
{
    fprintf(stderr, "icv_bench: %s\n", msg.c_str());
    exit(2);
}

Bytes to_ucs4be(const U32s &cps)
{
    Bytes b(cps.size() * 4);
    for (size_t i = 0; i < cps.size(); ++i) {
        uint32_t c = cps[i];
        b[4 * i] = char(c >> 24);
        b[4 * i + 1] = char(c >> 16);
        b[4 * i + 2] = char(c >> 8);
        b[4 * i + 3] = char(c);
    }
    return b;
}

U32s from_ucs4be(const Bytes &b)
{
    // The division rounds down, so one to three bytes left at the end are ignored.
    U32s v(b.size() / 4);
    for (size_t i = 0; i < v.size(); ++i) {
        // Where plain char is signed, a byte such as 0xE9 would sign-extend and set the higher
        // bits of the result.
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&b[4 * i]);
        v[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    return v;
}

Bytes to_utf8(const U32s &cps)
{
    Bytes o;
    o.reserve(cps.size() * 3);
    for (uint32_t c : cps) {
        if (c < 0x80) {
            o.push_back(char(c));
        } else if (c < 0x800) {
            o.push_back(char(0xC0 | c >> 6));
            o.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // For example, 0x4E2D becomes E4 B8 AD.
            o.push_back(char(0xE0 | c >> 12));
            o.push_back(char(0x80 | (c >> 6 & 0x3F)));
            o.push_back(char(0x80 | (c & 0x3F)));
        } else {
            o.push_back(char(0xF0 | c >> 18));
            o.push_back(char(0x80 | (c >> 12 & 0x3F)));
            o.push_back(char(0x80 | (c >> 6 & 0x3F)));
            o.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return o;
}

Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        die("cannot read " + path + " (run bench/run.sh, which prepares it)");
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string human(size_t n)
{
    char buf[64];
    // Binary units need an exact multiple: 1572864 gives "1536 KiB", while 3520000 falls through
    // to "3.52 MB".
    if (n >= (1u << 20) && n % (1u << 20) == 0)
        snprintf(buf, sizeof buf, "%zu MiB", n >> 20);
    else if (n >= 1024 && n % 1024 == 0)
        snprintf(buf, sizeof buf, "%zu KiB", n >> 10);
    else
        snprintf(buf, sizeof buf, "%.2f MB", double(n) / 1e6);
    return buf;
}

} // namespace bench
