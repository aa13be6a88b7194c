// icvconv's progress line; see icvconv_progress.h.
#include "icvconv/icvconv_progress.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "icvconv/icvconv_messages.h"
#include "icvconv/icvconv_output.h"

namespace icvconv {

Progress::Progress(bool wanted) : enabled_(wanted && isatty(STDERR_FILENO)) {}

void Progress::start(const std::string &name, unsigned long long size)
{
    name_ = name;
    size_ = size;
    read_ = 0;
}

void Progress::interrupt()
{
    if (line_open_) {
        fputc('\n', stderr);
        line_open_ = false;
        progress_line_open(false);
    }
}

namespace {

// n bytes in the largest binary unit that keeps at least one whole unit.
std::string amount(unsigned long long n, const char **unit)
{
    static const char *const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(n);
    size_t u = 0;
    while (v >= 1024.0 && u + 1 < sizeof units / sizeof units[0]) {
        v /= 1024.0;
        ++u;
    }
    char buf[32];
    snprintf(buf, sizeof buf, u == 0 ? "%.0f" : "%.1f", v);
    *unit = units[u];
    return buf;
}

// n in the given unit (as amount() chose it for another number).
std::string in_unit(unsigned long long n, const char *unit)
{
    double v = static_cast<double>(n);
    for (const char *u : {"KiB", "MiB", "GiB", "TiB"}) {
        v /= 1024.0;
        if (strcmp(u, unit) == 0) {
            char buf[32];
            snprintf(buf, sizeof buf, "%.1f", v);
            return buf;
        }
    }
    return std::to_string(n);
}

} // namespace

void Progress::show(bool done)
{
    if (!enabled_)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ms = (now.tv_sec - last_.tv_sec) * 1000LL + (now.tv_nsec - last_.tv_nsec) / 1000000;
    if (!done && ms < 200)
        return;
    last_ = now;
    const char *unit;
    if (size_ > 0) {
        // Both in the unit of the size; the erasing spaces cover a longer
        // line written before.
        std::string total = amount(size_, &unit);
        fprintf(stderr, "\r%s: %s: %s of %s %s (%u%%)   ", progname, name_.c_str(),
                in_unit(read_ > size_ ? size_ : read_, unit).c_str(), total.c_str(), unit,
                static_cast<unsigned>((read_ > size_ ? size_ : read_) * 100 / size_));
    } else {
        std::string got = amount(read_, &unit);
        fprintf(stderr, "\r%s: %s: %s %s   ", progname, name_.c_str(), got.c_str(), unit);
    }
    if (done)
        fputc('\n', stderr);
    line_open_ = !done;
    progress_line_open(!done);
    fflush(stderr);
}

} // namespace icvconv
