// Fuzz target: the loader's handling of codeset names that users type,
// through libicv's public functions. Two names come from the fuzz input; a
// name must be refused unless it is 1 to ICV_NAME_MAX letters, digits and
// "-_.:" without "..", so that no name can reach a file outside the module
// directory; an accepted name canonicalises to the codeset the codeset
// catalogue gives it (by its name or an alias, in any case) or else to
// itself, and canonicalising again changes nothing.
// Opening succeeds exactly for the pairs that a module file of the module
// directory serves, the names given with or without iconv(1)'s suffixes
// ("//TRANSLIT", "//IGNORE", a bare "//", in any order and case).
//
// Layout of the fuzz input: one byte of buffer size, then the two names
// separated by a NUL byte.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

#include "encodings/catalogue.h"
#include "fuzz/fuzz_check.h"
#include "libicv/icv.h"

namespace {

bool acceptable(const std::string &n)
{
    if (n.empty() || n.size() > ICV_NAME_MAX || n.find("..") != std::string::npos)
        return false;
    for (unsigned char c : n)
        if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':'))
            return false;
    return true;
}

// The catalogue's canonical name for a name or alias in any case, or "".
std::string catalogued(const std::string &n)
{
    for (const icv_codeset &c : icv_codesets) {
        if (strcasecmp(n.c_str(), c.name) == 0)
            return c.name;
        for (const char *const *list : {c.aliases, c.libicv_aliases})
            for (size_t i = 0; i < ICV_CODESET_MAX_ALIASES && list[i] != nullptr; ++i)
                if (strcasecmp(n.c_str(), list[i]) == 0)
                    return c.name;
    }
    return "";
}

// Checks icv_canonical_name on one name; returns the canonical name or "".
std::string check_name(const std::string &name, size_t room)
{
    char *buf = static_cast<char *>(std::malloc(room ? room : 1));
    ICV_CHECK(buf);
    errno = 0;
    int r = icv_canonical_name(name.c_str(), room ? buf : nullptr, room);
    int e = errno;
    std::string canon;
    if (!acceptable(name)) {
        ICV_CHECK(r == -1 && e == EINVAL);
    } else if (r == 0) {
        canon = buf;
        ICV_CHECK(canon.size() < room);
        const std::string known = catalogued(name);
        ICV_CHECK(canon == (known.empty() ? name : known));
        ICV_CHECK(acceptable(canon));
        char again[ICV_NAME_MAX + 1];
        ICV_CHECK(icv_canonical_name(canon.c_str(), again, sizeof again) == 0 && canon == again);
    } else {
        ICV_CHECK(r == -1 && e == ERANGE); // only the room can be short
        char big[ICV_NAME_MAX + 1];
        ICV_CHECK(icv_canonical_name(name.c_str(), big, sizeof big) == 0);
        canon = big;
        ICV_CHECK(canon.size() >= room);
    }
    std::free(buf);
    return canon;
}

bool ends_with_nocase(const std::string &s, const char *suffix)
{
    size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The name that icv_open looks up: without the suffixes.
std::string without_suffixes(std::string n)
{
    for (bool again = true; again;) {
        again = false;
        for (const char *sfx : {"//TRANSLIT", "//IGNORE", "//"})
            if (ends_with_nocase(n, sfx)) {
                n.resize(n.size() - std::strlen(sfx));
                again = true;
                break;
            }
    }
    return n;
}

// A module file of the module directory serves the pair.
bool served(const std::string &from, const std::string &to)
{
    if (from.empty() || to.empty())
        return false;
    std::string path = std::string(ICV_FUZZ_MODULE_DIR) + "/" + from + "%" + to + ".so";
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("ICV_MODULE_PATH", ICV_FUZZ_MODULE_DIR, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    size_t room = data[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    std::string to = rest.substr(0, nul);
    std::string from = nul == std::string::npos ? std::string("UCS-4BE") : rest.substr(nul + 1);
    from = from.substr(0, from.find('\0'));

    std::string cto = check_name(to, room), cfrom = check_name(from, room);
    if (cto.empty())
        cto = check_name(to, ICV_NAME_MAX + 1);
    if (cfrom.empty())
        cfrom = check_name(from, ICV_NAME_MAX + 1);

    std::string bto = without_suffixes(to), bfrom = without_suffixes(from);
    std::string pair_to = bto == to ? cto : check_name(bto, ICV_NAME_MAX + 1);
    std::string pair_from = bfrom == from ? cfrom : check_name(bfrom, ICV_NAME_MAX + 1);
    bool ok = served(pair_from, pair_to);
    errno = 0;
    icv_t cd = icv_open(to.c_str(), from.c_str());
    if (cd != (icv_t)-1) {
        ICV_CHECK(ok);
        ICV_CHECK(icv_close(cd) == 0);
    } else {
        ICV_CHECK(!ok);
        ICV_CHECK(errno == EINVAL);
    }
    return 0;
}
