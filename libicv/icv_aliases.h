// The codeset names people type for the codesets of our modules, and the
// module-file name each stands for. One list for every way in: libicv (and
// so icvconv) matches it in any case; the gconv bridge's gconv-modules file
// gets an "alias" line for each BIG5-HKSCS2004 and BIG5-HKSCS2008 entry, generated from this
// list at configure time (gconv/CMakeLists.txt reads the entries between
// the two markers, one {"NAME", "CANONICAL"} per line).
#ifndef FRAMEWORK_ICV_ALIASES_H
#define FRAMEWORK_ICV_ALIASES_H

namespace icv_names {

struct Alias {
    const char *name;
    const char *canonical;
};

// clang-format off
inline constexpr Alias aliases[] = {
    // aliases-begin
    {"UCS-4BE", "UCS-4BE"},
    {"UCS4BE", "UCS-4BE"},
    {"UTF-32BE", "UCS-4BE"},
    {"UTF32BE", "UCS-4BE"},
    {"BIG5-HKSCS2004", "BIG5-HKSCS2004"},
    {"BIG5HKSCS2004", "BIG5-HKSCS2004"},
    {"BIG5-HKSCS:2004", "BIG5-HKSCS2004"},
    {"BIG5HKSCS:2004", "BIG5-HKSCS2004"},
    {"BIG5-HKSCS-2004", "BIG5-HKSCS2004"},
    {"BIG5HKSCS-2004", "BIG5-HKSCS2004"},
    {"BIG5-HKSCS_2004", "BIG5-HKSCS2004"},
    {"BIG5-HKSCS2008", "BIG5-HKSCS2008"},
    {"BIG5HKSCS2008", "BIG5-HKSCS2008"},
    {"BIG5-HKSCS:2008", "BIG5-HKSCS2008"},
    {"BIG5HKSCS:2008", "BIG5-HKSCS2008"},
    {"BIG5-HKSCS-2008", "BIG5-HKSCS2008"},
    {"BIG5HKSCS-2008", "BIG5-HKSCS2008"},
    {"BIG5-HKSCS_2008", "BIG5-HKSCS2008"},
    // aliases-end
};
// clang-format on

} // namespace icv_names

#endif
