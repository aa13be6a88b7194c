// What every module's run converters share: which vector paths this CPU
// can run (cpuid, and xgetbv for whether the system saves the registers
// they use), and the choice of a path, made once per module at its first
// use. In a test build (ICV_TEST_RUN_PATHS) the environment variable
// ICV_TEST_RUN_PATH names the path instead (a name the build or the CPU
// lacks aborts the process), and ICV_TEST_CPU_MASK ("avx512", "avx2" or
// both, comma-separated) hides features of the CPU, so that one machine
// runs the module as a smaller CPU would.
#ifndef MODULES_RUN_PATHS_H
#define MODULES_RUN_PATHS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "generic_iconv/icv_module.h"
#include "generic_iconv/run_converter.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#ifdef ICV_TEST_RUN_PATHS
#include <stdio.h>
#include <stdlib.h>
#endif

// Target attributes of the vector paths.
#define ICV_AVX2   "avx2,popcnt"
#define ICV_AVX512 "avx2,popcnt,avx512f,avx512bw,avx512vl,avx512vbmi2"

#ifdef ICV_TEST_RUN_PATHS
// Test builds only, exported there: the name of the path the module's run
// converter takes, and whether this CPU can run a path of the build: "" when
// it can, what it lacks when it cannot ("AVX2"), NULL for a name the build
// has no path of.
extern "C" {
ICV_EXPORT const char *_icv_test_run_path(void);
ICV_EXPORT const char *_icv_test_run_path_lacks(const char *name);
}
#endif

// Around the AVX-512 kernels: GCC 12's AVX-512 headers start some
// intrinsics from a self-initialised "undefined" register, which
// -Wuninitialized reports at every caller.
#if defined(__GNUC__) && !defined(__clang__)
#define ICV_AVX512_KERNELS_BEGIN                                                                   \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")           \
        _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define ICV_AVX512_KERNELS_END _Pragma("GCC diagnostic pop")
#else
#define ICV_AVX512_KERNELS_BEGIN
#define ICV_AVX512_KERNELS_END
#endif

namespace icv_run {

#if defined(__x86_64__)
struct cpu_caps {
    bool avx2;   // AVX2, POPCNT
    bool avx512; // AVX-512 F, BW, VL, VBMI2 besides
};

inline uint64_t xcr0()
{
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t)hi << 32 | lo;
}

#ifdef ICV_TEST_RUN_PATHS
// Whether ICV_TEST_CPU_MASK names feature (a word of its comma-separated
// list); a word that names no feature aborts, so that a mistyped mask
// cannot pass as a smaller CPU.
inline bool masked(const char *feature)
{
    const char *mask = getenv("ICV_TEST_CPU_MASK");
    if (mask == NULL)
        return false;
    bool hit = false;
    for (const char *w = mask; *w != '\0';) {
        const char *end = strchr(w, ',');
        const size_t n = end != NULL ? (size_t)(end - w) : strlen(w);
        if (n == 6 && memcmp(w, "avx512", 6) == 0)
            hit = hit || strcmp(feature, "avx512") == 0;
        else if (n == 4 && memcmp(w, "avx2", 4) == 0)
            hit = hit || strcmp(feature, "avx2") == 0;
        else if (n != 0) {
            fprintf(stderr, "ICV_TEST_CPU_MASK=%s: '%.*s' is not avx512 or avx2\n", mask, (int)n,
                    w);
            abort();
        }
        w += n;
        if (*w == ',')
            ++w;
    }
    return hit;
}
#else
inline bool masked(const char *) { return false; }
#endif

inline cpu_caps detect_cpu_unmasked()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return {false, false};
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX) || !(c & bit_POPCNT))
        return {false, false};
    // AVX: XMM and YMM state; AVX-512 besides the opmask and both halves of
    // the ZMM state.
    const uint64_t xcr = xcr0();
    if ((xcr & 0x6) != 0x6 || __get_cpuid_max(0, NULL) < 7)
        return {false, false};
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx2 = (b & bit_AVX2) != 0;
    const bool avx512 = avx2 && (xcr & 0xE6) == 0xE6 && (b & bit_AVX512F) && (b & bit_AVX512BW)
                        && (b & bit_AVX512VL) && (c & bit_AVX512VBMI2);
    return {avx2, avx512};
}

