// The entry points of a loaded module as one record, and the one function
// that fills it: every loader (libicv, the gconv bridge, the test support,
// the benchmark) resolves a module through it, so that the names and
// signatures are written once. Usable from C and C++, and needs nothing but
// the C library's dlsym (the gconv bridge has no C++ runtime).
#ifndef GENERIC_ICONV_ICV_MODULE_RESOLVE_H
#define GENERIC_ICONV_ICV_MODULE_RESOLVE_H

#include <dlfcn.h>
#include <stddef.h>

#include "generic_iconv/icv_module.h"

#ifdef __cplusplus
extern "C" {
#endif

struct icv_module_entry_points {
    icv_module_open_t *open;
    icv_module_open_attr_t *open_attr;
    icv_module_iconv_t *iconv;
    icv_module_close_t *close;
    icv_module_iconvctl_t *iconvctl;
    icv_module_iconvstr_t *iconvstr;
    const int *lib_version; // ICV_MODULE_LIB_VERSION in a module of this interface
};

// The exported names, in the order of the record's fields.
#define ICV_MODULE_ENTRY_COUNT 7
static const char *const icv_module_entry_names[ICV_MODULE_ENTRY_COUNT] = {
    "_icv_open",     "_icv_open_attr", "_icv_iconv",   "_icv_close",
    "_icv_iconvctl", "_icv_iconvstr",  "_lib_version",
};

// Fills *ep from the module loaded at handle (a dlopen handle). Returns a
// mask of the entry points the module lacks, bit i for
// icv_module_entry_names[i] (their fields are NULL), 0 when it has them
// all. The value of _lib_version is the caller's to judge.
static inline unsigned icv_module_resolve(void *handle, struct icv_module_entry_points *ep)
{
    void *sym[ICV_MODULE_ENTRY_COUNT];
    unsigned missing = 0;
    for (unsigned i = 0; i < ICV_MODULE_ENTRY_COUNT; i++) {
        sym[i] = dlsym(handle, icv_module_entry_names[i]);
        if (sym[i] == NULL)
            missing |= 1u << i;
    }
    ep->open = (icv_module_open_t *)sym[0];
    ep->open_attr = (icv_module_open_attr_t *)sym[1];
    ep->iconv = (icv_module_iconv_t *)sym[2];
    ep->close = (icv_module_close_t *)sym[3];
    ep->iconvctl = (icv_module_iconvctl_t *)sym[4];
    ep->iconvstr = (icv_module_iconvstr_t *)sym[5];
    ep->lib_version = (const int *)sym[6];
    return missing;
}

#ifdef __cplusplus
}
#endif

#endif
