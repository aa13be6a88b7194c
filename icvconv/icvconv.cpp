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
#include "icvconv/icvconv_codeset.h"
#include "icvconv/icvconv_converter.h"
#include "icvconv/icvconv_decode.h"
#include "icvconv/icvconv_messages.h"
#include "icvconv/icvconv_output.h"
#include "icvconv/icvconv_plan.h"
#include "icvconv/icvconv_standard.h"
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
    std::vector<std::string> big5;       // the editions of Big5-HKSCS listed, canonical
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
    for (const char *name : {from, to})
        if (icv_canonical_name(name, canon, sizeof canon) == 0
            && icvconv::is_big5hkscs(icvconv::codeset_of(canon))
            && std::find(c.big5.begin(), c.big5.end(), canon) == c.big5.end())
            c.big5.emplace_back(canon);
    return 0;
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
        ListCtx ctx{opt.verbose, 0, {}, {}};
        if (icv_list(list_one, &ctx) != 0)
            return 1;
        if (!ctx.big5.empty()) {
            std::sort(ctx.big5.begin(), ctx.big5.end());
            std::string names;
            for (const std::string &n : ctx.big5)
                names += (names.empty() ? "" : ", ") + n;
            printf("--unicode30-pua: every conversion into or from %s reads or writes the\n"
                   "  private-use code points of Unicode 3.0-era text for their characters\n",
                   names.c_str());
        }
        // No module at all is a failure, said as such; modules of another
        // architecture were left out, and --verbose names them.
        if (ctx.listed == 0 || (opt.verbose && *icv_strerror() != '\0'))
            fprintf(stderr, "%s: %s\n", progname, icv_strerror());
        return ctx.listed == 0 ? 1 : 0;
    }
    case icvconv::Action::to_standard:
        return icvconv::to_standard(opt);
    case icvconv::Action::convert:
        break;
    }

    icvconv::Plan plan;
    if (int status = icvconv::make_plan(opt, plan); status >= 0)
        return status;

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
