// The groups of rows. Each add_*_rows registers one group (or a few) of
// benchmarks over inputs that outlive the run.
#ifndef BENCH_ROWS_H
#define BENCH_ROWS_H

#include <benchmark/benchmark.h>

#include <string>

#include "inputs.h"
#include "util.h"

namespace bench {

// Whole-text rows shared by several groups: the module in one call with the
// given flags (output room factor * input size), and glibc from `from` to
// `to`.
void bench_ours_whole(benchmark::State &st, const Bytes *in, int flags, size_t factor);
void bench_glibc(benchmark::State &st, const Bytes *in, const char *to, const char *from);

struct Group;

// One group per input: ours in one call and in 4 KiB chunks, glibc, ICU.
Group &add_text_rows(const Input &in);

// The limit kernels on the input of g, each checked against the module's
// output first (a difference ends the run); kernels the CPU lacks are
// noted as skipped.
void add_limit_rows(Group &g, const Input &in);

// Invalid-heavy input with hex replacement and restoration (ours only).
void add_invalid_rows(const Inputs &in);

// Size scaling from 1 KiB to max_size, ours in one call.
void add_size_rows(const Input &ideo, size_t max_size);

// 20-character strings one at a time at 1, 2, 4 and 8 threads: one-shot
// calls in each setting of the transliteration library (configure_settings
// first), glibc's open+iconv+close, reused descriptors.
void add_short_rows(const Input &real);

// Thread scaling of independent descriptors on their own texts.
void add_thread_rows(const Input &real);

// UTF-8 through the gconv bridge in gconv_dir against glibc's own.
void add_gconv_rows(const Input &real, const std::string &gconv_dir);

} // namespace bench

#endif
