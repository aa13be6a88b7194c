// The module under test, loaded with dlopen as the framework loads it, and
// the two ways the benchmark feeds it a whole text.
#ifndef BENCH_MODULE_H
#define BENCH_MODULE_H

#include <stddef.h>

#include <string>
#include <vector>

#include "encodings/big5hkscs/BIG5-HKSCS2004.h"
#include "generic_iconv/icv_module_resolve.h"

namespace bench {

using TabEntry = ucs4_big5hk_entry;
constexpr size_t kTabLen = UNICODE_BIG5HK_TAB_LEN;

constexpr int kIllegalReplaceHex = int(ILLEGAL_REPLACE_HEX);
constexpr int kIllegalRestoreHex = int(ILLEGAL_RESTORE_HEX);
constexpr int kNonIdRestoreHex = int(NON_ID_RESTORE_HEX);

// Its entry points are icv_module_resolve's record.
struct Module : icv_module_entry_points {
    void *handle = nullptr;
    const TabEntry *tab = nullptr;

    // Loads the module at path and resolves its entry points (and the
    // encoding table with with_table); dies when one is missing.
    void load(const std::string &path);
    // The same for an optional module: false with *why set instead.
    bool try_load(const std::string &path, bool with_table, std::string *why);
};

extern Module g_mod;

// One conversion call over the whole buffer and the flush that ends the
// text. False when the module failed or reported a character without an
// exact counterpart.
bool ours_whole(void *cd, const char *in, size_t n, char *out, size_t room, size_t *written,
                const Module &m = g_mod);

// A whole text through a descriptor of its own (ours_whole); out is
// resized to what was written. False when the open or the conversion
// failed.
bool ours_convert(const Module &m, const std::vector<char> &in, std::vector<char> &out);

// The module fed as a streaming caller does: kChunk bytes of input at a time
// into a kChunk output buffer that is drained whenever it fills.
constexpr size_t kChunk = 4096;
bool ours_chunked(void *cd, const char *in, size_t n, char *out4k, size_t *written);

} // namespace bench

#endif
