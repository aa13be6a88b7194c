// icvconv --progress: a line on standard error, rewritten in place at most
// five times a second, when standard error is a terminal.
#ifndef FRAMEWORK_ICVCONV_PROGRESS_H
#define FRAMEWORK_ICVCONV_PROGRESS_H

#include <time.h>

#include <string>

namespace icvconv {

class Progress {
  public:
    explicit Progress(bool wanted);

    bool enabled() const { return enabled_; }
    // A new input text: its name and size (0 when unknown, as for a pipe).
    void start(const std::string &name, unsigned long long size);
    void add_read(unsigned long long n) { read_ += n; }
    // Rewrites the line; done ends it.
    void show(bool done);
    // Ends a line that is shown, before another message is printed.
    void interrupt();

  private:
    bool enabled_;
    bool line_open_ = false; // shown without its newline yet
    std::string name_;
    unsigned long long size_ = 0, read_ = 0;
    struct timespec last_ = {0, 0};
};

} // namespace icvconv

#endif
