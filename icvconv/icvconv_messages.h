// icvconv's help text and usage errors, and the program name that every
// message of the tool starts with.
#ifndef FRAMEWORK_ICVCONV_MESSAGES_H
#define FRAMEWORK_ICVCONV_MESSAGES_H

#include <string>

namespace icvconv {

extern const char *const progname;

// Exit status of a usage error (sysexits' EX_USAGE).
inline constexpr int EXIT_USAGE = 64;

// Prints "icvconv: MESSAGE" and a pointer to --help on standard error;
// returns EXIT_USAGE.
int usage_error(const std::string &message);

// Says, once, that the transliteration library is not at the fixed path
// where the modules look for it (every transliteration then gives "?");
// silent when it is there.
void warn_if_no_transliteration();

// The text of --help, on standard output.
void print_help();

// A name as messages show it: control characters (and, for a codeset name,
// every byte outside printable ASCII) as \xNN, so that no name can move the
// cursor or change the terminal; a codeset name cut after 64 characters.
std::string shown(const std::string &name, bool codeset = true);

} // namespace icvconv

#endif
