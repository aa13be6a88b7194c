// libicv's parts, shared between its units: codeset names, module folders
// and the hints for names no module provides, the registry of loaded
// modules, and the error text of the calling thread.
#ifndef ICV_INTERNAL_H
#define ICV_INTERNAL_H

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "generic_iconv/icv_module_resolve.h"

namespace icv_internal {

// One loaded module file, shared by all descriptors opened on it.
struct Module {
    dev_t dev;
    ino_t ino;
    std::string path;
    void *handle;
    unsigned refs;
    icv_module_entry_points fn; // its entry points (icv_module_resolve)
    Module *next;               // the next module of the registry
};

// icv_names.cpp: codeset names.
bool valid_name(std::string_view name);
bool equal_nocase(std::string_view a, std::string_view b);
std::string folded(std::string_view name);
bool canonical(const char *name, std::string &out);
std::string shown(const char *name);
int split_suffixes(const char *name, std::string &base, bool *had_suffix);

// icv_dirs.cpp: module folders, hints, other architectures' files.
std::vector<std::string> module_dirs(bool *from_env = nullptr);
std::string join(const std::vector<std::string> &dirs);
std::string hint(const std::string &from, const std::string &to,
                 const std::vector<std::string> &dirs);
bool other_architecture(const std::string &path);

// icv_loader.cpp: the registry of loaded modules and the error text.
Module *acquire(const char *tocode, const char *fromcode);
void release(Module *m);
// The error text of the calling thread, cut to a fixed length.
void set_error(const std::string &msg) noexcept;
const char *error_text() noexcept;

} // namespace icv_internal

#endif
