// Loading the module and converting with it.
#include "module.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <errno.h>

#include <algorithm>

#include "util.h"

namespace bench {

// The module that ours_chunked uses and that ours_whole falls back on when no other is passed. Its
// load must have run before either of them is called.
Module g_mod;

bool Module::try_load(const std::string &path, bool with_table, std::string *why)
{
    // RTLD_NOW binds the module's undefined functions here, so a missing one fails the load and
    // not a call inside a timed loop. RTLD_LOCAL keeps the same-named symbols of several loaded
    // modules apart.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *why = std::string("cannot load module: ") + dlerror();
        return false;
    }
    const unsigned missing = icv_module_resolve(handle, this);
    // Bit i of missing stands for entry i, so a mask of 4 reports the name at index 2. Only the
    // lowest missing entry is named.
    for (unsigned i = 0; i < ICV_MODULE_ENTRY_COUNT; i++)
        if (missing & (1u << i)) {
            *why = std::string("module lacks ") + icv_module_entry_names[i];
            return false;
        }
    if (with_table) {
        tab = static_cast<const TabEntry *>(dlsym(handle, "unicode_big5hk_tab"));
        if (tab == nullptr) {
            *why = "module lacks unicode_big5hk_tab";
            return false;
        }
    }
    return true;
}

void Module::load(const std::string &path)
{
    std::string why;
    if (!try_load(path, true, &why))
        die(why);
}

bool ours_whole(void *cd, const char *in, size_t n, char *out, size_t room, size_t *written,
                const Module &m)
{
    const char *ip = in;
    size_t il = n;
    char *op = out;
    size_t ol = room;
    size_t r = m.iconv(cd, &ip, &il, &op, &ol);
    // The flush goes on with the same op and ol, so room - ol counts the bytes of both calls.
    size_t f = m.iconv(cd, nullptr, nullptr, &op, &ol);
    *written = room - ol;
    // Zero rules out both the error value -1 and a positive count of inexact conversions.
    return r == 0 && f == 0 && il == 0;
}

bool ours_convert(const Module &m, const std::vector<char> &in, std::vector<char> &out)
{
    void *cd = m.open(nullptr);
    if (cd == reinterpret_cast<void *>(-1))
        return false;
    out.assign(in.size() * 4 + 64, 0);
    size_t n = 0;
    const bool ok = ours_whole(cd, in.data(), in.size(), out.data(), out.size(), &n, m);
    m.close(cd);
    out.resize(n);
    return ok;
}

bool ours_chunked(void *cd, const char *in, size_t n, char *out4k, size_t *written)
{
    size_t total = 0;
    bool ok = true;
    for (size_t pos = 0; pos < n; pos += kChunk) {
        const char *ip = in + pos;
        size_t il = std::min(kChunk, n - pos);
        // A call that runs out of room has already advanced ip and il, so the next round resumes
        // there with an emptied buffer. As 4096 is a multiple of 4, no UCS-4BE character is split
        // between chunks.
        while (il > 0) {
            char *op = out4k;
            size_t ol = kChunk;
            size_t r = g_mod.iconv(cd, &ip, &il, &op, &ol);
            total += kChunk - ol;
            benchmark::DoNotOptimize(out4k);
            if (r == size_t(-1)) {
                if (errno == E2BIG)
                    continue;
                return false;
            }
            // An inexact character spoils the result but not the run: the rest is still converted
            // and counted in total.
            if (r != 0)
                ok = false;
        }
    }
    char *op = out4k;
    size_t ol = kChunk;
    if (g_mod.iconv(cd, nullptr, nullptr, &op, &ol) != 0)
        ok = false;
    total += kChunk - ol;
    *written = total;
    return ok;
}

} // namespace bench
