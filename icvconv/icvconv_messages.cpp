// icvconv's help text and usage errors; see icvconv_messages.h.
#include "icvconv/icvconv_messages.h"

#include <dlfcn.h>
#include <stdio.h>

#include "libicv/icv.h"

namespace icvconv {

// Holds the texts icvconv prints about itself, and the escaping that makes names from outside
// printable. Errors and the warning go to standard error and the help to standard output, so
// messages do not mix with converted text. A name is meant to pass through shown before it enters
// a message, since the printing functions escape nothing themselves. The only state kept between
// calls is whether the transliteration library has been looked for.
const char *const progname = "icvconv";

// Returns the exit status so that a caller can print and leave in one statement, as make_plan
// does; there -1 means that a plan was made, so the two cannot be confused.
int usage_error(const std::string &message)
{
    // The message is an argument and not the format, so a percent sign in it prints as it is.
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", progname, message.c_str(),
            progname);
    return EXIT_USAGE;
}

// Works byte by byte, not by character. With codeset false, bytes from 0x80 up pass unchanged and
// nothing is cut, so a UTF-8 file name stays readable and whole.
std::string shown(const std::string &name, bool codeset)
{
    // Counts bytes of the name, not of the result: 64 escaped bytes give 256 characters before the
    // dots.
    constexpr size_t MAX_SHOWN = 64;
    std::string s;
    size_t n = 0;
    // Unsigned, because a negative char would pass the test for being below 0x20 and print with
    // sign-extended digits.
    for (unsigned char c : name) {
        // Tested before the byte is counted: a name of exactly 64 bytes appears whole, and the
        // dots need a 65th.
        if (codeset && n == MAX_SHOWN) {
            s += "...";
            break;
        }
        ++n;
        // The backslash is escaped too, so that a name holding the four characters \x41 shows as
        // \x5Cx41 and cannot pass for an escaped byte.
        if (c < 0x20 || c == 0x7F || c == '\\' || (codeset && c >= 0x80)) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

void warn_if_no_transliteration()
{
    static bool checked = false;
    if (checked)
        return;
    // Set before the probe, so neither outcome is looked for again.
    checked = true;
    // Loads the library instead of testing for the file, so one that exists but cannot be loaded
    // brings the warning too.
    void *h = dlopen(ICV_TRANSLIT_LIB_PATH, RTLD_LAZY | RTLD_LOCAL);
    if (h != nullptr) {
        dlclose(h);
        return;
    }
    fprintf(stderr,
            "%s: warning: no transliteration library at %s, where the modules look for it;"
            " characters without a counterpart become \"?\" (install with PREFIX=/usr, or link"
            " <prefix>/lib/iconv/cjkv_translit.so.1 there)\n",
            progname, ICV_TRANSLIT_LIB_PATH);
}

void print_help()
{
    // This is a printf format: a literal percent sign must be doubled, as in FROM%%TO.so. The
    // status 64 is typed out here and has to follow EXIT_USAGE.
    printf("Usage: %s -f FROM -t TO [OPTION...] [FILE...]\n"
           "Convert the text of each FILE (standard input when none is given or\n"
           "FILE is -) from codeset FROM to codeset TO.\n"
           "\n"
           "  -f, --from-code=NAME   codeset of the input\n"
           "  -t, --to-code=NAME     codeset of the output\n"
           "  -o, --output=FILE      write to FILE instead of standard output (-: standard\n"
           "                         output); a regular file is replaced only when the\n"
           "                         conversion succeeds\n"
           "  -l, --list             list the conversions the module directory offers\n"
           "  -c                     same as --discard-invalid --discard-unmapped\n"
           "  -s, --silent           no message about invalid input\n"
           "      --discard-invalid  leave out invalid input\n"
           "      --replace-invalid  write a replacement for invalid input\n"
           "      --hex-invalid      write invalid input as hex escapes\n"
           "      --discard-unmapped leave out characters that have no counterpart\n"
           "      --replace-unmapped write characters that have no counterpart as \"?\"\n"
           "      --hex-unmapped     write characters that have no counterpart as hex\n"
           "                         escapes\n"
           "      --transliterate    transliterate characters that have no counterpart\n"
           "                         (\"?\" where no transliteration fits)\n"
           "      --restore-hex      turn hex escapes in the input back into bytes\n"
           "      --designed-module  UCS-4BE input to BIG5-HKSCS2004 through the designed\n"
           "                         module UCS-4BE%%BIG5-HKSCS2004.so, which covers its own\n"
           "                         table only (not the whole 2004 edition)\n"
           "      --unicode30-pua    read the private-use code points of Unicode 3.0-era\n"
           "                         text as the HKSCS characters they stood for (into\n"
           "                         Big5-HKSCS), or write them for those (from it)\n"
           "      --unicode30-to-standard\n"
           "                         copy UTF-8 text with those private-use code points\n"
           "                         replaced by their standard ones, saying how many on\n"
           "                         standard error; nothing else changes (no -f, -t)\n"
           "      --verbose          report how many characters had no counterpart\n"
           "      --progress         show progress on standard error (a terminal)\n"
           "      --buffer-size=N    read N bytes at a time (1 to 67108864; 65536)\n"
           "      --help             show this help and exit\n"
           "      --version          show the version and exit\n"
           "\n"
           "TO may end in //TRANSLIT (as --transliterate) or //IGNORE (as -c).\n"
           "A module FROM%%TO.so converts; without one, input in any codeset the C\n"
           "library's iconv knows is decoded by it for a module from UTF-8 (or\n"
           "UCS-4BE), and a module to UCS-4BE writes any codeset it knows. UCS-4BE\n"
           "input to BIG5-HKSCS2004 is decoded too, unless --designed-module.\n"
           "A character without a counterpart stops the conversion (exit status 1)\n"
           "unless an option says otherwise. The modules are searched in\n"
           "ICV_MODULE_PATH (a colon-separated list of directories) when it is\n"
           "set, else in the installed module directory.\n"
           "Exit status: 0 on success, 1 on invalid input or another failure,\n"
           "64 on a usage error.\n",
           progname);
}

} // namespace icvconv
