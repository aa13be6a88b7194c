// icvconv: converts files between codesets with the conversion modules that
// libicv loads, in the habits of iconv(1). The parts live in units of their
// own: option parsing (icvconv_args), help and usage messages
// (icvconv_messages), the streaming converter that feeds the module
// (icvconv_converter) with the C library's decoding before it
// (icvconv_decode) and encoding after it (icvconv_encode), going through a
// piece one character at a time (icvconv_recheck), what the module reads
// (icvconv_codeset), the counts of --verbose (icvconv_counts), the progress
// line (icvconv_progress), and the output file with its signal handling
// (icvconv_output).
#include "icvconv/icvconv_args.h"
#include "icvconv/icvconv_converter.h"
#include "icvconv/icvconv_decode.h"
#include "icvconv/icvconv_messages.h"
#include "icvconv/icvconv_output.h"
#include "libicv/icv.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#ifndef ICV_VERSION
#define ICV_VERSION "unknown"
#endif

namespace {

using icvconv::progname;
using icvconv::shown;

struct ListCtx {
    bool verbose;
    unsigned listed;
    std::vector<std::string> decoded_to; // targets listed as decoded already
};

int list_one(const char *from, const char *to, const char *path, void *ctx)
{
    ListCtx &c = *static_cast<ListCtx *>(ctx);
    ++c.listed;
    if (c.verbose)
        printf("%s -> %s\t%s\n", from, to, path);
    else
        printf("%s -> %s\n", from, to);
    char canon[ICV_NAME_MAX + 1];
    std::string t = to;
    if (icv_canonical_name(from, canon, sizeof canon) == 0
        && (strcmp(canon, "UTF-8") == 0 || strcmp(canon, "UCS-4BE") == 0)
        && std::find(c.decoded_to.begin(), c.decoded_to.end(), t) == c.decoded_to.end()) {
        c.decoded_to.push_back(t);
        printf("any codeset of the C library's iconv -> %s\t(decoded by icvconv)\n", to);
    }
    if (icv_canonical_name(to, canon, sizeof canon) == 0 && strcmp(canon, "UCS-4BE") == 0)
        printf("%s -> any codeset of the C library's iconv\t(encoded by icvconv)\n", from);
    return 0;
}

bool ends_with_nocase(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// iconv(1)'s suffixes of a codeset name: "//TRANSLIT" transliterates,
// "//IGNORE" leaves out what cannot be converted (as -c), in any order and
// case; a bare trailing "//" means nothing. Returns the name without them.
std::string strip_suffixes(std::string name, int *flags)
{
    while (true) {
        if (ends_with_nocase(name, "//TRANSLIT")) {
            *flags |= ICV_NON_ID_TRANSLITERATE;
            name.resize(name.size() - 10);
        } else if (ends_with_nocase(name, "//IGNORE")) {
            *flags |= ICV_ILLEGAL_DISCARD | ICV_NON_ID_DISCARD;
            name.resize(name.size() - 8);
        } else if (ends_with_nocase(name, "//")) {
            name.resize(name.size() - 2);
        } else if (ends_with_nocase(name, "/TRANSLIT") || ends_with_nocase(name, "/IGNORE")) {
            // The second suffix of "//TRANSLIT//IGNORE" may be written "/IGNORE".
            size_t slash = name.rfind('/');
            std::string s = name.substr(slash + 1);
            *flags |= strcasecmp(s.c_str(), "TRANSLIT") == 0
                          ? ICV_NON_ID_TRANSLITERATE
                          : (ICV_ILLEGAL_DISCARD | ICV_NON_ID_DISCARD);
            name.resize(slash);
        } else {
            // With //TRANSLIT, //IGNORE leaves out invalid input only (as in
            // libicv): discarding would win over transliteration.
            if (*flags & ICV_NON_ID_TRANSLITERATE)
                *flags &= ~ICV_NON_ID_DISCARD;
            return name;
        }
    }
}

std::string canonical(const std::string &name)
{
    char canon[ICV_NAME_MAX + 1];
    return icv_canonical_name(name.c_str(), canon, sizeof canon) == 0 ? canon : name;
}

// Whether a module of the module directories converts from or to name.
bool a_module_knows(const std::string &name)
{
    struct Ctx {
        std::string canon;
        bool found;
    } ctx{canonical(name), false};
    icv_list(
        [](const char *from, const char *to, const char *, void *c) {
            Ctx &x = *static_cast<Ctx *>(c);
            x.found = canonical(from) == x.canon || canonical(to) == x.canon;
            return x.found ? 1 : 0;
        },
        &ctx);
    return ctx.found;
}

bool c_library_knows(const std::string &to, const char *from)
{
    iconv_t t = iconv_open(to.c_str(), from);
    if (t == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(t);
    return true;
}

// A standard descriptor the program was started without is held by
// /dev/null, opened the wrong way round for its use (standard input for
// writing only, the outputs for reading only), so that no file opened
// later takes its number, and reading or writing it fails with "Bad file
// descriptor", as it would have.
void hold_closed_standard_fds()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    hold_closed_standard_fds();
    icvconv::ParsedArgs args = icvconv::parse_args(argc, argv);
    if (args.status != icvconv::Status::ok)
        return icvconv::usage_error(args.error);
    icvconv::Options &opt = args.options;
    switch (args.action) {
    case icvconv::Action::help:
        icvconv::print_help();
        return 0;
    case icvconv::Action::version:
        printf("icvconv (libicv) %s\n", ICV_VERSION);
        return 0;
    case icvconv::Action::list: {
        ListCtx ctx{opt.verbose, 0, {}};
        if (icv_list(list_one, &ctx) != 0)
            return 1;
        // No module at all is a failure, said as such; modules of another
        // architecture were left out, and --verbose names them.
        if (ctx.listed == 0 || (opt.verbose && *icv_strerror() != '\0'))
            fprintf(stderr, "%s: %s\n", progname, icv_strerror());
        return ctx.listed == 0 ? 1 : 0;
    }
    case icvconv::Action::convert:
        break;
    }

    int unused = 0;
    const std::string from = strip_suffixes(opt.from, &unused);
    const std::string to = strip_suffixes(opt.to, &opt.flags);
    const int flags = opt.flags;
    // Whether the module's own flags decide on characters without a
    // counterpart; otherwise the tool stops at the first one.
    const bool module_decides =
        (flags & (ICV_NON_ID_DISCARD | ICV_NON_ID_REPLACE_HEX | ICV_NON_ID_TRANSLITERATE))
        || opt.replace_unmapped;
    const bool tool_hex = (flags & ICV_NON_ID_REPLACE_HEX) && !(flags & ICV_NON_ID_DISCARD);

    icvconv::Plan plan;
    plan.to_name = shown(opt.to);
    plan.unmapped = module_decides ? icvconv::Unmapped::module : icvconv::Unmapped::fail;
    // A module for the pair itself; else one from a codeset the C library
    // decodes the input into (UTF-8 first, where the edition's encoder
    // takes it); else one to UCS-4BE with its output encoded by the C
    // library. UCS-4BE into BIG5-HKSCS2004 goes the second way too, so that
    // it gets the whole edition as every other input does; the designed
    // module, which covers its own table, only when asked for.
    const icv_t NONE = reinterpret_cast<icv_t>(-1);
    plan.module_from = canonical(from);
    const bool designed_pair = plan.module_from == "UCS-4BE" && canonical(to) == "BIG5-HKSCS2004";
    if (opt.designed_module && !designed_pair)
        return icvconv::usage_error("--designed-module is for -f UCS-4BE -t BIG5-HKSCS2004");
    // Transliterating into Big5-HKSCS (either edition has every composed
    // letter of the table), the decoded text is composed first: the input
    // goes through the C library's decoding, UTF-8 too.
    const bool compose = (flags & ICV_NON_ID_TRANSLITERATE)
                         && !(flags & (ICV_NON_ID_DISCARD | ICV_NON_ID_REPLACE_HEX))
                         && (canonical(to) == "BIG5-HKSCS2004" || canonical(to) == "BIG5-HKSCS2008")
                         && !opt.designed_module;
    std::string why;
    int open_errno = EINVAL;
    if ((!designed_pair || opt.designed_module) && !compose) {
        plan.cd = icv_open_flags(to.c_str(), from.c_str(), flags);
        open_errno = errno;
        why = plan.cd == NONE ? icv_strerror() : "";
    }
    if (plan.cd == NONE && open_errno == EINVAL && !opt.designed_module) {
        // The module sees the decoded text; escapes of characters without a
        // counterpart must name the file's own bytes, which only the tool
        // knows.
        int dflags = tool_hex ? flags & ~ICV_NON_ID_REPLACE_HEX : flags;
        std::string tried;
        for (const char *into : {"UTF-8", "UCS-4BE"}) {
            if ((into == plan.module_from && !designed_pair && !compose)
                || !c_library_knows(into, from.c_str()))
                continue;
            plan.cd = icv_open_flags(to.c_str(), into, dflags);
            if (plan.cd != NONE) {
                plan.decode_from = from;
                plan.module_from = into;
                plan.compose = compose && plan.module_from == "UTF-8";
                if (tool_hex)
                    plan.unmapped = icvconv::Unmapped::hex;
                break;
            }
            // Name every module that was looked for.
            std::string second = icv_strerror();
            const std::string no = "no module ";
            size_t cut = second.find(" in ");
            if (second.compare(0, no.size(), no) == 0 && cut != std::string::npos)
                second = second.substr(no.size(), cut - no.size());
            tried += (tried.empty() ? "" : " or ") + second;
        }
        if (plan.cd == NONE && !tried.empty())
            why +=
                (why.empty() ? "" : "; nor ") + tried + " for the input decoded by the C library";
    }
    if (plan.cd == NONE && open_errno == EINVAL && c_library_knows(to, "UCS-4BE")) {
        icv_t cd = icv_open_flags("UCS-4BE", from.c_str(), flags);
        if (cd != reinterpret_cast<icv_t>(-1)) {
            // Escapes of the input's bytes, and bytes restored from escapes,
            // are the module's output; the C library would read them as text.
            const char *needs = tool_hex ? "--hex-unmapped"
                                : (flags & (ICV_ILLEGAL_RESTORE_HEX | ICV_NON_ID_RESTORE_HEX))
                                    ? "--restore-hex"
                                    : nullptr;
            if (needs != nullptr) {
                icv_close(cd);
                fprintf(stderr,
                        "%s: %s needs a module that writes %s; the C library"
                        " writes it here\n",
                        progname, needs, shown(to).c_str());
                return icvconv::EXIT_USAGE;
            }
            plan.cd = cd;
            plan.post = to;
        }
    }
    if (plan.cd == NONE) {
        // Whether the C library knows the names either.
        std::string unknown;
        if (!c_library_knows(to, "UTF-8") && !a_module_knows(to))
            unknown = shown(to);
        if (!c_library_knows("UTF-8", from.c_str()) && !a_module_knows(from))
            unknown += (unknown.empty() ? "" : " and ") + shown(from);
        if (!unknown.empty())
            why += "; the C library's iconv does not know " + unknown + " either";
        fprintf(stderr, "%s: cannot convert from %s to %s: %s\n", progname, shown(opt.from).c_str(),
                shown(opt.to).c_str(), why.c_str());
        return 1;
    }
    if (opt.verbose && *icv_strerror() != '\0')
        fprintf(stderr, "%s: %s\n", progname, icv_strerror());
    // The converter warns at the first character that needs transliterating.
    plan.module_transliterates = (flags & ICV_NON_ID_TRANSLITERATE) && plan.post.empty()
                                 && !(flags & (ICV_NON_ID_DISCARD | ICV_NON_ID_REPLACE_HEX));

    icvconv::Output output;
    if (!output.open(opt.output)) {
        icv_close(plan.cd);
        return 1;
    }
    plan.out_name = output.write_name();
    icvconv::remove_output_on_signals();

    bool ok = true, all_read = true;
    {
        icvconv::Converter conv(opt, plan, output.fd());
        if (!conv.ready()) {
            fprintf(stderr, "%s: cannot convert to %s: %s\n", progname, shown(opt.to).c_str(),
                    strerror(errno));
            ok = false;
        }
        std::vector<std::string> files = opt.files;
        if (files.empty())
            files.emplace_back("-");
        for (size_t i = 0; ok && i < files.size(); ++i) {
            const std::string &f = files[i];
            bool is_stdin = f == "-";
            int fd = is_stdin ? STDIN_FILENO : open(f.c_str(), O_RDONLY | O_CLOEXEC);
            std::string name = is_stdin ? "(standard input)" : shown(f);
            struct stat st;
            if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                close(fd);
                fd = -1;
                errno = EISDIR;
            }
            if (fd < 0) {
                // As iconv(1): reported, and the other files are converted.
                fprintf(stderr, "%s: %s: %s\n", progname, name.c_str(), strerror(errno));
                all_read = false;
                continue;
            }
            ok = conv.convert(fd, name);
            if (!is_stdin)
                close(fd);
        }
        if (ok && opt.verbose && files.size() > 1)
            fprintf(stderr, "%s: in all: %s\n", progname, conv.total_text().c_str());
    }
    icv_close(plan.cd);
    // The output of the files that converted is kept when others could not
    // be read, as with iconv(1); a failed conversion leaves -o's file as it
    // was.
    if (!output.finish(ok))
        ok = false;
    return ok && all_read ? 0 : 1;
}
