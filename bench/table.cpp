#include "table.h"

#include <stdio.h>

#include <algorithm>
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
    g_groups.push_back({name, header, {}, {}, false, false});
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

namespace {

// One line of the printed table, with its figures already formatted: the
// printed table and the results file are written from the same strings, so
// the chart drawn from the file shows exactly what was printed.
struct Line {
    const char *kind; // "row", "failed" or "note"
    const Group *group;
    std::string label, mbps, ratio, ns_per_byte, allocs, us_per_call;
};

// v with the given number of decimals.
std::string fmt(int decimals, double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The lines of every group that ran, in the printed order.
std::vector<Line> table_lines(const std::set<std::string> &failed)
{
    std::vector<Line> lines;
    for (const Group &g : g_groups) {
        // Groups and rows left out by --benchmark_filter are not shown; a
        // group of notes alone (all its rows skipped) is.
        bool ran = g.rows.empty() && !g.notes.empty();
        for (const auto &row : g.rows)
            ran = ran || g_results.count(row.first) || failed.count(row.first);
        if (!ran)
            continue;
        double base = 0, best_limit = 0;
        std::string best_label;
        if (g.ratio_to_best)
            for (const auto &row : g.rows)
                if (g_results.count(row.first))
                    base = std::max(base, g_results[row.first].mbps);
        for (const auto &[bname, label] : g.rows) {
            auto it = g_results.find(bname);
            if (it == g_results.end()) {
                if (failed.count(bname))
                    lines.push_back({"failed", &g, label, "", "", "", "", ""});
                continue;
            }
            const Result &r = it->second;
            if (base == 0)
                base = r.mbps;
            lines.push_back({"row", &g, label, fmt(1, r.mbps),
                             fmt(2, base > 0 ? r.mbps / base : 0.0), fmt(3, r.ns_per_byte),
                             fmt(2, r.allocs), g.per_call ? fmt(3, r.us_per_call) : ""});
            if (label.rfind("limit ", 0) == 0 && r.mbps > best_limit) {
                best_limit = r.mbps;
                best_label = label;
            }
        }
        if (best_limit > 0 && base > 0)
            lines.push_back({"note", &g,
                             "first row at " + fmt(2, base / best_limit)
                                 + " of the fastest limit row (" + best_label + ")",
                             "", "", "", "", ""});
        for (const std::string &n : g.notes)
            if (!n.empty())
                lines.push_back({"note", &g, n, "", "", "", "", ""});
        if (lines.empty() || lines.back().group != &g)
            lines.push_back({"note", &g, "", "", "", "", "", ""}); // the header alone
    }
    return lines;
}

// A field of the results file: a tab becomes a space, a line end the two
// characters \n (a header's second line, such as its dropped characters).
std::string tsv_field(const std::string &s)
{
    std::string f;
    for (char c : s) {
        if (c == '\n')
            f += "\\n";
        else if (c != '\r')
            f += c == '\t' ? ' ' : c;
    }
    return f;
}

} // namespace

void TableReporter::Finalize()
{
    const std::vector<Line> lines = table_lines(failed_);
    printf("\nThroughput in MB/s of input (10^6 bytes/s), UCS-4BE -> BIG5-HKSCS2004 unless a "
           "group says otherwise;\n%d cores; ratio = row / first row of its group\n",
           cores_);
    printf("%-44s %10s %8s %8s %8s\n", "row", "MB/s", "ratio", "ns/B", "allocs");
    const Group *current = nullptr;
    for (const Line &l : lines) {
        if (l.group != current) {
            current = l.group;
            printf("\n%s\n", current->header.c_str());
            if (current->per_call)
                printf("  %-42s %10s %8s %8s %8s %8s\n", "", "MB/s", "ratio", "ns/B", "allocs",
                       "us/call");
        }
        if (std::string(l.kind) == "failed")
            printf("  %-42s %10s\n", l.label.c_str(), "failed");
        else if (std::string(l.kind) == "row") {
            printf("  %-42s %10s %8s %8s %8s", l.label.c_str(), l.mbps.c_str(), l.ratio.c_str(),
                   l.ns_per_byte.c_str(), l.allocs.c_str());
            if (current->per_call)
                printf(" %8s", l.us_per_call.c_str());
            printf("\n");
        } else if (!l.label.empty())
            printf("  %s\n", l.label.c_str());
    }
    printf("\nallocs = calls of malloc/calloc/realloc per iteration inside the timed "
           "conversion calls\n(one-shot and open+iconv+close rows include their "
           "opens and closes).\n");
    if (results_.empty())
        return;
    // Appended: the caller may have written lines about the run ("# key: value") first.
    FILE *f = fopen(results_.c_str(), "a");
    if (f == nullptr) {
        fprintf(stderr, "cannot write %s\n", results_.c_str());
        errors_ = true;
        return;
    }
    fprintf(f, "# cores: %d\n", cores_);
    fprintf(f, "kind\tgroup\theader\tlabel\tmbps\tratio\tns_per_byte\tallocs\tus_per_call\n");
    for (const Line &l : lines)
        fprintf(f, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", l.kind, tsv_field(l.group->name).c_str(),
                tsv_field(l.group->header).c_str(), tsv_field(l.label).c_str(), l.mbps.c_str(),
                l.ratio.c_str(), l.ns_per_byte.c_str(), l.allocs.c_str(), l.us_per_call.c_str());
    if (fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", results_.c_str());
        errors_ = true;
    }
}

} // namespace bench
