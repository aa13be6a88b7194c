// icvconv --unicode30-to-standard: UTF-8 text copied with the private-use code points
// of Unicode 3.0-era text replaced by the standard code points of the HKSCS
// characters they stood for, and nothing else changed.
#ifndef ICVCONV_STANDARD_H
#define ICVCONV_STANDARD_H

#include <stdint.h>

#include <map>
#include <string>

#include "icvconv/icvconv_args.h"

namespace icvconv {

// Private-use code point -> the UTF-8 of its standard code points, as the
// modules know them: each code point of U+E000..U+F8FF that the 2004
// edition's writer reads as a code with SET_LEGACY_PUA on, and that code's
// decoding with it off. Empty, after a message, when the modules are
// missing.
std::map<uint32_t, std::string> legacy_to_standard();

// Replaces every private-use code point of map in UTF-8 text: whole
// three-byte sequences only, every other byte (invalid ones too) kept.
// A sequence cut by the end of text is left in *rest for the next call (at
// most 2 bytes); *replaced counts the replacements.
std::string replace_legacy(const std::map<uint32_t, std::string> &map, const std::string &text,
                           std::string *rest, unsigned long long *replaced);

// The action: every file (standard input when none) to the output, the
// count on standard error unless -s. Returns the exit status.
int to_standard(const Options &opt);

} // namespace icvconv

#endif
