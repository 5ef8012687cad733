// One way for every benchmark program to state its figures: ours beside the anchor measured in the
// same run, the ratio, the target and whether it is met. `./run bench --compare` gathers the lines
// every program appends to $MORVANE_BENCH_RESULTS into bench/RESULTS.md.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace morvane::bench {

// How a figure is judged.
enum class Judge {
  TimeRatio,   // ours / anchor in time, at most the target ("within 1.2x the raw call")
  SpeedRatio,  // anchor / ours in time (= our throughput / theirs), at least the target
  AtMost,      // an absolute figure with no anchor, at most the target (a time in ms, say)
  AtLeast,     // an absolute figure with no anchor, at least the target
};

// A figure compared by benchmark run names (the function name, plus "/args" when it has any). The
// fastest repetition of each run counts: a shared machine only adds time.
struct Comparison {
  std::string figure;
  std::string ours;
  std::string anchor;  // empty for AtMost/AtLeast: ours' best real time in ms is the figure
  Judge judge = Judge::TimeRatio;
  double target = 1.0;
};

// A figure a program computes itself (percentiles, frames, per-client bytes).
struct Result {
  std::string figure;
  double ours = 0;
  double anchor = 0;  // 0 when there is none
  std::string unit;
  Judge judge = Judge::TimeRatio;
  double target = 1.0;
};

// Ratio (or the figure itself for absolute judges) and whether it meets the target.
double judgedValue(const Result& result);
bool meets(const Result& result);
std::string describe(const Result& result);

// The value below which a share p (0..1) of the samples lie, nearest rank; 0 for no samples.
double percentile(std::vector<double> values, double p);

// Records a result to be printed and written when the program ends; a figure recorded again keeps
// the better of the two values.
void record(Result result);

// The console reporter that also keeps each run's fastest real time (in ms) for comparisons.
class ComparingReporter : public benchmark::ConsoleReporter {
 public:
  explicit ComparingReporter(std::vector<Comparison> comparisons);
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;
  // Fastest real time in milliseconds of a run by name, or 0 when it did not run.
  double bestMs(const std::string& run) const;

 private:
  std::vector<Comparison> comparisons_;
  std::map<std::string, double> bestMs_;
};

// Initialize, run the benchmarks with the comparing reporter, call `afterRuns` (where a program
// records the figures it computed itself, or reads the reporter's best times), print every figure,
// append them to $MORVANE_BENCH_RESULTS when set, shut down. A program's main is `return run(argc,
// argv, {...});`.
int run(int argc, char** argv, std::vector<Comparison> comparisons = {},
        const std::function<void(const ComparingReporter&)>& afterRuns = {});

}  // namespace morvane::bench
