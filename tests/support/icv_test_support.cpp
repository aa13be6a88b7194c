#include "icv_test_support.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <memory>

extern "C" const char *icv_test_module_file(void) { return ICV_TEST_MODULE_FILE; }

extern "C" const struct icv_module *icv_test_module(void)
{
    return icv_test_load_module(ICV_TEST_MODULE_FILE);
}

extern "C" void *icv_test_module_symbol(const char *name)
{
    return dlsym(icv_test_module()->handle, name);
}

namespace icvtest {

std::string ucs4be(const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps) {
        s.push_back((char)(c >> 24));
        s.push_back((char)(c >> 16));
        s.push_back((char)(c >> 8));
        s.push_back((char)c);
    }
    return s;
}

std::string ucs4be(std::initializer_list<uint32_t> cps)
{
    return ucs4be(std::vector<uint32_t>(cps));
}

std::string ucs4be_ascii(const std::string &ascii)
{
    std::vector<uint32_t> cps;
    for (unsigned char c : ascii)
        cps.push_back(c);
    return ucs4be(cps);
}

std::string bytes(const char *hexstr)
{
    std::string s;
    while (*hexstr) {
        if (*hexstr == ' ') {
            hexstr++;
            continue;
        }
        char pair[3] = {hexstr[0], hexstr[1], 0};
        s.push_back((char)strtoul(pair, NULL, 16));
        hexstr += 2;
    }
    return s;
}

std::string hex(const std::string &s)
{
    std::string h;
    char buf[4];
    for (unsigned char c : s) {
        snprintf(buf, sizeof buf, h.empty() ? "%02X" : " %02X", c);
        h += buf;
    }
    return h;
}

call_result convert(void *cd, const std::string &in, size_t room)
{
    return convert(*icv_test_module(), cd, in, room);
}

call_result flush(void *cd, long room) { return flush(*icv_test_module(), cd, room); }

call_result convert(const icv_module &m, void *cd, const std::string &in, size_t room)
{
    // Exact-size copies of input and output.
    std::unique_ptr<char[]> inbuf(new char[in.size() + 1]);
    memcpy(inbuf.get(), in.data(), in.size());
    std::unique_ptr<char[]> outbuf(new char[room + 1]);
    const char *ip = inbuf.get();
    char *op = outbuf.get();
    size_t il = in.size(), ol = room;
    errno = 12345;
    size_t r = m.iconv(cd, &ip, &il, &op, &ol);
    call_result res;
    res.err = errno;
    res.ret = r;
    res.in_left = il;
    res.out_left = ol;
    res.in_consumed = (size_t)(ip - inbuf.get());
    res.out.assign(outbuf.get(), (size_t)(op - outbuf.get()));
    return res;
}

call_result flush(const icv_module &m, void *cd, long room)
{
    std::unique_ptr<char[]> outbuf(new char[room > 0 ? (size_t)room : 1]);
    char *op = room < 0 ? NULL : outbuf.get();
    size_t ol = room < 0 ? 0 : (size_t)room;
    errno = 12345;
    size_t r = m.iconv(cd, NULL, NULL, room == -2 ? NULL : &op, &ol);
    call_result res;
    res.err = errno;
    res.ret = r;
    res.in_left = 0;
    res.in_consumed = 0;
    res.out_left = ol;
    res.out.assign(room < 0 ? "" : std::string(outbuf.get(), (size_t)(op - outbuf.get())));
    return res;
}

} // namespace icvtest
