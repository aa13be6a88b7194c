// iconv(3) through the installed gconv bridge against the C library's own
// BIG5-HKSCS, as programs meet both: the same text, the same calls, in one
// process. bench/gconv_bench.sh runs it where the bridge is in the C
// library's gconv folder and module cache (a private mount namespace).
//
//   icv_gconv_bench [--results=FILE] NAME=UTF8_FILE...
//
// Each file is a UTF-8 text that both converters convert alike (the script
// filters it so). Rows, for each text and each edition: UTF-8 to Big5,
// UCS-4LE to Big5, Big5 to UTF-8. Each figure is the best of eleven rounds
// of whole-text conversions (one iconv call over the text into ample room,
// then the flush); the two converters alternate round by round. The output
// of each is checked equal to the other's before timing. A row names the
// steps the C library chained (from the iconv_t, a __gconv_t of the public
// <gconv.h>) and the pair modules our bridge loaded for them. With
// --results, each row is also appended to FILE in the tab-separated form of
// icv_bench --results (the figures as printed), which bench/chart.py draws.
#include <errno.h>
#include <gconv.h>
#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

FILE *g_results = nullptr; // --results: rows appended, as printed

[[noreturn]] void die(const std::string &what)
{
    fprintf(stderr, "icv_gconv_bench: %s\n", what.c_str());
    exit(1);
}

// One whole-text conversion with cd into out (sized by the caller); the
// bytes written, or die.
size_t convert(iconv_t cd, const Bytes &in, Bytes &out)
{
    iconv(cd, NULL, NULL, NULL, NULL);
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0
        || iconv(cd, NULL, NULL, &op, &ol) == (size_t)-1)
        die(std::string("conversion failed: ") + strerror(errno));
    return out.size() - ol;
}

Bytes convert_once(const char *to, const char *from, const Bytes &in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        die(std::string("no conversion from ") + from + " to " + to);
    Bytes out(in.size() * 4 + 64, '\0');
    out.resize(convert(cd, in, out));
    iconv_close(cd);
    return out;
}

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The mapped files with a '%' in their name: our pair modules.
std::set<std::string> mapped_modules()
{
    std::set<std::string> names;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.rfind('/');
        if (slash != std::string::npos && line.find('%', slash) != std::string::npos)
            names.insert(line.substr(slash + 1));
    }
    return names;
}

// The steps of a descriptor, "A>B, B>C".
std::string steps_of(iconv_t cd)
{
    const __gconv_t g = (__gconv_t)cd;
    std::string s;
    for (size_t i = 0; i < g->__nsteps; ++i) {
        if (i)
            s += ", ";
        s += std::string(g->__steps[i].__from_name) + ">" + g->__steps[i].__to_name;
    }
    return s;
}

struct Side {
    iconv_t cd;
    Bytes out;
    double best = 1e30;
};

// Seconds per conversion of in with each of the two, best of the rounds.
void race(Side &a, Side &b, const Bytes &in)
{
    // Enough conversions per round for about 50 ms of the slower one.
    double t0 = now();
    convert(b.cd, in, b.out);
    double one = now() - t0;
    int reps = one > 0.05 ? 1 : int(0.05 / (one > 1e-6 ? one : 1e-6)) + 1;
    for (int round = 0; round < 11; ++round) {
        for (Side *s : {&a, &b}) {
            t0 = now();
            for (int r = 0; r < reps; ++r)
                convert(s->cd, in, s->out);
            const double t = (now() - t0) / reps;
            if (t < s->best)
                s->best = t;
        }
    }
}

