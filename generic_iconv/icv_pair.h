// What makes a module: one constant record per codeset pair, declared by the
// pair's binding file (modules/FROM%TO.cpp), and the one open that builds a
// conversion descriptor from it.
//
// A binding file is its record and the line that names it:
//
//   constexpr icv_pair PAIR = {.from = &ucs4be_desc, .to = &big5hk_desc, ...};
//   ICV_PAIR_MODULE(PAIR)
//
// The build reads the record's exports list (modules/CMakeLists.txt,
// icv_add_module) and writes the module's version script from it: the
// entry points every module has, then these names.
#ifndef GENERIC_ICONV_ICV_PAIR_H
#define GENERIC_ICONV_ICV_PAIR_H

#include <stddef.h>

#include "generic_iconv/generic_iconv.h"

// Most data objects one module exports beside the entry points.
#define ICV_PAIR_MAX_EXPORTS 6

struct icv_pair {
    const struct encoding_desc *from; // source encoding
    const struct encoding_desc *to;   // target encoding
    // Composition table bound to every descriptor, or NULL; its entries and
    // the mode (0: sequences read as one code, 1: composite codes expanded
    // while writing) as generic_iconv.h gives them.
    const struct compose_entry *compose_tab;
    unsigned compose_tab_len;
    int compose_mode;
    // The run converter for this CPU (chosen at its first call and kept), or
    // NULL for none: the engine's loop then converts every character. A
    // pair whose table is read in reading mode has a run converter only if
    // it stops in front of every first code of a sequence, and says so.
    generic_run_fn (*run_converter)(void);
    int run_stops_at_sequences;
    // The legacy code points a descriptor converts while SET_LEGACY_PUA is
    // on (NULL: the request is refused), and their mode (generic_iconv.h,
    // legacy_entry).
    const struct legacy_entry *legacy_tab;
    unsigned legacy_tab_len;
    int legacy_mode;
    // The data the module exports (its descriptors and tables), by address:
    // the compiler checks each name, the build writes the version script
    // from the same list, written as &name.
    const void *exports[ICV_PAIR_MAX_EXPORTS];
};

#ifdef __cplusplus
extern "C" {
#endif

// Allocates a zeroed state record, binds the pair's encodings, composition
// table and run converter, and initialises it (_generic_iconv_open). Returns
// the descriptor, or (void *)-1 with errno set (ENOMEM from the allocation
// that failed); a failed open releases everything it obtained.
void *icv_pair_open(const struct icv_pair *pair);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// The run_converter of a pair whose run converter is the same on every CPU.
template <generic_run_fn Run> generic_run_fn icv_only_run(void) { return Run; }
#endif

// The module's _icv_open: every open of a descriptor (_icv_open_attr and
// _icv_iconvstr open through _icv_open) builds it from the record.
#define ICV_PAIR_MODULE(record)                                                                    \
    extern "C" void *_icv_open(const char *unused)                                                 \
    {                                                                                              \
        (void)unused; /* the framework's argument is not read */                                   \
        return icv_pair_open(&(record));                                                           \
    }

#endif
