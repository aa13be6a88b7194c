// Every single byte and every two-byte sequence through a decoding module,
// printed one input per line for decode_sweep.py to compare with Python's
// big5hkscs codec:
//
//   <input hex> <token>...
//
// where a token is U+XXXX for a code point written, E<n> for illegal input
// of n bytes (where the stream call stops, the length the module's reader
// gives) and V<n> for an incomplete character of the n bytes left. The
// input is converted from each stop onwards by further calls. The same
// input is also converted in one call with REPLACE_INVALID and by
// _icv_iconvstr with IGNORE_NULL and REPLACE_INVALID; a result that does not match the
// tokens ends the program with status 1. argv: module path, "ucs4" or "utf8".
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encodings/big5hkscs/BIG5-HKSCS2004_read.h"
#include "generic_iconv/generic_iconv.h"
#include "icv_test_support.h"

namespace {

using module = icv_module;

bool utf8_out;
const encoding_desc *reader; // the module's big5hk_read_desc

// Code points of the output bytes.
std::vector<unsigned> code_points(const std::string &out)
{
    std::vector<unsigned> cps;
    const unsigned char *p = (const unsigned char *)out.data();
    size_t n = out.size();
    for (size_t i = 0; i < n;) {
        unsigned c;
        if (!utf8_out) {
            c = (unsigned)p[i] << 24 | (unsigned)p[i + 1] << 16 | (unsigned)p[i + 2] << 8
                | p[i + 3];
            i += 4;
        } else if (p[i] < 0x80) {
            c = p[i++];
        } else {
            const int len = p[i] >= 0xF0 ? 4 : p[i] >= 0xE0 ? 3 : 2;
            c = p[i] & (0x7F >> len);
            for (int k = 1; k < len; k++)
                c = c << 6 | (p[i + k] & 0x3F);
            i += (size_t)len;
        }
        cps.push_back(c);
    }
    return cps;
}

struct result {
    std::string out;
    size_t r;
    int err;
    size_t left;
};

result run(const module &m, void *cd, const std::string &in)
{
    char buf[64];
    const char *ip = in.data();
    size_t il = in.size();
    char *op = buf;
    size_t ol = sizeof buf;
    errno = 0;
    size_t r = m.iconv(cd, &ip, &il, &op, &ol);
    result res{std::string(buf, (size_t)(op - buf)), r, errno, il};
    m.iconv(cd, NULL, NULL, NULL, NULL);
    return res;
}

// Length of the illegal sequence at the start of in, as the reader gives it.
size_t illegal_length(const std::string &in)
{
    generic_iconv_state st{};
    unsigned inc = NO_CHAR_INC;
    size_t n = reader->read_char(&st, (const unsigned char *)in.data(), in.size(), &inc);
    if (st._errno != EILSEQ)
        return 0;
    return n;
}

bool sweep_one(const module &m, void *cd, void *cd_lenient, const std::string &in)
{
    std::string line, text, replaced;
    char hex[32];
    for (unsigned char b : in) {
        snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    size_t pos = 0;
    bool ok = true;
    while (pos < in.size()) {
        result r = run(m, cd, in.substr(pos));
        text += r.out;
        replaced += r.out;
        for (unsigned c : code_points(r.out)) {
            snprintf(hex, sizeof hex, " U+%04X", c);
            line += hex;
        }
        if (r.r != (size_t)-1) {
            ok = ok && r.r == 0 && r.left == 0;
            break;
        }
        const size_t at = in.size() - r.left;
        if (r.err == EINVAL) {
            snprintf(hex, sizeof hex, " V%zu", r.left);
            line += hex;
            replaced += utf8_out ? std::string("?") : std::string("\0\0\0?", 4);
            break;
        }
        const size_t n = r.err == EILSEQ ? illegal_length(in.substr(at)) : 0;
        if (n == 0) {
            fprintf(stderr, "%s: unexpected stop (errno %d)\n", line.c_str(), r.err);
            return false;
        }
        snprintf(hex, sizeof hex, " E%zu", n);
        line += hex;
        replaced += utf8_out ? std::string("?") : std::string("\0\0\0?", 4);
        pos = at + n;
    }
    // One call with the illegal input replaced gives the text with "?" for
    // each illegal sequence; an incomplete tail stays unconverted.
    result lenient = run(m, cd_lenient, in);
    std::string want_lenient = replaced;
    if (line.find(" V") != std::string::npos)
        want_lenient.resize(want_lenient.size() - (utf8_out ? 1 : 4));
    ok = ok && lenient.out == want_lenient;
    // One-shot: the incomplete tail is replaced too, NUL is dropped.
    char buf[64];
    size_t il = in.size(), ol = sizeof buf;
    size_t r = m.iconvstr(in.data(), &il, buf, &ol, (int)(IGNORE_NULL | REPLACE_INVALID));
    std::vector<unsigned> want_str = code_points(replaced);
    want_str.erase(std::remove(want_str.begin(), want_str.end(), 0u), want_str.end());
    ok = ok && r != (size_t)-1 && il == 0
         && code_points(std::string(buf, sizeof buf - ol)) == want_str;
    printf("%s\n", line.c_str());
    if (!ok)
        fprintf(stderr, "%s: the lenient or one-shot call differs\n", line.c_str());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: decode_dump MODULE ucs4|utf8\n");
        return 2;
    }
    utf8_out = strcmp(argv[2], "utf8") == 0;
    const module &m = *icv_test_load_module(argv[1]);
    reader = (const encoding_desc *)dlsym(m.handle, "big5hk_read_desc");
    if (!reader) {
        fprintf(stderr, "%s lacks big5hk_read_desc\n", argv[1]);
        return 2;
    }
    void *cd = m.open(NULL);
    void *cd_lenient = m.open(NULL);
    int flags = (int)REPLACE_INVALID;
    m.iconvctl(cd_lenient, SET_FLAGS, &flags);
    bool ok = true;
    for (unsigned b = 0; b < 0x100; b++)
        ok = sweep_one(m, cd, cd_lenient, std::string(1, (char)b)) && ok;
    for (unsigned b = 0; b < 0x10000; b++)
        ok = sweep_one(m, cd, cd_lenient, std::string{(char)(b >> 8), (char)b}) && ok;
    m.close(cd);
    m.close(cd_lenient);
    return ok ? 0 : 1;
}
