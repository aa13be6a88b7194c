// libicv: finds, loads and shares conversion modules, and forwards the
// iconv-shaped calls to them.
#include "framework/icv.h"
#include "framework/icv_aliases.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "generic_iconv/icv_module.h"

#ifndef ICV_DEFAULT_MODULEDIR
#error "ICV_DEFAULT_MODULEDIR must name the installed module directory"
#endif
#ifndef ICV_RELATIVE_MODULEDIR
#error "ICV_RELATIVE_MODULEDIR must give the module directory relative to libicv"
#endif

// The numbers icv.h publishes are the module interface's own: the loader
// passes flags and requests through unchanged.
static_assert(ICV_LIB_VERSION == ICV_MODULE_LIB_VERSION);
static_assert((unsigned)ICV_IGNORE_NULL == IGNORE_NULL);
static_assert((unsigned)ICV_REPLACE_INVALID == REPLACE_INVALID);
static_assert((unsigned)ICV_ILLEGAL_DISCARD == ILLEGAL_DISCARD);
static_assert((unsigned)ICV_ILLEGAL_REPLACE_HEX == ILLEGAL_REPLACE_HEX);
static_assert((unsigned)ICV_ILLEGAL_RESTORE_HEX == ILLEGAL_RESTORE_HEX);
static_assert((unsigned)ICV_NON_ID_DISCARD == NON_ID_DISCARD);
static_assert((unsigned)ICV_NON_ID_REPLACE_HEX == NON_ID_REPLACE_HEX);
static_assert((unsigned)ICV_NON_ID_RESTORE_HEX == NON_ID_RESTORE_HEX);
static_assert((unsigned)ICV_NON_ID_TRANSLITERATE == NON_ID_TRANSLITERATE);
static_assert(ICV_GET_FLAGS == GET_FLAGS && ICV_GET_DISCARD == GET_DISCARD
              && ICV_GET_TRANSLITERATE == GET_TRANSLITERATE && ICV_SET_FLAGS == SET_FLAGS
              && ICV_SET_DISCARD == SET_DISCARD && ICV_SET_TRANSLITERATE == SET_TRANSLITERATE
              && ICV_GET_TRIVIAL == GET_TRIVIAL);
static_assert(std::string_view(ICV_TRANSLIT_LIB_PATH) == TRANSLIT_LIB_PATH);

namespace {

using open_fn = icv_module_open_t *;
using open_attr_fn = icv_module_open_attr_t *;
using iconv_fn = icv_module_iconv_t *;
using close_fn = icv_module_close_t *;
using ctl_fn = icv_module_iconvctl_t *;
using str_fn = icv_module_iconvstr_t *;

// One loaded module file, shared by all descriptors opened on it.
struct Module {
    dev_t dev;
    ino_t ino;
    std::string path;
    void *handle;
    unsigned refs;
    open_fn open;
    open_attr_fn open_attr;
    iconv_fn iconv;
    close_fn close;
    ctl_fn ctl;
    str_fn str;
};

std::mutex registry_mutex;
std::vector<Module *> registry; // guarded by registry_mutex

thread_local std::string last_error;

void set_error(std::string msg) noexcept
{
    try {
        last_error = std::move(msg);
    } catch (...) {
        last_error.clear();
    }
}

bool name_char_ok(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
           || c == '_' || c == '.' || c == ':';
}

// A name that can only ever denote a file name inside a module directory.
bool valid_name(std::string_view name)
{
    if (name.empty() || name.size() > ICV_NAME_MAX)
        return false;
    for (char c : name)
        if (!name_char_ok(c))
            return false;
    return name.find("..") == std::string_view::npos;
}

bool equal_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// A codeset name reduced for comparing: upper case, without "-_.:".
std::string folded(std::string_view name)
{
    std::string f;
    for (char c : name) {
        if (c == '-' || c == '_' || c == '.' || c == ':')
            continue;
        f += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return f;
}

// Common spellings of our codesets (any case): libicv's own, not the alias
// list's, which the gconv bridge shares and where BIG5HKSCS would take the
// C library's own name. BIG5HKSCS is the 2004 edition, as Python's codec of
// that name; BIG5-HKSCS, the C library's name of its own edition, is not.
constexpr icv_names::Alias spellings[] = {
    {"UTF8", "UTF-8"},       {"BIG5HKSCS", "BIG5-HKSCS2004"}, {"UCS4LE", "UCS-4LE"},
    {"UTF-32LE", "UCS-4LE"}, {"UTF32LE", "UCS-4LE"},
};

// The module-file form of a user's codeset name; false if the name is invalid.
bool canonical(const char *name, std::string &out)
{
    if (name == nullptr)
        return false;
    size_t len = strnlen(name, ICV_NAME_MAX + 1);
    std::string_view v(name, len);
    if (!valid_name(v))
        return false;
    for (const icv_names::Alias &a : icv_names::aliases)
        if (equal_nocase(v, a.name)) {
            out = a.canonical;
            return true;
        }
    for (const icv_names::Alias &a : spellings)
        if (equal_nocase(v, a.name)) {
            out = a.canonical;
            return true;
        }
    out.assign(v);
    return true;
}

// The installed module directory found from where this library itself was
// loaded from, so that an installation under any prefix (or DESTDIR) finds
// its own modules.
std::string relocated_moduledir()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&icv_open), &info) == 0 || info.dli_fname == nullptr
        || info.dli_fname[0] != '/')
        return {};
    std::string lib(info.dli_fname);
    std::string dir = lib.substr(0, lib.rfind('/') + 1);
    if (char *real = realpath(dir.c_str(), nullptr)) {
        dir = real;
        dir += '/';
        free(real);
    }
    return dir + ICV_RELATIVE_MODULEDIR;
}

