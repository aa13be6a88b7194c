// Loading a module file the way a framework loads it.
#include "icv_test_support.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <mutex>
#include <string>

extern "C" const struct icv_module *icv_test_load_module(const char *path)
{
    static std::mutex lock;
    static std::map<std::string, icv_module> loaded;
    std::lock_guard<std::mutex> hold(lock);
    auto it = loaded.find(path);
    if (it != loaded.end())
        return &it->second;
    icv_module mod{};
    mod.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (mod.handle == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        abort();
    }
    struct {
        const char *name;
        void **slot;
    } syms[] = {
        {"_icv_open", (void **)&mod.open},         {"_icv_open_attr", (void **)&mod.open_attr},
        {"_icv_iconv", (void **)&mod.iconv},       {"_icv_close", (void **)&mod.close},
        {"_icv_iconvctl", (void **)&mod.iconvctl}, {"_icv_iconvstr", (void **)&mod.iconvstr},
        {"_lib_version", (void **)&mod.lib_version},
    };
    for (auto &s : syms) {
        *s.slot = dlsym(mod.handle, s.name);
        if (*s.slot == NULL) {
            fprintf(stderr, "%s lacks %s\n", path, s.name);
            abort();
        }
    }
    return &loaded.emplace(path, mod).first->second;
}
