// Helpers of the UTF-8%BIG5-HKSCS2004 tests: the module (and the designed
// one) loaded as a framework loads them, UTF-8 text building, and calls that
// feed a descriptor in one piece or in many.
#ifndef TESTS_UTF8_MODULE_UTIL_H
#define TESTS_UTF8_MODULE_UTIL_H

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <memory>

#include "generic_iconv/generic_iconv.h"
#include <string>
#include <vector>

namespace u8test {

struct module {
    void *handle;
    void *(*open)(const char *);
    void *(*open_attr)(int, void *);
    size_t (*iconv)(void *, const char **, size_t *, char **, size_t *);
    void (*close)(void *);
    int (*iconvctl)(void *, int, void *);
    size_t (*iconvstr)(const char *, size_t *, char *, size_t *, int);
    void *symbol(const char *name) const { return dlsym(handle, name); }
};

// Loads a module file once per process; aborts with a message if it cannot.
inline module load(const char *path)
{
    module m{};
    m.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (m.handle == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        abort();
    }
    struct {
        const char *name;
        void **slot;
    } syms[] = {
        {"_icv_open", (void **)&m.open},         {"_icv_open_attr", (void **)&m.open_attr},
        {"_icv_iconv", (void **)&m.iconv},       {"_icv_close", (void **)&m.close},
        {"_icv_iconvctl", (void **)&m.iconvctl}, {"_icv_iconvstr", (void **)&m.iconvstr},
    };
    for (auto &s : syms) {
        *s.slot = dlsym(m.handle, s.name);
        if (*s.slot == NULL) {
            fprintf(stderr, "%s lacks %s\n", path, s.name);
            abort();
        }
    }
    return m;
}

inline const module &utf8_module()
{
    static const module m = load(ICV_UTF8_MODULE_FILE);
    return m;
}

inline const module &designed_module()
{
    static const module m = load(ICV_DESIGNED_MODULE_FILE);
    return m;
}

inline std::string utf8(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += (char)c;
    } else if (c < 0x800) {
        s += (char)(0xC0 | (c >> 6));
        s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += (char)(0xE0 | (c >> 12));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    } else {
        s += (char)(0xF0 | (c >> 18));
        s += (char)(0x80 | ((c >> 12) & 0x3F));
        s += (char)(0x80 | ((c >> 6) & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    }
    return s;
}

inline std::string utf8(const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps)
        s += utf8(c);
    return s;
}

inline std::string ucs4be(const std::vector<uint32_t> &cps)
{
    std::string s;
    for (uint32_t c : cps)
        for (int i = 3; i >= 0; i--)
            s += (char)(c >> (8 * i));
    return s;
}

inline std::string hex(const std::string &s)
{
    std::string h;
    char b[4];
    for (unsigned char c : s) {
        snprintf(b, sizeof b, h.empty() ? "%02X" : " %02X", c);
        h += b;
    }
    return h;
}

inline std::string bytes(const char *hexstr)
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

// Outcome of one conversion call.
struct call_result {
    std::string out;
    size_t ret;
    int err;
    size_t consumed;
};

// One call over in with exactly room bytes of output (exact-size buffers,
// so that overruns show under the sanitizers).
inline call_result convert(const module &m, void *cd, const std::string &in, size_t room)
{
    std::unique_ptr<char[]> inbuf(new char[in.size() + 1]);
    memcpy(inbuf.get(), in.data(), in.size());
    std::unique_ptr<char[]> outbuf(new char[room + 1]);
    const char *ip = inbuf.get();
    char *op = outbuf.get();
    size_t il = in.size(), ol = room;
    errno = 12345;
    const size_t r = m.iconv(cd, &ip, &il, &op, &ol);
    call_result res{std::string(outbuf.get(), (size_t)(op - outbuf.get())), r, errno,
                    (size_t)(ip - inbuf.get())};
    return res;
}

inline call_result flush(const module &m, void *cd, size_t room)
{
    std::unique_ptr<char[]> outbuf(new char[room + 1]);
    char *op = outbuf.get();
    size_t ol = room;
    errno = 12345;
    const size_t r = m.iconv(cd, NULL, NULL, &op, &ol);
    return {std::string(outbuf.get(), (size_t)(op - outbuf.get())), r, errno, 0};
}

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
    whole_result w{r.out, r.consumed, r.ret == (size_t)-1 ? r.err : 0,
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
        pos += r.consumed;
        if (r.ret != (size_t)-1) {
            w.non_identical += r.ret;
            continue;
        }
        if (r.err == E2BIG) {
            // A character's output (a hex escape is up to 24 bytes) may
            // not fit any of the rooms: more room until it does.
            extra = r.out.empty() && r.consumed == 0 ? extra + 1 : 0;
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
