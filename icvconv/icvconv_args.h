// Command-line options of icvconv: parsed into a plain record, with usage
// errors returned as messages rather than printed, so that the parser can
// run in-process (tests, fuzzing) as often as needed.
#ifndef FRAMEWORK_ICVCONV_ARGS_H
#define FRAMEWORK_ICVCONV_ARGS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "libicv/icv.h"

namespace icvconv {

// Read size per input read, in bytes.
inline constexpr size_t DEFAULT_BUFSIZE = 64 * 1024;
inline constexpr size_t MAX_BUFSIZE = 64 * 1024 * 1024;

// Every flag bit an option can set; the others are never set.
inline constexpr int OPTION_FLAGS = ICV_REPLACE_INVALID | ICV_ILLEGAL_DISCARD
                                    | ICV_ILLEGAL_REPLACE_HEX | ICV_ILLEGAL_RESTORE_HEX
                                    | ICV_NON_ID_DISCARD | ICV_NON_ID_REPLACE_HEX
                                    | ICV_NON_ID_RESTORE_HEX | ICV_NON_ID_TRANSLITERATE;

struct Options {
    std::string from, to;
    std::string output; // empty or "-": standard output
    int flags = 0;      // ICV_* bits for icv_open_flags, within OPTION_FLAGS
    // --replace-unmapped: characters without a counterpart become the
    // module's replacement ("?"); the flag word has no bit for it, since it
    // is what a module does when no non-identical bit is set.
    bool replace_unmapped = false;
    bool silent = false, verbose = false, progress = false;
    // --designed-module: UCS-4BE input to BIG5-HKSCS2004 through the
    // designed module, which covers its own table only.
    bool designed_module = false;
    // --unicode30-pua: the private-use code points of Unicode 3.0-era text read
    // as their characters (into Big5-HKSCS) or written for them (from it).
    bool legacy_pua = false;
    size_t bufsize = DEFAULT_BUFSIZE; // 1 .. MAX_BUFSIZE
    std::vector<std::string> files;   // operands in command-line order
};

enum class Status {
    ok,
    usage_error, // exit status 64, with the message in ParsedArgs::error
};

enum class Action {
    convert, // from and to are both non-empty
    // --unicode30-to-standard: UTF-8 in and out, the private-use code points of
    // Unicode 3.0-era text replaced by their standard ones; -f and -t, if
    // given, are UTF-8
    to_standard,
    list,    // -l: the whole command line was accepted; from/to may be empty
    help,    // --help, version: parsing stopped at the option, the
    version, // arguments after it were not looked at
};

struct ParsedArgs {
    Status status = Status::ok;
    Action action = Action::convert;
    // For usage_error: what is wrong, without the program name or a hint
    // (for example "unknown option '--bogus'"). Empty otherwise.
    std::string error;
    Options options;
};

// Parses argv[1..argc) in the habits of iconv(1): options and operands may
// be mixed, "--" ends the options, long options may be abbreviated.
// argv[0] is not looked at; the order of the argv pointers may change (as
// with getopt), the strings are not written to. Uses getopt_long, whose
// state is global: not for concurrent use from several threads.
ParsedArgs parse_args(int argc, char **argv);

} // namespace icvconv

#endif
