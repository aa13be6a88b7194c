// icvconv: converts files between codesets with the conversion modules that
// libicv loads, in the habits of iconv(1). The parts live in units of their
// own: option parsing (icvconv_args), help and usage messages
// (icvconv_messages), decoding of UTF-8/UTF-16 input (icvconv_decode),
// byte offsets for messages (icvconv_offsets), the streaming converter
// (icvconv_converter), the progress line (icvconv_progress), and the output
// file with its signal handling (icvconv_output).
#include "framework/icv.h"
#include "framework/icvconv_args.h"
#include "framework/icvconv_converter.h"
#include "framework/icvconv_decode.h"
#include "framework/icvconv_messages.h"
#include "framework/icvconv_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef ICV_VERSION
// Used when the build passes no version of its own; it reaches the user only through the version
// action.
#define ICV_VERSION "unknown"
#endif

namespace {

using icvconv::progname;

// Callback for icv_list, called with one conversion pair at a time. ctx must point to a bool,
// since it is cast back without a check; main passes &opt.verbose.
int list_one(const char *from, const char *to, const char *path, void *ctx)
{
    bool verbose = *static_cast<bool *>(ctx);
    if (verbose)
        printf("%s -> %s\t%s\n", from, to, path);
    else
        printf("%s -> %s\n", from, to);
    char canon[ICV_NAME_MAX + 1];
    // A module that reads UCS-4BE also serves UTF-8 and UTF-16 input through the decoder fallback
    // in main, so those sources are listed for the same target. The name is compared in canonical
    // form, so that an alias of UCS-4BE matches too.
    if (icv_canonical_name(from, canon, sizeof canon) == 0 && strcmp(canon, "UCS-4BE") == 0)
        printf("UTF-8, UTF-16, UTF-16LE, UTF-16BE -> %s\t(decoded by icvconv)\n", to);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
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
    case icvconv::Action::list:
        return icv_list(list_one, &opt.verbose) == 0 ? 0 : 1;
    case icvconv::Action::convert:
        break;
    }

    // Stays none when a module reads the source codeset itself, so that the input then goes to it
    // undecoded.
    icvconv::Decode dec = icvconv::Decode::none;
    icv_t cd = icv_open_flags(opt.to.c_str(), opt.from.c_str(), opt.flags);
    // Only EINVAL leads to the fallback; other errors are reported as they are. For example, if no
    // module takes UTF-8 to the target, the first open fails, decoder_for names a decoder, and the
    // second open asks for UCS-4BE to the same target.
    if (cd == reinterpret_cast<icv_t>(-1) && errno == EINVAL
        && (dec = icvconv::decoder_for(opt.from)) != icvconv::Decode::none) {
        cd = icv_open_flags(opt.to.c_str(), "UCS-4BE", opt.flags);
    }
    if (cd == reinterpret_cast<icv_t>(-1)) {
        fprintf(stderr, "%s: cannot convert from %s to %s: %s\n", progname, opt.from.c_str(),
                opt.to.c_str(), icv_strerror());
        return 1;
    }

    // Reached only with an open descriptor, so an unsupported conversion creates no output file.
    icvconv::OutputFile outfile;
    int outfd = STDOUT_FILENO;
    if (!opt.output.empty()) {
        outfile.path = opt.output;
        icvconv::remove_output_on_signals();
        if (!outfile.open_tmp()) {
            fprintf(stderr, "%s: %s: cannot create output file: %s\n", progname, opt.output.c_str(),
                    strerror(errno));
            icv_close(cd);
            return 1;
        }
        outfd = outfile.fd;
    }

    bool ok = true;
    {
        // One converter serves all the inputs, so its totals run across files. The enclosing block
        // destroys it before icv_close, because it works through cd, which main owns.
        icvconv::Converter conv(opt, cd, dec, outfd);
        std::vector<std::string> files = opt.files;
        if (files.empty())
            files.emplace_back("-");
        for (const std::string &f : files) {
            bool is_stdin = f == "-";
            int fd = is_stdin ? STDIN_FILENO : open(f.c_str(), O_RDONLY | O_CLOEXEC);
            std::string name = is_stdin ? "(standard input)" : f;
            if (fd < 0) {
                fprintf(stderr, "%s: %s: %s\n", progname, f.c_str(), strerror(errno));
                ok = false;
                // The first failure ends the run: later files are not read, and ok stays false for
                // the cleanup below.
                break;
            }
            ok = conv.convert(fd, name);
            // Standard input was not opened here, so it is left open.
            if (!is_stdin)
                close(fd);
            if (!ok)
                break;
        }
        // With a single file the total would only repeat the line that convert has already
        // printed.
        if (ok && opt.verbose && files.size() > 1)
            fprintf(stderr, "%s: %llu %s in all had no counterpart in %s\n", progname,
                    conv.non_identical(), conv.non_identical() == 1 ? "character" : "characters",
                    opt.to.c_str());
    }
    icv_close(cd);

    if (!opt.output.empty()) {
        // A named output is committed only after every input converted; a failed commit also makes
        // the exit status 1.
        if (!ok) {
            outfile.discard();
        } else if (!outfile.commit()) {
            fprintf(stderr, "%s: %s: cannot write output file: %s\n", progname, opt.output.c_str(),
                    strerror(errno));
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
