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
// given flags, and glibc from `from` to `to`; output room factor * input size.
void bench_ours_whole(benchmark::State &st, const Bytes *in, int flags, size_t factor);
void bench_glibc(benchmark::State &st, const Bytes *in, const char *to, const char *from,
                 size_t factor);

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

// The other directions, each group skipped with a message when its module
// is not in module_dir: decoding Big5-HKSCS to UCS-4BE and to UTF-8 against
// glibc, ICU and (with python_script, see bench/python_peer.py) Python's
// big5hkscs codec timed in its own process; UTF-8 to Big5-HKSCS against
// glibc and ICU from UTF-8. scratch_dir receives the files Python reads.
void add_direction_rows(const Inputs &in, const std::string &module_dir,
                        const std::string &python_script, const std::string &scratch_dir);

// Every module pair of dir on the same texts in its own encodings, in two
// groups (into and out of Big5-HKSCS), each row as a ratio to the best of
// its group and naming the run path that ran.
void add_pair_rows(const Inputs &in, const std::string &dir);

// UTF-8 through the gconv bridge in gconv_dir against glibc's own.
void add_gconv_rows(const Input &real, const std::string &gconv_dir);

} // namespace bench

#endif
