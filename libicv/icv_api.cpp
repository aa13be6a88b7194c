// libicv: the API. Opens descriptors on shared modules and forwards the
// iconv-shaped calls to them; lists the modules found.
#include "libicv/icv.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "generic_iconv/icv_module.h"
#include "libicv/icv_internal.h"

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
// Compared through string_view because == on two string literals would compare addresses, not
// text.
static_assert(std::string_view(ICV_TRANSLIT_LIB_PATH) == TRANSLIT_LIB_PATH);

using namespace icv_internal;

// What an icv_t points to. It holds one counted reference on mod from acquire() until icv_close(),
// and cd is the state that module's own open returned, so cd may be passed to that module's entry
// points only.
struct icv_desc {
    Module *mod;
    void *cd;
};

namespace {

// Catches null and the (icv_t)-1 that a failed open returns. Other pointers are not checked, so a
// descriptor must not be used after icv_close().
bool bad_desc(icv_t cd) { return cd == nullptr || cd == reinterpret_cast<icv_t>(-1); }

// Shared body of the two open calls. It strips the suffixes, takes a module reference, then has
// the module create its state; each later failure gives back what the earlier steps took.
icv_t open_common(const char *tocode, const char *fromcode, bool with_flags, int flags)
{
    try {
        std::string to, from;
        bool to_sfx, from_sfx;
        int sfx_flags = split_suffixes(tocode, to, &to_sfx);
        split_suffixes(fromcode, from, &from_sfx); // a source's suffixes mean nothing
        // A target suffix that yields flags selects open_attr even for plain icv_open. Its bits
        // are added to the caller's flags and clear none of them.
        if (sfx_flags != 0) {
            with_flags = true;
            flags |= sfx_flags;
        }
        // The stripped copy is used only if a suffix was found. Otherwise the caller's own pointer
        // goes on, so a null name stays null instead of becoming an empty string.
        Module *m = acquire(tocode && to_sfx ? to.c_str() : tocode,
                            fromcode && from_sfx ? from.c_str() : fromcode);
        if (m == nullptr)
            return reinterpret_cast<icv_t>(-1);
        // The nothrow form keeps control here, where m can still be released; the bad_alloc
        // handler below has no access to it.
        auto *d = new (std::nothrow) icv_desc{m, nullptr};
        if (d == nullptr) {
            release(m);
            set_error("out of memory");
            errno = ENOMEM;
            return reinterpret_cast<icv_t>(-1);
        }
        d->cd = with_flags ? m->fn.open_attr(flags, nullptr) : m->fn.open(nullptr);
        if (d->cd == reinterpret_cast<void *>(-1)) {
            // errno is saved first because building the message and unloading the module can
            // change it. The message also has to come before release(), which may free m and with
            // it m->path.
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
    return cd->mod->fn.iconv(cd->cd, const_cast<const char **>(inbuf), inbytesleft, outbuf,
                             outbytesleft);
}

int icv_close(icv_t cd)
{
    if (bad_desc(cd)) {
        errno = EBADF;
        return -1;
    }
    // The module's close runs before release(), since dropping the last reference unloads the code
    // it runs in. The descriptor goes last because release() still needs cd->mod.
    cd->mod->fn.close(cd->cd);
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
    return cd->mod->fn.iconvctl(cd->cd, request, arg);
}

// Converts without a descriptor: the module is referenced just for this one call, so it is loaded
// and unloaded each time unless something else holds it.
size_t icv_str(const char *tocode, const char *fromcode, const char *in, size_t *inlen, char *out,
               size_t *outlen, int flags)
{
    Module *m;
    try {
        std::string base;
        bool sfx = false;
        // Only suffixes that yield flags are refused, before any module is loaded. One that yields
        // none is dropped and the bare name used; suffixes on the source are ignored.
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
    size_t r = m->fn.iconvstr(in, inlen, out, outlen, flags);
    // release() may unload the module and disturb errno, which the caller needs together with r.
    int e = errno;
    release(m);
    errno = e;
    return r;
}

const char *icv_strerror(void) { return error_text(); }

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
    // The terminating NUL needs room too: "UCS-4BE" has 7 characters, so size 7 gives ERANGE and
    // size 8 fits. On failure buf is left untouched.
    if (buf == nullptr || c.size() >= size) {
        errno = ERANGE;
        return -1;
    }
    memcpy(buf, c.c_str(), c.size() + 1);
    return 0;
}

// Calls fn once per distinct module name. A nonzero result from fn ends the listing and is
// returned as is, leaving the error text alone; finding no module still returns 0, with a note in
// the error text. The strings passed to fn last only for that call.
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
            // Names are collected first because readdir() gives no useful order. Sorting is per
            // folder, so the listing as a whole follows folder order.
            std::vector<std::string> names;
            while (struct dirent *e = readdir(dir))
                names.emplace_back(e->d_name);
            closedir(dir);
            std::sort(names.begin(), names.end());
            for (const std::string &n : names) {
                if (n.size() <= 3 || n.compare(n.size() - 3, 3, ".so") != 0)
                    continue;
                std::string stem = n.substr(0, n.size() - 3);
                // Exactly one '%' is required: "UCS-4BE%BIG5-HKSCS2004.so" splits into from
                // "UCS-4BE" and to "BIG5-HKSCS2004".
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
                // The first folder holding a usable file wins, as in acquire(), so the listed path
                // is the one an open would pick.
                bool dup = false;
                for (const std::string &s : seen)
                    dup |= (s == stem);
                if (dup)
                    continue;
                // The stem is not added to seen here, so a file of the same name in a later folder
                // can still be listed.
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
        // An empty note clears the text left by an earlier call.
        set_error(note);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
    return 0;
}

} // extern "C"