// The module directories to search; *from_env tells whether they come from
// ICV_MODULE_PATH (which may list none, as "ICV_MODULE_PATH=:" does).
std::vector<std::string> module_dirs(bool *from_env = nullptr)
{
    std::vector<std::string> dirs;
    const char *env = secure_getenv("ICV_MODULE_PATH");
    if (from_env != nullptr)
        *from_env = env != nullptr && env[0] != '\0';
    if (env != nullptr && env[0] != '\0') {
        std::string_view rest(env);
        while (true) {
            size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            if (!entry.empty())
                dirs.emplace_back(entry);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
        return dirs;
    }
    std::string reloc = relocated_moduledir();
    if (!reloc.empty())
        dirs.push_back(reloc);
    dirs.emplace_back(ICV_DEFAULT_MODULEDIR);
    return dirs;
}

std::string join(const std::vector<std::string> &dirs)
{
    std::string s;
    for (const std::string &d : dirs) {
        if (!s.empty())
            s += ':';
        s += d;
    }
    return s;
}

// A name for messages: printable ASCII as it is, other bytes as \xNN, at
// most ICV_NAME_MAX bytes of it.
std::string shown(const char *name)
{
    if (name == nullptr)
        return "(null)";
    std::string s;
    size_t len = strnlen(name, ICV_NAME_MAX + 1);
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s += static_cast<char>(c);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            s += "\\x";
            s += digits[c >> 4];
            s += digits[c & 15];
        }
    }
    if (len > ICV_NAME_MAX)
        s += "...";
    return s;
}

