/*
 * Judges benchmark figures against their targets, prints them and optionally appends them to a
 * results file. `run` drives it: the reporter keeps the fastest time of each run, and its
 * `Finalize`, called by the library before `RunSpecifiedBenchmarks` returns, turns the comparisons
 * into results. `afterRuns` can then `record` more before `writeResults` goes through the list
 * once. The result list and the program name are plain shared state without a lock, so record from
 * one thread.
 */
#include "bench/support/bench_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace morvane::bench {
namespace {

std::vector<Result>& results() {
  static std::vector<Result> recorded;
  return recorded;
}

std::string programName;

// Leaves out the suffixes the library adds to a full name, such as the minimum time or
// "/real_time", so a comparison can say "BM_Load/8" however the benchmark was registered.
std::string runKey(const benchmark::BenchmarkReporter::Run& run) {
  std::string key = run.run_name.function_name;
  if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
  return key;
}

std::string number(double value) {
  char text[64];
  // Zero is kept out of the exponent form and prints as "0.00". Otherwise 1234567 gives
  // "1.23e+06", 250.4 gives "250" and 3.14159 gives "3.14".
  if (value != 0 && (value >= 1e6 || value < 0.01))
    std::snprintf(text, sizeof text, "%.3g", value);
  else
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : "%.2f", value);
  return text;
}

const char* targetText(Judge judge) {
  switch (judge) {
    case Judge::TimeRatio:
      return "time ratio <=";
    case Judge::SpeedRatio:
      return "speed ratio >=";
    case Judge::AtMost:
      return "<=";
    case Judge::AtLeast:
      return ">=";
  }
  return "";
}

// A tab or line break in a figure's name would split the results file's row.
std::string cell(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

void writeResults() {
  for (const auto& result : results()) std::printf("figure: %s\n", describe(result).c_str());
  const char* file = std::getenv("MORVANE_BENCH_RESULTS");
  if (!file || !*file) return;
  // Append mode lets several programs, run one after another, add their rows to the same file.
  std::ofstream out(file, std::ios::app);
  for (const auto& r : results()) {
    // Seven tab-separated columns: program, figure, ours, anchor or "-", judged value, target,
    // verdict. Free text goes through `cell` so the column count holds.
    out << cell(programName) << '\t' << cell(r.figure) << '\t' << number(r.ours) << ' '
        << cell(r.unit) << '\t' << (r.anchor > 0 ? number(r.anchor) + " " + cell(r.unit) : "-")
        << '\t' << number(judgedValue(r)) << '\t' << targetText(r.judge) << ' ' << number(r.target)
        << '\t' << (meets(r) ? "met" : "missed") << '\n';
  }
  // A failed open leaves the stream in a failed state through all the writes, so one check after
  // the loop is enough.
  if (!out) std::fprintf(stderr, "bench: cannot append the results to %s\n", file);
}

}  // namespace

// A ratio whose divisor is not positive becomes 0, which `meets` relies on. With ours 12 and
// anchor 10, TimeRatio gives 1.2 and SpeedRatio gives 0.83.
double judgedValue(const Result& r) {
  switch (r.judge) {
    case Judge::TimeRatio:
      return r.anchor > 0 ? r.ours / r.anchor : 0;
    case Judge::SpeedRatio:
      return r.ours > 0 ? r.anchor / r.ours : 0;
    case Judge::AtMost:
    case Judge::AtLeast:
      return r.ours;
  }
  return 0;
}

bool meets(const Result& r) {
  const double value = judgedValue(r);
  switch (r.judge) {
    case Judge::TimeRatio:
    case Judge::AtMost:
      // Where lower is better, 0 would pass any target, so a missing measurement has to be ruled
      // out explicitly.
      return value > 0 && value <= r.target;
    case Judge::SpeedRatio:
    case Judge::AtLeast:
      return value >= r.target;
  }
  return false;
}

