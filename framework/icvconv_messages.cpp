// icvconv's help text and usage errors; see icvconv_messages.h.
#include "framework/icvconv_messages.h"

#include <stdio.h>

namespace icvconv {

// Holds the program's name and the two texts a user gets about calling it: a usage error on
// standard error, and the help on standard output. Both insert the name from this one constant, so
// messages and help agree on it. Neither function ends the process; the usage error hands back an
// exit status for its caller to pass on.
const char *const progname = "icvconv";

// Returns EXIT_USAGE whatever the message, so a caller can report the error and give its own
// result in one statement.
int usage_error(const std::string &message)
{
    // The message is passed as an argument and not as the format, so a percent sign in a user's
    // file or codeset name prints as it is.
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", progname, message.c_str(),
            progname);
    return EXIT_USAGE;
}

// The adjacent literals form one printf format with a single %s, matched by the one argument at
// the end. A literal percent sign added to the text would have to be written as %%.
void print_help()
{
    printf("Usage: %s -f FROM -t TO [OPTION...] [FILE...]\n"
           "Convert the text of each FILE (standard input when none is given or\n"
           "FILE is -) from codeset FROM to codeset TO.\n"
           "\n"
           "  -f, --from-code=NAME   codeset of the input\n"
           "  -t, --to-code=NAME     codeset of the output\n"
           "  -o, --output=FILE      write to FILE (replaced only when the conversion\n"
           "                         succeeds) instead of standard output\n"
           "  -l, --list             list the conversions the module directory offers\n"
           "  -c                     same as --discard-invalid --discard-unmapped\n"
           "  -s, --silent           no message about invalid input\n"
           "      --discard-invalid  leave out invalid input\n"
           "      --replace-invalid  write a replacement for invalid input\n"
           "      --hex-invalid      write invalid input as hex escapes\n"
           "      --discard-unmapped leave out characters that have no counterpart\n"
           "      --hex-unmapped     write characters that have no counterpart as hex\n"
           "                         escapes\n"
           "      --transliterate    transliterate characters that have no counterpart\n"
           "      --restore-hex      turn hex escapes in the input back into bytes\n"
           "      --verbose          report how many characters had no counterpart\n"
           "      --progress         show progress on standard error (a terminal)\n"
           "      --help             show this help and exit\n"
           "      --version          show the version and exit\n"
           "\n"
           "FROM may also be UTF-8, UTF-16, UTF-16LE or UTF-16BE for a conversion\n"
           "offered from UCS-4BE: the input is decoded first.\n"
           "Characters without a counterpart are written as \"?\" unless an option\n"
           "says otherwise. The modules are searched in ICV_MODULE_PATH (a\n"
           "colon-separated list of directories) when it is set, else in the\n"
           "installed module directory.\n"
           "Exit status: 0 on success, 1 on invalid input or another failure,\n"
           "64 on a usage error.\n",
           progname);
}

} // namespace icvconv
