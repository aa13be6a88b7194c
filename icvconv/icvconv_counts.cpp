// icvconv's counts; see icvconv_counts.h.
#include "icvconv/icvconv_counts.h"

namespace icvconv {

// Folds one text's counts into the running totals, and words a count as the sentence --verbose
// prints. The per-text fields go back to zero after the fold, or the next text would add them
// again.
void end_text_counts(Counts &c)
{
    c.chars_total += c.chars;
    c.bytes_total += c.bytes;
    c.chars = 0;
    c.bytes = 0;
}

std::string count_text(const Options &opt, const std::string &to_name, unsigned long long chars,
                       unsigned long long bytes)
{
    // A transliteration falls back to "?" where none fits, and which did is
    // not counted.
    const char *what = "";
    // The first flag that matches decides the wording, so discarding is reported even where a
    // replacement flag is set too.
    if (opt.flags & ICV_NON_ID_DISCARD)
        what = " (left out)";
    else if (opt.flags & ICV_NON_ID_REPLACE_HEX)
        what = " (written as hex escapes)";
    else if (opt.flags & ICV_NON_ID_TRANSLITERATE)
        what = " (transliterated, or \"?\" where no transliteration fits)";
    else if (opt.replace_unmapped)
        what = " (written as \"?\")";
    std::string s = std::to_string(chars) + (chars == 1 ? " character" : " characters");
    // With chars 1 and bytes 0 the sentence starts "1 character had no counterpart in".
    if (bytes > 0)
        s += " and " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " of input";
    s += " had no counterpart in " + to_name + what;
    if (opt.flags & (ICV_ILLEGAL_DISCARD | ICV_REPLACE_INVALID | ICV_ILLEGAL_REPLACE_HEX))
        s += "; invalid input, if any, is not counted";
    return s;
}

} // namespace icvconv
