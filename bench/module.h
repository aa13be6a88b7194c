// The module under test, loaded with dlopen as the framework loads it, and
// the two ways the benchmark feeds it a whole text.
#ifndef BENCH_MODULE_H
#define BENCH_MODULE_H

#include <stddef.h>

#include <string>

namespace bench {

struct TabEntry {
    unsigned ucs4;
    unsigned big5;
};
constexpr size_t kTabLen = 18264;

constexpr int kIllegalReplaceHex = 0x0200;
constexpr int kIllegalRestoreHex = 0x0400;
constexpr int kNonIdRestoreHex = 0x2000;

struct Module {
    void *handle = nullptr;
    void *(*open)(const char *) = nullptr;
    void *(*open_attr)(int, void *) = nullptr;
    size_t (*conv)(void *, const char **, size_t *, char **, size_t *) = nullptr;
    void (*close)(void *) = nullptr;
    size_t (*convstr)(const char *, size_t *, char *, size_t *, int) = nullptr;
    const TabEntry *tab = nullptr;

    // Loads the module at path and resolves its entry points; dies when
    // one is missing.
    void load(const std::string &path);
};

extern Module g_mod;

// One conversion call over the whole buffer and the flush that ends the
// text. False when the module failed or reported a character without an
// exact counterpart.
bool ours_whole(void *cd, const char *in, size_t n, char *out, size_t room, size_t *written);

// The module fed as a streaming caller does: kChunk bytes of input at a time
// into a kChunk output buffer that is drained whenever it fills.
constexpr size_t kChunk = 4096;
bool ours_chunked(void *cd, const char *in, size_t n, char *out4k, size_t *written);

} // namespace bench

#endif
