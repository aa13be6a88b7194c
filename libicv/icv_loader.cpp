// libicv: the registry of loaded modules (one entry per module file, shared
// by every descriptor opened on it), and the error text of each thread.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>

#include <new>

#include "libicv/icv.h"
#include "libicv/icv_internal.h"

namespace icv_internal {

namespace {

// Nothing here needs a destructor: the lock and the list are plain data,
// the error text a fixed buffer per thread. A thread_local object with a
// destructor has it registered at the thread's first use, and the C
// library ends the process when that registration finds no memory; a
// buffer in the initial thread-local block is there before the first call.
pthread_mutex_t registry_mutex = PTHREAD_MUTEX_INITIALIZER;
Module *registry = nullptr; // guarded by registry_mutex, linked through next

constexpr size_t ERROR_MAX = 512;
__attribute__((tls_model("initial-exec"))) thread_local char last_error[ERROR_MAX];

struct Locked {
    Locked() { pthread_mutex_lock(&registry_mutex); }
    ~Locked() { pthread_mutex_unlock(&registry_mutex); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

} // namespace

void set_error(const std::string &msg) noexcept
{
    size_t n = msg.size();
    if (n >= ERROR_MAX) {
        n = ERROR_MAX - 4;
        memcpy(last_error + n, "...", 4);
    } else {
        last_error[n] = '\0';
    }
    memcpy(last_error, msg.data(), n);
}

const char *error_text() noexcept { return last_error; }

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

    Locked lock;
    for (Module *m = registry; m != nullptr; m = m->next)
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
    Module *m = new (std::nothrow) Module{st.st_dev, st.st_ino, {}, handle, 1, fn, registry};
    if (m == nullptr) {
        dlclose(handle);
        throw std::bad_alloc();
    }
    try {
        m->path = path;
    } catch (const std::bad_alloc &) {
        dlclose(handle);
        delete m;
        throw;
    }
    registry = m;
    return m;
}

void release(Module *m)
{
    Locked lock;
    if (--m->refs != 0)
        return;
    for (Module **p = &registry; *p != nullptr; p = &(*p)->next)
        if (*p == m) {
            *p = m->next;
            break;
        }
    dlclose(m->handle);
    delete m;
}

} // namespace icv_internal
