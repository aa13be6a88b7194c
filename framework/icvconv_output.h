// icvconv's output: writing whole buffers, and -o FILE written under a
// temporary name beside it, renamed into place only when everything
// converted and removed when a signal ends the program.
#ifndef FRAMEWORK_ICVCONV_OUTPUT_H
#define FRAMEWORK_ICVCONV_OUTPUT_H

#include <stddef.h>

#include <string>

namespace icvconv {

// write(2) until all of p[0..n) is written; false with errno set otherwise.
bool write_all(int fd, const char *p, size_t n);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary output
// file (if one is open) before they end the program.
void remove_output_on_signals();

struct OutputFile {
    std::string path, tmp;
    int fd = -1;

    // Creates the temporary file beside path, with the permissions a new
    // file would get or those of the file being replaced; false with errno
    // set.
    bool open_tmp();
    // Renames the temporary file onto path; false with errno set (the
    // temporary file is then removed).
    bool commit();
    // Removes the temporary file.
    void discard();
};

} // namespace icvconv

#endif
