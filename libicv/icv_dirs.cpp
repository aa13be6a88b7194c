// libicv: the module folders searched, the hint for a codeset name no
// module provides, and module files of another architecture.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "encodings/catalogue.h"
#include "libicv/icv.h"
#include "libicv/icv_internal.h"

#ifndef ICV_DEFAULT_MODULEDIR
#error "ICV_DEFAULT_MODULEDIR must name the installed module directory"
#endif
#ifndef ICV_RELATIVE_MODULEDIR
#error "ICV_RELATIVE_MODULEDIR must give the module directory relative to libicv"
#endif

namespace icv_internal {

namespace {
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

} // namespace

// The module directories to search; *from_env tells whether they come from
// ICV_MODULE_PATH (which may list none, as "ICV_MODULE_PATH=:" does).
std::vector<std::string> module_dirs(bool *from_env)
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
            // Of equally close names the 2004 edition (what "BIG5-HKSCS"
            // most likely means), then the first in order, whatever order
            // the folders list their files in.
            size_t d = edit_distance(f, folded(cand));
            auto before = [](const std::string &a, const std::string &b) {
                const bool a2004 = a == "BIG5-HKSCS2004", b2004 = b == "BIG5-HKSCS2004";
                return a2004 != b2004 ? a2004 : a < b;
            };
            if (d < best_d || (d == best_d && before(canon, best))) {
                best_d = d;
                best = canon;
            }
        };
        for (const std::string &p : provided)
            consider(p, p);
        for (const icv_codeset &c : icv_codesets)
            for (size_t i = 0; i < ICV_CODESET_MAX_ALIASES && c.aliases[i] != nullptr; ++i)
                consider(c.aliases[i], c.name);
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

} // namespace icv_internal
