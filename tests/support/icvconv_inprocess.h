// icvconv's converter run in-process on a text held in memory, as the
// program runs it on a file: options parsed, the plan made, the text read
// in pieces of the sizes a chooser gives (a file: the whole read size; a
// slow pipe: less), and what the program would have written to standard
// output and standard error, with its exit status. For the sweep test and
// the feeding fuzz target, which run thousands of conversions where one
// process each would be too slow. Not for concurrent use: option parsing
// uses getopt's global state, and stderr is swapped around the run.
#ifndef TESTS_SUPPORT_ICVCONV_INPROCESS_H
#define TESTS_SUPPORT_ICVCONV_INPROCESS_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "icvconv/icvconv_args.h"
#include "icvconv/icvconv_converter.h"
#include "icvconv/icvconv_messages.h"
#include "icvconv/icvconv_plan.h"

namespace icvconv_test {

struct RunResult {
    int status = -1; // the program's exit status
    std::string out, err;
    bool operator==(const RunResult &) const = default;
};

// The size of the next read, given the bytes asked for and the bytes
// left; between 1 and asked.
using ReadSize = size_t (*)(void *ctx, size_t asked, size_t left);

namespace detail {

inline std::string slurp(int fd)
{
    std::string s;
    char buf[4096];
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

struct Source {
    const std::string *text;
    size_t pos;
    ReadSize size;
    void *ctx;
};

inline ssize_t read_source(void *ctx, char *buf, size_t n)
{
    Source &s = *static_cast<Source *>(ctx);
    size_t left = s.text->size() - s.pos;
    if (left == 0 || n == 0)
        return 0;
    size_t k = s.size != nullptr ? s.size(s.ctx, n, left) : n;
    k = k < 1 ? 1 : k > n ? n : k;
    if (k > left)
        k = left;
    memcpy(buf, s.text->data() + s.pos, k);
    s.pos += k;
    return static_cast<ssize_t>(k);
}

} // namespace detail

// Runs `icvconv ARGS` with text as its one input file, named "(standard
// input)" in messages as a pipe is; -o and file operands are not taken.
inline RunResult run_icvconv(const std::vector<std::string> &args, const std::string &text,
                             ReadSize size = nullptr, void *size_ctx = nullptr)
{
    RunResult r;
    std::vector<std::string> argv_s{"icvconv"};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int outfd = memfd_create("icvconv-out", MFD_CLOEXEC);
    // The program's messages go to a stream of their own (stderr is a plain
    // variable in the C library), so that a sanitizer's report, written to
    // descriptor 2, still shows.
    char *err_text = nullptr;
    size_t err_len = 0;
    FILE *saved_err = stderr;
    FILE *err = open_memstream(&err_text, &err_len);
    if (err != nullptr)
        stderr = err;
    icvconv::ParsedArgs pa = icvconv::parse_args(static_cast<int>(argv.size() - 1), argv.data());
    if (pa.status != icvconv::Status::ok) {
        r.status = icvconv::EXIT_USAGE;
    } else {
        icvconv::Plan plan;
        int status = icvconv::make_plan(pa.options, plan);
        if (status >= 0) {
            r.status = status;
        } else {
            bool ok;
            {
                icvconv::Converter conv(pa.options, plan, outfd);
                detail::Source src{&text, 0, size, size_ctx};
                icvconv::Converter::Reader in{detail::read_source, &src, 0};
                ok = conv.ready() && conv.convert(in, "(standard input)");
            }
            icv_close(plan.cd);
            r.status = ok ? 0 : 1;
        }
    }
    stderr = saved_err;
    if (err != nullptr) {
        fclose(err);
        r.err.assign(err_text, err_len);
        free(err_text);
    }
    r.out = detail::slurp(outfd);
    close(outfd);
    return r;
}

} // namespace icvconv_test

#endif
