// Where the transliteration library is while the one-shot rows run. The
// module opens it at its fixed path at every open, so a one-shot call costs
// what that dlopen costs: a failed path lookup when it is absent, a mapping
// and unmapping when it is there and nobody holds it (unless it is linked
// -z nodelete, after whose first load a dlopen is a lookup by name), a
// reference count when the process holds it already.
//
// The benchmark puts a library at the fixed path only when it runs in a
// private mount namespace whose fixed folder is a tmpfs of its own
// (bench/run.sh arranges one with unshare -m); it never writes to the
// machine's folder, which other programs load from.
#ifndef BENCH_TRANSLIT_SETTING_H
#define BENCH_TRANSLIT_SETTING_H

#include <string>

#include "generic_iconv/icv_module.h"

namespace bench {

constexpr const char *kTranslitPath = TRANSLIT_LIB_PATH;

// In the order they must run: once a -z nodelete library is loaded it stays,
// so no setting before it can follow.
enum class Setting {
    absent,    // no file at the fixed path
    unpinned,  // the library linked without -z nodelete, nobody holds it
    installed, // the library as built (-z nodelete), nobody else holds it
    held,      // the same, and the process holds a handle of its own
};

// Short label of a row: "library absent", "installed, not held", ...
const char *setting_label(Setting s);

// Decides which settings this run can arrange: all of them with library
// files given and a private fixed folder, otherwise only the one the machine
// is in. A setting left out is reported once, with the reason.
void configure_settings(const std::string &library, const std::string &unpinned_library);
bool setting_available(Setting s, std::string *why);

// Arranges s (idempotent, in the order above); false with *err set when it
// cannot be done.
bool enter_setting(Setting s, std::string *err);

} // namespace bench

#endif
