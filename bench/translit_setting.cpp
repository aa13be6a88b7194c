#include "translit_setting.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string.h>

#include "util.h"

namespace bench {

namespace {

constexpr long kTmpfsMagic = 0x01021994;

struct State {
    std::string library, unpinned;
    bool writable = false; // the fixed folder is private to this process's namespace
    bool present_at_start = false;
    std::string why_not_writable;
    int current = -1; // the last setting entered
    void *held = nullptr;
};
State g;

std::string fixed_dir()
{
    std::string p = kTranslitPath;
    return p.substr(0, p.rfind('/'));
}

// True when the fixed folder is a tmpfs that only this process's mount
// namespace sees: the namespace is not the parent process's (the one that
// started bench/run.sh), and the folder is not the one the parent sees
// (a tmpfs mounted on the machine and copied into the namespace would be
// shared with it).
bool private_fixed_dir(std::string *why)
{
    const std::string parent = "/proc/" + std::to_string(getppid());
    struct stat self_ns, parent_ns;
    if (stat("/proc/self/ns/mnt", &self_ns) != 0
        || stat((parent + "/ns/mnt").c_str(), &parent_ns) != 0) {
        *why = "cannot compare mount namespaces with the parent process";
        return false;
    }
    if (self_ns.st_ino == parent_ns.st_ino && self_ns.st_dev == parent_ns.st_dev) {
        *why = "not in a private mount namespace";
        return false;
    }
    struct statfs fs;
    struct stat here, there;
    if (statfs(fixed_dir().c_str(), &fs) != 0 || stat(fixed_dir().c_str(), &here) != 0) {
        *why = fixed_dir() + " does not exist in the namespace";
        return false;
    }
    if (long(fs.f_type) != kTmpfsMagic) {
        *why = fixed_dir() + " is not a tmpfs of the namespace";
        return false;
    }
    const bool parent_has_it = stat((parent + "/root" + fixed_dir()).c_str(), &there) == 0;
    if (parent_has_it ? there.st_dev == here.st_dev : errno != ENOENT) {
        *why = fixed_dir() + " may be the machine's own";
        return false;
    }
    return true;
}

bool exists(const char *path) { return access(path, F_OK) == 0; }

// Copies src to the fixed path: written beside it and renamed over it, so a
// library that is still mapped somewhere keeps its old pages.
bool install(const std::string &src, std::string *err)
{
    const std::string tmp = fixed_dir() + "/.cjkv_translit.bench";
    Bytes data = read_file(src);
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0) {
        *err = "cannot write " + tmp + ": " + strerror(errno);
        return false;
    }
    if (rename(tmp.c_str(), kTranslitPath) != 0) {
        *err = std::string("cannot install ") + kTranslitPath + ": " + strerror(errno);
        return false;
    }
    return true;
}

} // namespace

const char *setting_label(Setting s)
{
    switch (s) {
    case Setting::absent:
        return "library absent";
    case Setting::unpinned:
        return "installed, no -z nodelete";
    case Setting::installed:
        return "installed, not held";
    case Setting::held:
        return "installed and held";
    }
    return "?";
}

void configure_settings(const std::string &library, const std::string &unpinned_library)
{
    g.library = library;
    g.unpinned = unpinned_library;
    g.present_at_start = exists(kTranslitPath);
    if (library.empty())
        g.why_not_writable = "no library given (--translit=)";
    else
        g.writable = private_fixed_dir(&g.why_not_writable);
}

bool setting_available(Setting s, std::string *why)
{
    if (g.writable) {
        if (s == Setting::unpinned && g.unpinned.empty()) {
            *why = "no library without -z nodelete given (--translit-unpinned=)";
            return false;
        }
        return true;
    }
    // Without a private folder the fixed path stays as the machine has it.
    const bool present = g.present_at_start;
    if (s == Setting::absent && !present) // the machine is in this one
        return true;
    if ((s == Setting::installed || s == Setting::held) && present)
        return true;
    *why = std::string(present ? "a library is at " : "no library is at ") + kTranslitPath
           + " and the benchmark may not change that: " + g.why_not_writable;
    return false;
}

bool enter_setting(Setting s, std::string *err)
{
    const int want = int(s);
    if (g.current == want)
        return true;
    if (g.current > want) {
        *err = std::string("cannot go back to \"") + setting_label(s) + "\"";
        return false;
    }
    if (g.writable) {
        switch (s) {
        case Setting::absent:
            if (exists(kTranslitPath) && unlink(kTranslitPath) != 0) {
                *err = std::string("cannot remove ") + kTranslitPath + ": " + strerror(errno);
                return false;
            }
            break;
        case Setting::unpinned:
            if (!install(g.unpinned, err))
                return false;
            break;
        case Setting::installed:
            if (!install(g.library, err))
                return false;
            break;
        case Setting::held:
            break;
        }
    }
    if (s == Setting::held) {
        g.held = dlopen(kTranslitPath, RTLD_NOW | RTLD_LOCAL);
        if (!g.held) {
            *err = std::string("cannot load ") + kTranslitPath + ": " + dlerror();
            return false;
        }
    }
    if ((s == Setting::absent) == exists(kTranslitPath)) {
        *err = std::string("the fixed path is not as \"") + setting_label(s) + "\" needs";
        return false;
    }
    g.current = want;
    return true;
}

} // namespace bench
