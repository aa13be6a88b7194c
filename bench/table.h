// The printed table: rows grouped by input, each group's first row is the
// base of its ratio column (row / first row). A row is a registered Google
// Benchmark named "group/row".
#ifndef BENCH_TABLE_H
#define BENCH_TABLE_H

#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Group {
    std::string name;
    std::string header;
    std::vector<std::pair<std::string, std::string>> rows; // benchmark name, label
    std::vector<std::string> notes;                        // printed below the rows
    bool per_call = false;      // print microseconds per call (items) and thread
    bool ratio_to_best = false; // the ratio column against the best row, not the first
};

// Groups in the order they are printed. A deque-like list: references
// returned by new_group stay valid while rows are added.
Group &new_group(const std::string &name, const std::string &header);

// Places row `row` of g in the printed order, shown as label; the
// benchmark g.name/row is registered apart (benchmarks run in the order
// they are registered, which some groups need to differ from the printed
// one).
void place(Group &g, const std::string &row, const std::string &label);

// Registers the benchmark of row `row` of g.
template <class... Args>
benchmark::internal::Benchmark *run(Group &g, const std::string &row, Args &&...args)
{
    std::string name = g.name + "/" + row;
    auto *b = benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...);
    b->UseRealTime();
    return b;
}

// Places and registers one row of g.
template <class... Args>
benchmark::internal::Benchmark *add(Group &g, const std::string &row, const std::string &label,
                                    Args &&...args)
{
    place(g, row, label);
    return run(g, row, std::forward<Args>(args)...);
}

// Places and registers a row whose benchmark sets the time of each
// iteration itself (State::SetIterationTime).
template <class... Args>
benchmark::internal::Benchmark *add_manual(Group &g, const std::string &row,
                                           const std::string &label, Args &&...args)
{
    place(g, row, label);
    std::string name = g.name + "/" + row;
    auto *b = benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...);
    b->UseManualTime();
    return b;
}

// Data that benchmarks point at, kept until the process ends.
template <class T> T *keep(T value)
{
    static std::vector<std::unique_ptr<T>> kept;
    return kept.emplace_back(std::make_unique<T>(std::move(value))).get();
}

// Collects the median of each row and prints the table at the end; with a
// results file, also appends the same lines to it as tab-separated values
// (what bench/chart.py draws).
class TableReporter : public benchmark::BenchmarkReporter {
  public:
    explicit TableReporter(std::string results = {}) : results_(std::move(results)) {}
    bool ReportContext(const Context &ctx) override;
    void ReportRuns(const std::vector<Run> &runs) override;
    void Finalize() override;
    bool errors() const { return errors_; }

  private:
    std::string results_;
    int cores_ = 0;
    bool errors_ = false;
    std::set<std::string> failed_;
};

} // namespace bench

#endif
