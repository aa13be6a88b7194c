// Loading a module file the way a framework loads it, and the calls and
// text helpers of icv_test_support.h that take any module.
#include "icv_test_support.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

// A fixed table and no containers: loading and looking up allocate nothing
// but what dlopen does, so that tests that trace or fail the module's
// allocations see only its own.
extern "C" const struct icv_module *icv_test_load_module(const char *path)
{
    // Guards loaded and count, and stays held through dlopen and the symbol lookup, so two threads
    // asking for the same path cannot both load it.
    static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    // Entries are never moved or removed, so a returned pointer stays valid until the process ends
    // and is read without the lock.
    static struct {
        char path[512];
        icv_module mod;
    } loaded[64];
    static size_t count = 0;
    pthread_mutex_lock(&lock);
    for (size_t i = 0; i < count; i++)
        if (strcmp(loaded[i].path, path) == 0) {
            pthread_mutex_unlock(&lock);
            return &loaded[i].mod;
        }
    // The length limit keeps the later strcpy in bounds: 511 characters and the terminator fill
    // path exactly.
    if (count == sizeof loaded / sizeof loaded[0] || strlen(path) >= sizeof loaded[0].path) {
        fprintf(stderr, "too many modules to load: %s\n", path);
        abort();
    }
    icv_module &mod = loaded[count].mod;
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps one module's symbols from satisfying another's.
    mod.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (mod.handle == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        abort();
    }
    // Bit i of the result stands for icv_module_entry_names[i].
    const unsigned missing = icv_module_resolve(mod.handle, &mod);
    for (unsigned i = 0; i < ICV_MODULE_ENTRY_COUNT; i++)
        if (missing & (1u << i)) {
            fprintf(stderr, "%s lacks %s\n", path, icv_module_entry_names[i]);
            abort();
        }
    strcpy(loaded[count].path, path);
    // Counting the slot only once it is filled keeps the search above from matching an incomplete
    // entry.
    const icv_module *m = &loaded[count++].mod;
    pthread_mutex_unlock(&lock);
    return m;
}

namespace icvtest {

// Values are not checked, so refused ones such as 0xD800 can be built too: it becomes 00 00 D8 00.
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

// The ranges pick one to four bytes; U+4E00 takes the third and gives E4 B8 80. Surrogates are
// encoded like any other value.
std::string utf8(const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps) {
        if (c < 0x80) {
            s.push_back((char)c);
        } else if (c < 0x800) {
            s.push_back((char)(0xC0 | c >> 6));
            s.push_back((char)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            s.push_back((char)(0xE0 | c >> 12));
            s.push_back((char)(0x80 | (c >> 6 & 0x3F)));
            s.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            s.push_back((char)(0xF0 | c >> 18));
            s.push_back((char)(0x80 | (c >> 12 & 0x3F)));
            s.push_back((char)(0x80 | (c >> 6 & 0x3F)));
            s.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return s;
}

std::string ucs4be(std::initializer_list<uint32_t> cps)
{
    // The explicit vector selects the other overload; passing cps itself would call this one again
    // without end.
    return ucs4be(std::vector<uint32_t>(cps));
}

std::string ucs4be_ascii(const std::string &ascii)
{
    std::vector<uint32_t> cps;
    // unsigned char keeps a byte of 0x80 or more from being sign-extended into a huge code point.
    for (unsigned char c : ascii)
        cps.push_back(c);
    return ucs4be(cps);
}

// Digits must come in pairs, with spaces only between pairs: "41 A4" gives two bytes.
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

call_result convert(const icv_module &m, void *cd, const std::string &in, size_t room)
{
    // Exact-size copies of input and output.
    std::unique_ptr<char[]> inbuf(new char[in.size() + 1]);
    memcpy(inbuf.get(), in.data(), in.size());
    std::unique_ptr<char[]> outbuf(new char[room + 1]);
    const char *ip = inbuf.get();
    char *op = outbuf.get();
    size_t il = in.size(), ol = room;
    // A call that leaves errno alone shows up as 12345 in err, not as an earlier call's error.
    errno = 12345;
    size_t r = m.iconv(cd, &ip, &il, &op, &ol);
    call_result res;
    // Saved first, since the allocation in assign below may change errno.
    res.err = errno;
    res.ret = r;
    res.in_left = il;
    res.out_left = ol;
    res.in_consumed = (size_t)(ip - inbuf.get());
    res.out.assign(outbuf.get(), (size_t)(op - outbuf.get()));
    return res;
}

// A negative room selects a null output: -2 passes a null op address, other negatives the address
// of a null pointer. Zero passes a real pointer with no room.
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
