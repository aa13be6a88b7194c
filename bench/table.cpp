/*
 * Keeps the groups and rows in printed order, gathers one result per row while the benchmarks run,
 * and prints the table at the end. new_group and place fill g_groups before the run; ReportRuns
 * then stores each result in g_results, or the name in failed_, and Finalize joins them to the
 * rows by benchmark name. That name, group/row, is the only link, so a row and its benchmark must
 * agree on it. The lists are global and have no lock.
 */
#include "table.h"

#include <stdio.h>

#include <deque>
#include <map>

namespace bench {

namespace {

// A zero means that the benchmark gave no such figure.
struct Result {
    double mbps = 0; // input bytes (10^6) per second
    double allocs = 0;
    double ns_per_byte = 0;
    double us_per_call = 0; // per thread: what one caller waits for one call
};

// A deque, because push_back leaves references to its elements valid, and callers hold Group
// references while more groups are added.
std::deque<Group> g_groups;
std::map<std::string, Result> g_results;

// Counts the placed rows, so a benchmark filter does not lower it.
size_t row_count()
{
    size_t n = 0;
    for (const Group &g : g_groups)
        n += g.rows.size();
    return n;
}

} // namespace

Group &new_group(const std::string &name, const std::string &header)
{
    g_groups.push_back({name, header, {}, {}, false});
    return g_groups.back();
}

void place(Group &g, const std::string &row, const std::string &label)
{
    g.rows.push_back({g.name + "/" + row, label});
}

bool TableReporter::ReportContext(const Context &ctx)
{
    fprintf(stderr, "running %zu benchmarks on %d cores ...\n", row_count(), ctx.cpu_info.num_cpus);
    cores_ = ctx.cpu_info.num_cpus;
    return true;
}

void TableReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &r : runs) {
        // With repetitions only the median counts; a single run stands alone.
        if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
            continue;
        if (r.run_type == Run::RT_Iteration && r.repetitions > 1)
            continue;
        // function_name comes without suffixes such as /real_time or /threads:8, so it equals the
        // name that place stored.
        std::string name = r.run_name.function_name;
        if (r.error_occurred) {
            fprintf(stderr, "  %-40s ERROR: %s\n", name.c_str(), r.error_message.c_str());
            errors_ = true;
            failed_.insert(name);
            continue;
        }
        Result res;
        auto bps = r.counters.find("bytes_per_second");
        res.mbps = bps != r.counters.end() ? double(bps->second) / 1e6 : 0;
        auto al = r.counters.find("allocs");
        res.allocs = al != r.counters.end() ? double(al->second) : 0;
        res.ns_per_byte = res.mbps > 0 ? 1e3 / res.mbps : 0;
        auto ips = r.counters.find("items_per_second");
        // The item rate sums all threads, so it is scaled back: 8 threads at 4,000,000 calls per
        // second together give 1e6 * 8 / 4e6 = 2 us per call.
        if (ips != r.counters.end() && double(ips->second) > 0)
            res.us_per_call = 1e6 * double(r.threads) / double(ips->second);
        g_results[name] = res;
        fprintf(stderr, "  %-40s %10.1f MB/s\n", name.c_str(), res.mbps);
    }
}

void TableReporter::Finalize()
{
    printf("\nThroughput in MB/s of input (10^6 bytes/s), UCS-4BE -> BIG5-HKSCS2004 unless a "
           "group says otherwise;\n%d cores; ratio = row / first row of its group\n",
           cores_);
    printf("%-44s %10s %8s %8s %8s\n", "row", "MB/s", "ratio", "ns/B", "allocs");
    for (const Group &g : g_groups) {
        // Groups and rows left out by --benchmark_filter are not shown; a
        // group of notes alone (all its rows skipped) is.
        bool ran = g.rows.empty() && !g.notes.empty();
        for (const auto &row : g.rows)
            ran = ran || g_results.count(row.first) || failed_.count(row.first);
        if (!ran)
            continue;
        printf("\n%s\n", g.header.c_str());
        if (g.per_call)
            printf("  %-42s %10s %8s %8s %8s %8s\n", "", "MB/s", "ratio", "ns/B", "allocs",
                   "us/call");
        double base = 0, best_limit = 0;
        std::string best_label;
        for (const auto &[bname, label] : g.rows) {
            auto it = g_results.find(bname);
            if (it == g_results.end()) {
                if (failed_.count(bname))
                    printf("  %-42s %10s\n", label.c_str(), "failed");
                continue;
            }
            const Result &r = it->second;
            // The first row with a measured rate is the base; if the group's first row was
            // filtered out or failed, the next one takes its place.
            if (base == 0)
                base = r.mbps;
            printf("  %-42s %10.1f %8.2f %8.3f %8.2f", label.c_str(), r.mbps,
                   base > 0 ? r.mbps / base : 0.0, r.ns_per_byte, r.allocs);
            if (g.per_call)
                printf(" %8.3f", r.us_per_call);
            printf("\n");
            // rfind from position 0 can match only at the start, so this is a prefix test.
            if (label.rfind("limit ", 0) == 0 && r.mbps > best_limit) {
                best_limit = r.mbps;
                best_label = label;
            }
        }
        // A base of 900 MB/s against a best limit row of 1200 prints 0.75.
        if (best_limit > 0 && base > 0)
            printf("  first row at %.2f of the fastest limit row (%s)\n", base / best_limit,
                   best_label.c_str());
        for (const std::string &n : g.notes)
            if (!n.empty())
                printf("  %s\n", n.c_str());
    }
    printf("\nallocs = calls of malloc/calloc/realloc per iteration inside the timed "
           "conversion calls\n(one-shot and open+iconv+close rows include their "
           "opens and closes).\n");
}

} // namespace bench
