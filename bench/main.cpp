// Throughput of the UCS-4BE to BIG5-HKSCS2004 module against the converters
// a caller would pick instead (the C library's iconv(3) and ICU), measured in
// one process on the same input buffers, plus the module's own variants:
// streaming in 4 KiB chunks, one-shot conversion of short strings, invalid
// input with hex replacement and restoration, and input sizes from 1 KiB to
// 64 MiB.
//
//   icv_bench --module=PATH --data=DIR [--gconv=DIR] [--max-size=N]
//             [--translit=LIB [--translit-unpinned=LIB]] [--thread-cpus=LIST]
//             [--python=bench/python_peer.py] [--results=FILE] [--pair-modules=DIR]
//             [benchmark options]
//
// --translit names the transliteration library to put at its fixed path for
// the one-shot rows (done only inside a private mount namespace, see
// translit_setting.h), --translit-unpinned the same linked without
// -z nodelete; --thread-cpus the cores of the threads of multi-threaded rows;
// --python the script that times Python's codec for the decoding rows;
// --results a file the printed table's lines are appended to, tab-separated
// (bench/chart.py draws it). The decoding and UTF-8 modules are looked for
// beside --module; the pair rows take every module pair of --pair-modules
// (beside --module by default; the folder of the test builds, with
// ICV_TEST_RUN_PATH naming a path, measures that path).
//
// The units: util (buffers, code points), alloc_count (the counting
// malloc), module (ours, loaded with dlopen), peers (glibc, ICU), inputs
// (the filtered texts), rows_* (one group of rows each), table (the printed
// table).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "inputs.h"
#include "module.h"
#include "rows.h"
#include "table.h"
#include "threads.h"
#include "translit_setting.h"
#include "util.h"

namespace {

struct Options {
    std::string module, data, gconv, translit, translit_unpinned, thread_cpus, python, results,
        pairs;
    size_t big = size_t(64) << 20;
};

} // namespace

int main(int argc, char **argv)
{
    using namespace bench;
    Options opt;
    std::vector<char *> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--module=", 0) == 0)
            opt.module = a.substr(9);
        else if (a.rfind("--data=", 0) == 0)
            opt.data = a.substr(7);
        else if (a.rfind("--gconv=", 0) == 0)
            opt.gconv = a.substr(8);
        else if (a.rfind("--translit=", 0) == 0)
            opt.translit = a.substr(11);
        else if (a.rfind("--translit-unpinned=", 0) == 0)
            opt.translit_unpinned = a.substr(20);
        else if (a.rfind("--pair-modules=", 0) == 0)
            opt.pairs = a.substr(15);
        else if (a.rfind("--python=", 0) == 0)
            opt.python = a.substr(9);
        else if (a.rfind("--thread-cpus=", 0) == 0)
            opt.thread_cpus = a.substr(14);
        else if (a.rfind("--results=", 0) == 0)
            opt.results = a.substr(10);
        else if (a.rfind("--max-size=", 0) == 0)
            opt.big = size_t(std::stoull(a.substr(11)));
        else
            rest.push_back(argv[i]);
    }
#ifdef ICV_BENCH_MODULE
    if (opt.module.empty())
        opt.module = ICV_BENCH_MODULE;
#endif
    if (opt.module.empty() || opt.data.empty())
        die("usage: icv_bench --module=PATH --data=DIR [--gconv=DIR] [--max-size=N]"
            " [--translit=LIB [--translit-unpinned=LIB]] [--thread-cpus=LIST]"
            " [--python=SCRIPT] [--results=FILE] [--pair-modules=DIR] [benchmark options]");
    // glibc reads GCONV_PATH once, at its first iconv_open.
    if (!opt.gconv.empty())
        setenv("GCONV_PATH", opt.gconv.c_str(), 1);
    int rargc = int(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&rargc, rest.data());

    g_mod.load(opt.module);
    if (!opt.thread_cpus.empty())
        set_thread_cpus(opt.thread_cpus);
    configure_settings(opt.translit, opt.translit_unpinned);

    static Inputs in;
    load_inputs(in, opt.data);
    for (const Input *i : {&in.real, &in.ideo, &in.table})
        add_limit_rows(add_text_rows(*i), *i);
    add_invalid_rows(in);
    add_size_rows(in.ideo, opt.big);
    add_short_rows(in.real);
    add_thread_rows(in.real);
    const size_t slash = opt.module.rfind('/');
    add_direction_rows(in, slash == std::string::npos ? "." : opt.module.substr(0, slash),
                       opt.python, opt.data);
    if (!opt.gconv.empty())
        add_gconv_rows(in.real, opt.gconv);
    add_pair_rows(in, !opt.pairs.empty()           ? opt.pairs
                      : slash == std::string::npos ? "."
                                                   : opt.module.substr(0, slash));

    TableReporter rep(opt.results);
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();
    return rep.errors() ? 1 : 0;
}