void row(const char *what, const char *text_name, const char *to, const char *from,
         const char *clib_to, const char *clib_from, const Bytes &in)
{
    std::set<std::string> before = mapped_modules();
    Side ours{iconv_open(to, from), Bytes(in.size() * 4 + 64, '\0')};
    Side clib{iconv_open(clib_to, clib_from), Bytes(in.size() * 4 + 64, '\0')};
    if (ours.cd == (iconv_t)-1 || clib.cd == (iconv_t)-1)
        die(std::string("iconv_open failed for ") + what);
    const size_t n_ours = convert(ours.cd, in, ours.out);
    const size_t n_clib = convert(clib.cd, in, clib.out);
    if (n_ours != n_clib || memcmp(ours.out.data(), clib.out.data(), n_ours) != 0)
        die(std::string(what) + " on " + text_name + ": the bridge's bytes differ from the C "
            + "library's");
    std::string loaded;
    for (const std::string &m : mapped_modules())
        if (!before.count(m))
            loaded += (loaded.empty() ? "" : " ") + m;
    race(ours, clib, in);
    const double mb = double(in.size()) / 1e6;
    char bridge_mbps[32], clib_mbps[32], ratio[32];
    snprintf(bridge_mbps, sizeof bridge_mbps, "%.1f", mb / ours.best);
    snprintf(clib_mbps, sizeof clib_mbps, "%.1f", mb / clib.best);
    snprintf(ratio, sizeof ratio, "%.2f", clib.best / ours.best);
    printf("| %-28s | %-10s | %8s | %8s | %5sx | %s; %s |\n", what, text_name, bridge_mbps,
           clib_mbps, ratio, steps_of(ours.cd).c_str(),
           loaded.empty() ? "modules loaded before" : loaded.c_str());
    if (g_results != nullptr)
        fprintf(g_results,
                "row\tgconv_installed_%s\ticonv(3) on the installed path, %s: the bridge's MB/s;"
                " ratio = the bridge's speed over the C library's BIG5-HKSCS\t%s (bridge)\t%s\t%s"
                "\t\t\t\n",
                text_name, text_name, what, bridge_mbps, ratio);
    iconv_close(ours.cd);
    iconv_close(clib.cd);
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    if (argc > 1 && strncmp(argv[1], "--results=", 10) == 0) {
        g_results = fopen(argv[1] + 10, "a");
        if (g_results == nullptr)
            die(std::string("cannot append to ") + (argv[1] + 10));
        first = 2;
    }
    if (argc <= first)
        die("usage: icv_gconv_bench [--results=FILE] NAME=UTF8_FILE...");
    printf("iconv(3), whole text per call; MB/s of the input; ratio: the bridge's speed over "
           "the C library's BIG5-HKSCS\n\n");
    printf("| %-28s | %-10s | %8s | %8s | %6s | %s |\n", "direction", "text", "bridge", "glibc",
           "ratio", "steps the C library took; modules the bridge loaded");
    printf("|---|---|---|---|---|---|\n");
    for (int i = first; i < argc; ++i) {
        const char *eq = strchr(argv[i], '=');
        if (eq == NULL)
            die(std::string("not NAME=FILE: ") + argv[i]);
        const std::string name(argv[i], (size_t)(eq - argv[i]));
        std::ifstream f(eq + 1, std::ios::binary);
        if (!f)
            die(std::string("cannot read ") + (eq + 1));
        const Bytes utf8((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const Bytes ucs4le = convert_once("UCS-4LE", "UTF-8", utf8);
        const Bytes big5 = convert_once("BIG5-HKSCS", "UTF-8", utf8);
        for (const char *ed : {"BIG5-HKSCS2004", "BIG5-HKSCS2008"}) {
            const std::string e = ed;
            row(("UTF-8 -> " + e).c_str(), name.c_str(), ed, "UTF-8", "BIG5-HKSCS", "UTF-8", utf8);
            row(("UCS-4LE -> " + e).c_str(), name.c_str(), ed, "UCS-4LE", "BIG5-HKSCS", "UCS-4LE",
                ucs4le);
            row((e + " -> UTF-8").c_str(), name.c_str(), "UTF-8", ed, "UTF-8", "BIG5-HKSCS", big5);
        }
    }
    if (g_results != nullptr && fclose(g_results) != 0)
        die("cannot write the results file");
    return 0;
}
