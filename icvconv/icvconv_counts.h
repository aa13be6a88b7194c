// icvconv --verbose: the counts of characters without a counterpart, and
// what is said of them.
#ifndef FRAMEWORK_ICVCONV_COUNTS_H
#define FRAMEWORK_ICVCONV_COUNTS_H

#include <string>

#include "icvconv/icvconv_args.h"

namespace icvconv {

// Characters without a counterpart, and input bytes of such characters
// where the module counts bytes of an input that is not UCS-4 and the tool
// did not count characters itself; for the current text and in all.
struct Counts {
    unsigned long long chars = 0, bytes = 0;
    unsigned long long chars_total = 0, bytes_total = 0;
};

// The end of a text: its counts join the totals and start again.
void end_text_counts(Counts &c);

// What --verbose reports for a count: how many, and what became of them as
// far as the options tell.
std::string count_text(const Options &opt, const std::string &to_name, unsigned long long chars,
                       unsigned long long bytes);

} // namespace icvconv

#endif
