// Option parsing of icvconv; see icvconv_args.h.
#include "icvconv/icvconv_args.h"

#include <errno.h>
#include <getopt.h>
#include <stdlib.h>
#include <string.h>

namespace icvconv {

namespace {

constexpr char SHORT_OPTS[] = ":f:t:o:lcs";

enum {
    OPT_DISCARD_INVALID = 256,
    OPT_REPLACE_INVALID,
    OPT_HEX_INVALID,
    OPT_DISCARD_UNMAPPED,
    OPT_REPLACE_UNMAPPED,
    OPT_HEX_UNMAPPED,
    OPT_TRANSLITERATE,
    OPT_RESTORE_HEX,
    OPT_VERBOSE,
    OPT_PROGRESS,
    OPT_HELP,
    OPT_VERSION,
    OPT_BUFFER_SIZE,
    OPT_DESIGNED_MODULE,
    OPT_LEGACY_PUA,
    OPT_TO_STANDARD,
};

const struct option LONG_OPTS[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"list", no_argument, nullptr, 'l'},
    {"silent", no_argument, nullptr, 's'},
    {"discard-invalid", no_argument, nullptr, OPT_DISCARD_INVALID},
    {"replace-invalid", no_argument, nullptr, OPT_REPLACE_INVALID},
    {"hex-invalid", no_argument, nullptr, OPT_HEX_INVALID},
    {"discard-unmapped", no_argument, nullptr, OPT_DISCARD_UNMAPPED},
    {"replace-unmapped", no_argument, nullptr, OPT_REPLACE_UNMAPPED},
    {"hex-unmapped", no_argument, nullptr, OPT_HEX_UNMAPPED},
    {"transliterate", no_argument, nullptr, OPT_TRANSLITERATE},
    {"restore-hex", no_argument, nullptr, OPT_RESTORE_HEX},
    {"verbose", no_argument, nullptr, OPT_VERBOSE},
    {"designed-module", no_argument, nullptr, OPT_DESIGNED_MODULE},
    {"unicode30-pua", no_argument, nullptr, OPT_LEGACY_PUA},
    {"unicode30-to-standard", no_argument, nullptr, OPT_TO_STANDARD},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    // Read size in bytes; small values let tests split characters across
    // reads.
    {"buffer-size", required_argument, nullptr, OPT_BUFFER_SIZE},
    {nullptr, 0, nullptr, 0},
};

bool parse_size(const char *s, size_t *out)
{
    char *end;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v == 0 || v > MAX_BUFSIZE || s[0] == '-')
        return false;
    *out = static_cast<size_t>(v);
    return true;
}

ParsedArgs usage(std::string message)
{
    ParsedArgs r;
    r.status = Status::usage_error;
    r.error = std::move(message);
    return r;
}

// The option getopt_long refused. An unknown option letter is named by
// itself: within a group such as "-xc" optind has not moved on yet, so
// argv[optind - 1] would be the argument before the group. A refused long
// option (unknown, ambiguous, or given a value it does not take) is named as
// it was written; optopt is 0 for it, or the value of an option that takes
// no value, which is 256 and up or a letter that is always accepted alone.
// (A letter is stored as a char, so bytes from 0x80 up come out negative.)
std::string refused_option(char **argv)
{
    if (optopt < 0 || (optopt > 0 && optopt < 256 && !strchr("ftolcs", optopt)))
        return std::string("-") + static_cast<char>(optopt);
    return argv[optind - 1];
}

} // namespace

ParsedArgs parse_args(int argc, char **argv)
{
    ParsedArgs r;
    Options &o = r.options;
    // 0 rather than 1 also drops what getopt kept of an earlier, unfinished
    // parse (a position inside a group of option letters).
    optind = 0;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, SHORT_OPTS, LONG_OPTS, nullptr)) != -1) {
        switch (c) {
        case 'f':
            o.from = optarg;
            break;
        case 't':
            o.to = optarg;
            break;
        case 'o':
            // An empty name is no file; "-" is standard output, as for
            // the input operands.
            if (optarg[0] == '\0')
                return usage("the output file name is empty");
            o.output = optarg;
            break;
        case 'l':
            r.action = Action::list;
            break;
        case 'c':
            o.flags |= ICV_ILLEGAL_DISCARD | ICV_NON_ID_DISCARD;
            break;
        case 's':
            o.silent = true;
            break;
        case OPT_DISCARD_INVALID:
            o.flags |= ICV_ILLEGAL_DISCARD;
            break;
        case OPT_REPLACE_INVALID:
            o.flags |= ICV_REPLACE_INVALID;
            break;
        case OPT_HEX_INVALID:
            o.flags |= ICV_ILLEGAL_REPLACE_HEX;
            break;
        case OPT_DISCARD_UNMAPPED:
            o.flags |= ICV_NON_ID_DISCARD;
            break;
        case OPT_REPLACE_UNMAPPED:
            o.replace_unmapped = true;
            break;
        case OPT_HEX_UNMAPPED:
            o.flags |= ICV_NON_ID_REPLACE_HEX;
            break;
        case OPT_TRANSLITERATE:
            o.flags |= ICV_NON_ID_TRANSLITERATE;
            break;
        case OPT_RESTORE_HEX:
            o.flags |= ICV_ILLEGAL_RESTORE_HEX | ICV_NON_ID_RESTORE_HEX;
            break;
        case OPT_VERBOSE:
            o.verbose = true;
            break;
        case OPT_DESIGNED_MODULE:
            o.designed_module = true;
            break;
        case OPT_LEGACY_PUA:
            o.legacy_pua = true;
            break;
        case OPT_TO_STANDARD:
            if (r.action != Action::list)
                r.action = Action::to_standard;
            break;
        case OPT_PROGRESS:
            o.progress = true;
            break;
        case OPT_BUFFER_SIZE:
            if (!parse_size(optarg, &o.bufsize))
                return usage(std::string("invalid buffer size '") + optarg + "'");
            break;
        case OPT_HELP:
            r.action = Action::help;
            return r;
        case OPT_VERSION:
            r.action = Action::version;
            return r;
        case ':':
            // Only the last argument can lack its value, and optind has
            // moved past it.
            return usage(std::string("option '") + argv[optind - 1] + "' needs an argument");
        default:
            return usage("unknown option '" + refused_option(argv) + "'");
        }
    }
    for (int i = optind; i < argc; ++i)
        o.files.emplace_back(argv[i]);
    if (r.action == Action::to_standard) {
        // -f and -t, if given, must name UTF-8: to_standard checks them.
        if (o.legacy_pua || o.flags != 0 || o.replace_unmapped || o.designed_module)
            return usage("--unicode30-to-standard takes no conversion options");
        return r;
    }
    // -l converts nothing: a file operand beside it is a mistake, said as such.
    if (r.action == Action::list && !o.files.empty())
        return usage("-l takes no file operands");
    if (r.action != Action::list && (o.from.empty() || o.to.empty()))
        return usage("both -f FROM and -t TO are needed");
    return r;
}

} // namespace icvconv