// What this CPU offers the run paths, less what a test build's mask hides
// (AVX-512 needs AVX2, so hiding AVX2 hides both).
inline cpu_caps detect_cpu()
{
    cpu_caps c = detect_cpu_unmasked();
    if (masked("avx2"))
        c.avx2 = false;
    if (!c.avx2 || masked("avx512"))
        c.avx512 = false;
    return c;
}

// Asked only while the path is chosen, so not kept (a guarded static would
// need the C++ runtime).
inline bool has_avx2() { return detect_cpu().avx2; }
inline bool has_avx512() { return detect_cpu().avx512; }
#endif

inline bool always() { return true; }

struct path {
    const char *name;     // as ICV_TEST_RUN_PATH names it
    generic_run_fn run;   // the run converter
    bool (*usable)(void); // whether this CPU can run it
    const char *needs;    // what it needs beyond the build's baseline
};

// The best usable path of paths (best first, the last one usable
// everywhere), or the one ICV_TEST_RUN_PATH names in a test build.
template <size_t N> const path *choose(const path (&paths)[N], const char *module)
{
#ifdef ICV_TEST_RUN_PATHS
    const char *want = getenv("ICV_TEST_RUN_PATH");
    if (want != NULL && *want != '\0') {
        for (const path &p : paths)
            if (strcmp(p.name, want) == 0 && p.usable())
                return &p;
        fprintf(stderr, "%s: ICV_TEST_RUN_PATH=%s: no such path here\n", module, want);
        abort();
    }
#else
    (void)module;
#endif
    for (const path &p : paths)
        if (p.usable())
            return &p;
    return &paths[N - 1];
}

// The path of paths chosen for this module: decided at its first call and
// kept; every thread that races there decides the same.
template <const auto &Paths> const path *chosen(const char *module)
{
    static const path *slot;
    const path *p = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (p == NULL) {
        p = choose(Paths, module);
        __atomic_store_n(&slot, p, __ATOMIC_RELEASE);
    }
    return p;
}

// The run paths a build may have, best first, and what each needs of the
// CPU beyond the build's baseline: the names ICV_TEST_RUN_PATH takes and
// the test suite forces in turn. A module's path list uses these names.
struct path_kind {
    const char *name;
    bool (*usable)(void);
    const char *needs;
};
#if defined(__x86_64__)
constexpr path_kind PATH_KINDS[] = {
    {"avx512", has_avx512, "AVX-512 F/BW/VL/VBMI2"},
    {"avx2", has_avx2, "AVX2"},
    {"sse2", always, "SSE2"},
    {"scalar", always, ""},
};
#else
constexpr path_kind PATH_KINDS[] = {{"scalar", always, ""}};
#endif

// For a path name of this build: "" when this CPU (less the mask) can run
// it, what it lacks when it cannot; NULL for a name no module of this build
// has a path of.
inline const char *cpu_lacks(const char *name)
{
    for (const path_kind &k : PATH_KINDS)
        if (strcmp(k.name, name) == 0)
            return k.usable() ? "" : k.needs;
    return NULL;
}

// What _icv_test_run_path_lacks answers for a name: "" when this CPU can
// run the path, what it lacks when it cannot, NULL for a name the build has
// no path of.
template <size_t N> const char *lacks(const path (&paths)[N], const char *name)
{
    for (const path &p : paths)
        if (strcmp(p.name, name) == 0)
            return p.usable() ? "" : p.needs;
    return NULL;
}

} // namespace icv_run

// The test entries of a module's test build, over its paths and the
// function that gives the chosen one.
#define ICV_RUN_PATH_TEST_ENTRIES(paths, chosen_path)                                              \
    extern "C" const char *_icv_test_run_path(void) { return chosen_path()->name; }                \
    extern "C" const char *_icv_test_run_path_lacks(const char *name)                              \
    {                                                                                              \
        return icv_run::lacks(paths, name);                                                        \
    }

#endif
