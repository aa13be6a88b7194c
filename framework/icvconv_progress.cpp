// icvconv's progress line; see icvconv_progress.h.
#include "framework/icvconv_progress.h"

#include <stdio.h>
#include <unistd.h>

#include "framework/icvconv_messages.h"

namespace icvconv {

Progress::Progress(bool wanted) : enabled_(wanted && isatty(STDERR_FILENO)) {}

// Leaves last_ alone, so the 200 ms limit in show() carries over from one name to the next.
void Progress::start(const std::string &name, unsigned long long size)
{
    name_ = name;
    size_ = size;
    read_ = 0;
}

void Progress::interrupt()
{
    // Ends the line that show() left open, so later text starts on its own line.
    if (enabled_)
        fputc('\n', stderr);
}

void Progress::show(bool done)
{
    if (!enabled_)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 5.9 s to 6.1 s gives 1000 - 800 = 200, just enough
    // to print.
    long long ms = (now.tv_sec - last_.tv_sec) * 1000LL + (now.tv_nsec - last_.tv_nsec) / 1000000;
    if (!done && ms < 200)
        return;
    last_ = now;
    double mib = static_cast<double>(read_) / (1024.0 * 1024.0);
    // Size 0 prints no total, which also avoids dividing by zero.
    if (size_ > 0)
        fprintf(stderr, "\r%s: %s: %.1f of %.1f MiB (%u%%)", progname, name_.c_str(), mib,
                static_cast<double>(size_) / (1024.0 * 1024.0),
                static_cast<unsigned>(read_ * 100 / size_));
    else
        fprintf(stderr, "\r%s: %s: %.1f MiB", progname, name_.c_str(), mib);
    if (done)
        fputc('\n', stderr);
    fflush(stderr);
}

} // namespace icvconv
