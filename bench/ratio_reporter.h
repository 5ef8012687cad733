#pragma once

// The usual console table, then one line per comparison: the figure, its anchor measured in the
// same run, their ratio and the target. Each benchmark counts with its fastest run (the machine
// may be shared, and noise only adds time).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morvane::bench {

struct Comparison {
  std::string figure;  // benchmark names as the table shows them, e.g. "BM_Load/0"
  std::string anchor;
  double target;  // the largest ratio figure/anchor that meets it
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Comparison> comparisons)
      : comparisons_(std::move(comparisons)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      std::string name = run.benchmark_name();
      double time = run.GetAdjustedRealTime() *
                    benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                    benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto it = fastest_.find(name);
      if (it == fastest_.end() || time < it->second) fastest_[name] = time;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Comparison& c : comparisons_) {
      auto figure = fastest_.find(c.figure);
      auto anchor = fastest_.find(c.anchor);
      if (figure == fastest_.end() || anchor == fastest_.end() || anchor->second <= 0) continue;
      double ratio = figure->second / anchor->second;
      std::printf("ratio %s %.1f us / %s %.1f us = %.2f (target <= %.2f)%s\n", c.figure.c_str(),
                  figure->second, c.anchor.c_str(), anchor->second, ratio, c.target,
                  ratio <= c.target ? "" : "  MISSED");
    }
  }

 private:
  std::vector<Comparison> comparisons_;
  std::map<std::string, double> fastest_;
};

// Runs the registered benchmarks with the reporter; the body of a benchmark program's main.
inline int runWithRatios(int argc, char** argv, std::vector<Comparison> comparisons) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace morvane::bench