std::string describe(const Result& r) {
  std::string text = r.figure + ": ours " + number(r.ours) + " " + r.unit;
  if (r.anchor > 0) text += ", anchor " + number(r.anchor) + " " + r.unit;
  if (r.judge == Judge::TimeRatio || r.judge == Judge::SpeedRatio)
    text += ", ratio " + number(judgedValue(r));
  text += std::string(" (target ") + targetText(r.judge) + " " + number(r.target) +
          "): " + (meets(r) ? "met" : "MISSED");
  return text;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // The index is cut down to a whole number: ten samples at p = 0.5 give 4.5, so the fifth
  // smallest is returned, and p = 1 gives the largest. A p outside 0..1 would index past the
  // samples.
  return values[static_cast<std::size_t>(p * (values.size() - 1))];
}

void record(Result result) {
  // A benchmark body runs more than once (to size its iterations, then per repetition): a figure
  // recorded again keeps its better value, as the fastest repetition counts.
  for (Result& known : results()) {
    if (known.figure != result.figure) continue;
    const bool lowerIsBetter = result.judge == Judge::TimeRatio || result.judge == Judge::AtMost;
    // The judged values are compared, not the raw times, and the whole result is replaced, so a
    // figure and its anchor stay from the same measurement. A tie keeps the earlier one.
    const double now = judgedValue(result), before = judgedValue(known);
    if (lowerIsBetter ? now < before : now > before) known = std::move(result);
    return;
  }
  results().push_back(std::move(result));
}

ComparingReporter::ComparingReporter(std::vector<Comparison> comparisons)
    : comparisons_(std::move(comparisons)) {}

void ComparingReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // Aggregates such as mean or deviation are not measurements, and a failed run's time means
    // nothing; either could pass for the fastest.
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    // The multiplier is the number of units in a second, so 250 us becomes 250 * (1e3 / 1e6) =
    // 0.25 ms.
    const double ms =
        run.GetAdjustedRealTime() * (1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit));
    // `emplace` leaves an existing entry alone and returns it, so repetitions, even across calls,
    // shrink to their minimum.
    auto [it, added] = bestMs_.emplace(runKey(run), ms);
    if (!added && ms < it->second) it->second = ms;
  }
  ConsoleReporter::ReportRuns(runs);
}

double ComparingReporter::bestMs(const std::string& run) const {
  auto it = bestMs_.find(run);
  return it == bestMs_.end() ? 0 : it->second;
}

void ComparingReporter::Finalize() {
  ConsoleReporter::Finalize();
  for (const auto& c : comparisons_) {
    const double ours = bestMs(c.ours);
    const double anchor = c.anchor.empty() ? 0 : bestMs(c.anchor);
    if (ours <= 0 || (!c.anchor.empty() && anchor <= 0)) {
      std::printf("figure: %s: not measured (%s did not run)\n", c.figure.c_str(),
                  ours <= 0 ? c.ours.c_str() : c.anchor.c_str());
      continue;
    }
    // A unit in which both figures read as whole numbers or close to it.
    const double larger = std::max(ours, anchor);
    // One scale serves both times, so their ratio is unchanged. A larger time of 0.25 ms is shown
    // as 250 us, and 0.00005 ms as 50 ns.
    const double scale = larger >= 1 ? 1 : larger >= 1e-3 ? 1e3 : 1e6;
    const char* unit = larger >= 1 ? "ms" : larger >= 1e-3 ? "us" : "ns";
    record({c.figure, ours * scale, anchor * scale, unit, c.judge, c.target});
  }
}

int run(int argc, char** argv, std::vector<Comparison> comparisons,
        const std::function<void(const ComparingReporter&)>& afterRuns) {
  programName = argc > 0 ? argv[0] : "bench";
  if (auto slash = programName.rfind('/'); slash != std::string::npos)
    programName = programName.substr(slash + 1);
  benchmark::Initialize(&argc, argv);
  // `Initialize` has removed the flags it knows, so what remains is a mistyped option; stop before
  // any result is written.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ComparingReporter reporter(std::move(comparisons));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (afterRuns) afterRuns(reporter);
  writeResults();
  benchmark::Shutdown();
  return 0;
}

}  // namespace morvane::bench
