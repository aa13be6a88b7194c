// libicv: the registry of loaded modules (one entry per module file, shared
// by every descriptor opened on it), and the error text of each thread.
#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>

#include <mutex>
#include <new>

#include "libicv/icv.h"
#include "libicv/icv_internal.h"

namespace icv_internal {

namespace {

std::mutex registry_mutex;
std::vector<Module *> registry; // guarded by registry_mutex

thread_local std::string last_error;

} // namespace

void set_error(std::string msg) noexcept
{
    try {
        last_error = std::move(msg);
    } catch (...) {
        last_error.clear();
    }
}

const char *error_text() noexcept { return last_error.c_str(); }

// Loads (or shares) the module that converts fromcode to tocode and takes a
// reference on it. Sets errno and the error text on failure.
Module *acquire(const char *tocode, const char *fromcode)
{
    std::string from, to;
    bool from_ok = canonical(fromcode, from);
    if (!from_ok || !canonical(tocode, to)) {
        const char *bad = from_ok ? tocode : fromcode;
        set_error(std::string("invalid codeset name \"") + shown(bad) + "\": names are at most "
                  + std::to_string(ICV_NAME_MAX)
                  + " letters, digits and -_.: characters, without \"..\"");
        errno = EINVAL;
        return nullptr;
    }
    std::string file = from + "%" + to + ".so";
    bool from_env = false;
    std::vector<std::string> dirs = module_dirs(&from_env);
    if (dirs.empty()) {
        set_error("no module directory: ICV_MODULE_PATH lists none");
        errno = EINVAL;
        return nullptr;
    }
    std::string path, skipped;
    struct stat st;
    for (const std::string &d : dirs) {
        std::string p = d + "/" + file;
        if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (other_architecture(p)) {
                skipped += (skipped.empty() ? "" : ", ") + p;
                continue;
            }
            path = std::move(p);
            break;
        }
    }
    if (path.empty()) {
        set_error("no module " + file + " in " + join(dirs)
                  + (skipped.empty() ? "" : " (skipped, of another architecture: " + skipped + ")")
                  + hint(from, to, dirs));
        errno = EINVAL;
        return nullptr;
    }
    // What was passed over, for a caller that reports it after a success.
    set_error(skipped.empty() ? "" : "skipped, of another architecture: " + skipped);

    std::lock_guard<std::mutex> lock(registry_mutex);
    for (Module *m : registry)
        if (m->dev == st.st_dev && m->ino == st.st_ino) {
            ++m->refs;
            return m;
        }

    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        set_error("cannot load module " + path + ": " + (why ? why : "unknown error"));
        errno = ELIBBAD;
        return nullptr;
    }
    icv_module_entry_points fn;
    const unsigned missing = icv_module_resolve(handle, &fn);
    if (fn.lib_version == nullptr) {
        set_error("module " + path + " refused: it has no _lib_version");
        dlclose(handle);
        errno = ELIBBAD;
        return nullptr;
    }
    int version = *fn.lib_version;
    if (version != ICV_LIB_VERSION) {
        set_error("module " + path + " refused: _lib_version is " + std::to_string(version)
                  + ", this loader accepts " + std::to_string(ICV_LIB_VERSION));
        dlclose(handle);
        errno = ELIBBAD;
        return nullptr;
    }
    if (missing != 0) {
        std::string names;
        for (unsigned i = 0; i < ICV_MODULE_ENTRY_COUNT; i++)
            if (missing & (1u << i))
                names += (names.empty() ? "" : ", ") + std::string(icv_module_entry_names[i]);
        set_error("module " + path + " refused: missing entry point " + names);
        dlclose(handle);
        errno = ELIBBAD;
        return nullptr;
    }
    Module *m;
    try {
        m = new Module{st.st_dev, st.st_ino, path, handle, 1, fn};
    } catch (const std::bad_alloc &) {
        dlclose(handle);
        throw;
    }
    try {
        registry.push_back(m);
    } catch (const std::bad_alloc &) {
        dlclose(handle);
        delete m;
        throw;
    }
    return m;
}

void release(Module *m)
{
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (--m->refs != 0)
        return;
    for (auto it = registry.begin(); it != registry.end(); ++it)
        if (*it == m) {
            registry.erase(it);
            break;
        }
    dlclose(m->handle);
    delete m;
}

} // namespace icv_internal
