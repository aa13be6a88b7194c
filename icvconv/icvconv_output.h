// icvconv's output: standard output, or the file of -o (through symbolic
// links, to the file they name, which is created if missing). A new or
// plain regular file is written under a temporary name beside it and
// renamed into place only when everything converted (atomic); a file that
// must keep its links or its owner, or whose folder takes no new file, is
// converted into an unnamed temporary file first (beside it, else in TMPDIR,
// /tmp by default) and copied into place on success; so is a file whose
// extended attributes cannot all be carried to a new one, and a file no
// rename can replace (a mount point); where no temporary file can be made
// the run stops before the file is touched. Anything else (a device, a
// FIFO), and a name of one of the program's own descriptors (/dev/stdout,
// /proc/self/fd/N), is written through as it comes.
#ifndef FRAMEWORK_ICVCONV_OUTPUT_H
#define FRAMEWORK_ICVCONV_OUTPUT_H

#include <stddef.h>
#include <sys/stat.h>

#include <string>

namespace icvconv {

// write(2) until all of p[0..n) is written; false with errno set otherwise.
bool write_all(int fd, const char *p, size_t n);

// Makes SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary output
// file (if one is open) and end a progress line before they end the
// program. A signal that was ignored when the program started stays
// ignored (nohup, a parent that ignores SIGINT).
void remove_output_on_signals();

// Set while a progress line is on the terminal without its newline.
void progress_line_open(bool open);

class Output {
  public:
    // Prepares the output: "" or "-" is standard output. False after a
    // message.
    bool open(const std::string &path);
    int fd() const { return fd_; }
    // The output as messages name it.
    const std::string &name() const { return name_; }
    // What the output is written into, as write errors name it: the output,
    // or the temporary copy in another folder.
    const std::string &write_name() const { return write_name_.empty() ? name_ : write_name_; }
    // Puts the output in place when ok, else leaves the file as it was
    // (written-through outputs keep what was written). False after a
    // message.
    bool finish(bool ok);

  private:
    enum class Mode { standard, through, atomic, copy };
    bool open_tmp_beside(const std::string &target, const struct stat *replaced);
    bool open_copy(const std::string &target, const struct stat &st);
    bool write_in_place();

    Mode mode_ = Mode::standard;
    std::string target_, tmp_, name_ = "(standard output)", write_name_;
    int fd_ = 1;
    int target_fd_ = -1;
    off_t old_size_ = 0;
};

} // namespace icvconv

#endif