size_t edit_distance(const std::string &a, const std::string &b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// The codesets that module files in dirs convert from and to.
std::vector<std::string> provided_codesets(const std::vector<std::string> &dirs)
{
    std::vector<std::string> names;
    for (const std::string &d : dirs) {
        DIR *dir = opendir(d.c_str());
        if (dir == nullptr)
            continue;
        while (struct dirent *e = readdir(dir)) {
            std::string n = e->d_name;
            if (n.size() <= 3 || n.compare(n.size() - 3, 3, ".so") != 0)
                continue;
            size_t pct = n.find('%');
            if (pct == std::string::npos)
                continue;
            for (std::string c : {n.substr(0, pct), n.substr(pct + 1, n.size() - 3 - pct - 1)})
                if (valid_name(c) && std::find(names.begin(), names.end(), c) == names.end())
                    names.push_back(c);
        }
        closedir(dir);
    }
    return names;
}

// "; did you mean X?" for a codeset name that no module file provides,
// with the provided codeset (or alias of one) closest to it, if any is
// close; "" otherwise.
std::string hint(const std::string &from, const std::string &to,
                 const std::vector<std::string> &dirs)
{
    std::vector<std::string> provided = provided_codesets(dirs);
    for (const std::string &name : {to, from}) {
        if (std::find(provided.begin(), provided.end(), name) != provided.end())
            continue;
        std::string f = folded(name), best;
        size_t best_d = SIZE_MAX;
        auto consider = [&](const std::string &cand, const std::string &canon) {
            if (std::find(provided.begin(), provided.end(), canon) == provided.end())
                return;
            // Of equally close names the first in order, whatever order the
            // folders list their files in (BIG5-HKSCS2004 before 2008).
            size_t d = edit_distance(f, folded(cand));
            if (d < best_d || (d == best_d && canon < best)) {
                best_d = d;
                best = canon;
            }
        };
        for (const std::string &p : provided)
            consider(p, p);
        for (const icv_names::Alias &a : icv_names::aliases)
            consider(a.name, a.canonical);
        // Close: a few edits, or the name with a part left off ("BIG5-HKSCS"
        // for BIG5-HKSCS2004).
        if (!best.empty() && best_d <= std::max<size_t>(3, f.size() / 2))
            return "; did you mean " + best + "?";
    }
    return "";
}

// Whether the file at path is an ELF object of another architecture than
// this library's (a 32-bit module in a 64-bit process, ...), which the
// dynamic loader would refuse: such a file is passed over for the next
// folder's. Anything else, shared objects of ours and files that are none,
// is for the loader to judge.
bool other_architecture(const std::string &path)
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&icv_open), &info) == 0 || info.dli_fbase == nullptr)
        return false;
    const auto *self = static_cast<const ElfW(Ehdr) *>(info.dli_fbase);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char h[20];
    ssize_t n = pread(fd, h, sizeof h, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof h) || memcmp(h, ELFMAG, SELFMAG) != 0)
        return false;
    // e_machine is at offset 18 in both classes, in the file's byte order.
    unsigned machine =
        h[EI_DATA] == ELFDATA2MSB ? (unsigned(h[18]) << 8) | h[19] : (unsigned(h[19]) << 8) | h[18];
    return h[EI_CLASS] != self->e_ident[EI_CLASS] || h[EI_DATA] != self->e_ident[EI_DATA]
           || machine != self->e_machine;
}

template <typename F> bool resolve(void *handle, const char *sym, F &fn, std::string &missing)
{
    void *p = dlsym(handle, sym);
    if (p == nullptr) {
        if (!missing.empty())
            missing += ", ";
        missing += sym;
        return false;
    }
    fn = reinterpret_cast<F>(p);
    return true;
}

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
    const void *version_sym = dlsym(handle, "_lib_version");
    if (version_sym == nullptr) {
        set_error("module " + path + " refused: it has no _lib_version");
        dlclose(handle);
        errno = ELIBBAD;
        return nullptr;
    }
    int version = *static_cast<const int *>(version_sym);
    if (version != ICV_LIB_VERSION) {
        set_error("module " + path + " refused: _lib_version is " + std::to_string(version)
                  + ", this loader accepts " + std::to_string(ICV_LIB_VERSION));
        dlclose(handle);
        errno = ELIBBAD;
        return nullptr;
    }
    Module *m;
    try {
        m = new Module{st.st_dev, st.st_ino, path,    handle,  1,      nullptr,
                       nullptr,   nullptr,   nullptr, nullptr, nullptr};
    } catch (const std::bad_alloc &) {
        dlclose(handle);
        throw;
    }
    std::string missing;
    bool ok = resolve(handle, "_icv_open", m->open, missing);
    ok &= resolve(handle, "_icv_open_attr", m->open_attr, missing);
    ok &= resolve(handle, "_icv_iconv", m->iconv, missing);
    ok &= resolve(handle, "_icv_close", m->close, missing);
    ok &= resolve(handle, "_icv_iconvctl", m->ctl, missing);
    ok &= resolve(handle, "_icv_iconvstr", m->str, missing);
    if (!ok) {
        set_error("module " + path + " refused: missing entry point " + missing);
        dlclose(handle);
        delete m;
        errno = ELIBBAD;
        return nullptr;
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

} // namespace

struct icv_desc {
    Module *mod;
    void *cd;
};

namespace {

bool bad_desc(icv_t cd) { return cd == nullptr || cd == reinterpret_cast<icv_t>(-1); }

bool ends_with_nocase(const std::string &s, std::string_view suffix)
{
    return s.size() >= suffix.size()
           && equal_nocase(std::string_view(s).substr(s.size() - suffix.size()), suffix);
}

// iconv(1)'s suffixes of a codeset name, in any order and case:
// "//TRANSLIT" (ICV_NON_ID_TRANSLITERATE), "//IGNORE" (ICV_ILLEGAL_DISCARD
// and, without //TRANSLIT, ICV_NON_ID_DISCARD), and a bare "//". base receives the name without
// them (a null name stays null); returns the flags they ask for.
int split_suffixes(const char *name, std::string &base, bool *had_suffix)
{
    *had_suffix = false;
    if (name == nullptr)
        return 0;
    base.assign(name);
    int flags = 0;
    while (true) {
        if (ends_with_nocase(base, "//TRANSLIT")) {
            flags |= ICV_NON_ID_TRANSLITERATE;
            base.resize(base.size() - 10);
        } else if (ends_with_nocase(base, "//IGNORE")) {
            flags |= ICV_ILLEGAL_DISCARD | ICV_NON_ID_DISCARD;
            base.resize(base.size() - 8);
        } else if (ends_with_nocase(base, "//")) {
            base.resize(base.size() - 2);
        } else {
            // With //TRANSLIT, //IGNORE leaves out invalid input only: the
            // module lets discarding win over transliteration, which would
            // make //TRANSLIT void.
            if (flags & ICV_NON_ID_TRANSLITERATE)
                flags &= ~ICV_NON_ID_DISCARD;
            return flags;
        }
        *had_suffix = true;
    }
}

icv_t open_common(const char *tocode, const char *fromcode, bool with_flags, int flags)
{
    try {
        std::string to, from;
        bool to_sfx, from_sfx;
        int sfx_flags = split_suffixes(tocode, to, &to_sfx);
        split_suffixes(fromcode, from, &from_sfx); // a source's suffixes mean nothing
        if (sfx_flags != 0) {
            with_flags = true;
            flags |= sfx_flags;
        }
        Module *m = acquire(tocode && to_sfx ? to.c_str() : tocode,
                            fromcode && from_sfx ? from.c_str() : fromcode);
        if (m == nullptr)
            return reinterpret_cast<icv_t>(-1);
        auto *d = new (std::nothrow) icv_desc{m, nullptr};
        if (d == nullptr) {
            release(m);
            set_error("out of memory");
            errno = ENOMEM;
            return reinterpret_cast<icv_t>(-1);
        }
        d->cd = with_flags ? m->open_attr(flags, nullptr) : m->open(nullptr);
        if (d->cd == reinterpret_cast<void *>(-1)) {
            int e = errno;
            set_error("module " + m->path + " could not open a conversion: " + strerror(e));
            delete d;
            release(m);
            errno = e;
            return reinterpret_cast<icv_t>(-1);
        }
        return d;
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        errno = ENOMEM;
        return reinterpret_cast<icv_t>(-1);
    }
}

} // namespace

extern "C" {

icv_t icv_open(const char *tocode, const char *fromcode)
{
    return open_common(tocode, fromcode, false, 0);
}

icv_t icv_open_flags(const char *tocode, const char *fromcode, int flags)
{
    return open_common(tocode, fromcode, true, flags);
}

size_t icv_iconv(icv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft)
{
    if (bad_desc(cd)) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    return cd->mod->iconv(cd->cd, const_cast<const char **>(inbuf), inbytesleft, outbuf,
                          outbytesleft);
}

int icv_close(icv_t cd)
{
    if (bad_desc(cd)) {
        errno = EBADF;
        return -1;
    }
    cd->mod->close(cd->cd);
    release(cd->mod);
    delete cd;
    return 0;
}

int icv_ctl(icv_t cd, int request, void *arg)
{
    if (bad_desc(cd)) {
        errno = EBADF;
        return -1;
    }
    // Every request reads or writes an int at arg; the module asserts that
    // it has one, which would end the calling program.
    if (arg == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return cd->mod->ctl(cd->cd, request, arg);
}

size_t icv_str(const char *tocode, const char *fromcode, const char *in, size_t *inlen, char *out,
               size_t *outlen, int flags)
{
    Module *m;
    try {
        std::string base;
        bool sfx = false;
        if (split_suffixes(tocode, base, &sfx) != 0) {
            set_error("\"" + shown(tocode)
                      + "\": a one-shot conversion cannot transliterate or discard; use"
                        " icv_open for //TRANSLIT and //IGNORE");
            errno = EINVAL;
            return static_cast<size_t>(-1);
        }
        std::string from_base;
        bool from_sfx = false;
        split_suffixes(fromcode, from_base, &from_sfx);
        m = acquire(sfx ? base.c_str() : tocode, from_sfx ? from_base.c_str() : fromcode);
    } catch (const std::bad_alloc &) {
        set_error("out of memory");
        errno = ENOMEM;
        return static_cast<size_t>(-1);
    }
    if (m == nullptr)
        return static_cast<size_t>(-1);
    size_t r = m->str(in, inlen, out, outlen, flags);
    int e = errno;
    release(m);
    errno = e;
    return r;
}

const char *icv_strerror(void) { return last_error.c_str(); }

int icv_canonical_name(const char *name, char *buf, size_t size)
{
    std::string c;
    try {
        if (!canonical(name, c)) {
            errno = EINVAL;
            return -1;
        }
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
    if (buf == nullptr || c.size() >= size) {
        errno = ERANGE;
        return -1;
    }
    memcpy(buf, c.c_str(), c.size() + 1);
    return 0;
}

int icv_list(int (*fn)(const char *, const char *, const char *, void *), void *ctx)
{
    try {
        std::vector<std::string> seen;
        std::string skipped;
        unsigned listed = 0;
        std::vector<std::string> dirs = module_dirs();
        for (const std::string &d : dirs) {
            DIR *dir = opendir(d.c_str());
            if (dir == nullptr)
                continue;
            std::vector<std::string> names;
            while (struct dirent *e = readdir(dir))
                names.emplace_back(e->d_name);
            closedir(dir);
            std::sort(names.begin(), names.end());
            for (const std::string &n : names) {
                if (n.size() <= 3 || n.compare(n.size() - 3, 3, ".so") != 0)
                    continue;
                std::string stem = n.substr(0, n.size() - 3);
                size_t pct = stem.find('%');
                if (pct == std::string::npos || stem.find('%', pct + 1) != std::string::npos)
                    continue;
                std::string from = stem.substr(0, pct), to = stem.substr(pct + 1);
                if (!valid_name(from) || !valid_name(to))
                    continue;
                std::string path = d + "/" + n;
                struct stat st;
                if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                bool dup = false;
                for (const std::string &s : seen)
                    dup |= (s == stem);
                if (dup)
                    continue;
                if (other_architecture(path)) {
                    skipped += (skipped.empty() ? "" : ", ") + path;
                    continue;
                }
                seen.push_back(stem);
                ++listed;
                if (int r = fn(from.c_str(), to.c_str(), path.c_str(), ctx))
                    return r;
            }
        }
        std::string note = listed == 0 ? "no module in " + join(dirs) : "";
        if (!skipped.empty())
            note += (note.empty() ? "" : "; ") + std::string("skipped, of another architecture: ")
                    + skipped;
        set_error(note);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

} // extern "C"
