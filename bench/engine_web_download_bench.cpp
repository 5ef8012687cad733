// Web request throughput on loopback: one 200 MB download against the curl command fetching the
// same file from the same server in the same run, and 500 small files three at a time. The files
// are generated under build/bench-data at start, never kept in the source tree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/support/bench_report.h"
#include "engine/web/web_service.h"
#include "tests/support/test_http_server.h"
#include "tests/support/web_delivery.h"

namespace fs = std::filesystem;
using morvane::engine::WebRequest;
using morvane::engine::WebRequestOptions;
using morvane::engine::WebService;

namespace {

// Measures downloads from a loopback server held by one shared fixture, whose first use generates
// the served files that are missing. The two big-file benchmarks clock their own runs and leave
// the best in a global, and the callback in main turns the pair into one recorded figure. The two
// small-file benchmarks share one loop that keeps up to three requests open and differ only in
// whether the bodies go to memory or to files.
constexpr std::size_t kBigBytes = 200u << 20;
constexpr int kSmallFiles = 500;
constexpr std::size_t kSmallBytes = 8 * 1024;
constexpr int kConcurrent = 3;

fs::path dataFolder() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data" / "web";
}

// Keeps a file whose size already matches, so only the first run pays for generation. A file cut
// short by an interrupted run has the wrong size and is rewritten. Contents are not compared:
// after changing a seed, the old files must be deleted by hand.
void writeRandom(const fs::path& file, std::size_t size, unsigned seed) {
  if (fs::exists(file) && fs::file_size(file) == size) return;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(seed);
  // 65,536 words of 8 bytes make a 512 KB block, so the big file takes 400 rounds. For an 8 KB
  // file the whole block is still generated, but only its first 8,192 bytes are written.
  std::vector<std::uint64_t> block(1 << 16);
  for (std::size_t done = 0; done < size;) {
    for (auto& word : block) word = random();
    std::size_t n = std::min(size - done, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}

struct Fixture {
  Fixture() {
    writeRandom(dataFolder() / "serve/big.bin", kBigBytes, 1);
    for (int i = 0; i < kSmallFiles; ++i) {
      // Seeds run from 10 to 509, so the small files differ from each other and from the big one,
      // which uses seed 1.
      writeRandom(dataFolder() / "serve/small" / (std::to_string(i) + ".bin"), kSmallBytes,
                  static_cast<unsigned>(i + 10));
    }
    server.keepConnections(true);
    server.serveFolder("/", dataFolder() / "serve");
  }
  morvane::testing::TestHttpServer server;
};

Fixture& fixture() {
  // Built on the first call, which each benchmark makes before its loop, so generating files is
  // not timed.
  static Fixture f;
  return f;
}

// Zero means no result: a benchmark that was filtered out or returned early on an error leaves its
// value untouched, and main then records nothing.
double g_engineSeconds = 0, g_curlSeconds = 0;

void BM_Download200MB_Engine(benchmark::State& state) {
  auto& f = fixture();
  WebService service;
  fs::path target = dataFolder() / "out/engine.bin";
  double best = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto request = service.start(WebRequestOptions::download(f.server.url("/big.bin"), target));
    morvane::testing::deliverUntil(
        service, [&] { return request->isDone(); }, std::chrono::seconds(120));
    // Taken before the checks below, so looking up the file size does not count towards the best
    // time.
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The size is checked as well as the status, since a short file would otherwise pass for a
    // fast download.
    if (!request->succeeded() || fs::file_size(target) != kBigBytes) {
      state.SkipWithError(request->errorText().c_str());
      return;
    }
    best = std::min(best, seconds);
  }
  g_engineSeconds = best;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBytes));
}

void BM_Download200MB_CurlCommand(benchmark::State& state) {
  auto& f = fixture();
  fs::path target = dataFolder() / "out/curl.bin";
  // --fail makes curl exit with a non-zero status on HTTP errors, which the status check below
  // relies on. The measured time includes starting the shell and curl.
  std::string command =
      "curl --silent --show-error --fail -o '" + target.string() + "' " + f.server.url("/big.bin");
  double best = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0 || fs::file_size(target) != kBigBytes) {
      state.SkipWithError("the curl command failed");
      return;
    }
    best = std::min(best, seconds);
  }
  g_curlSeconds = best;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigBytes));
}

void smallFiles(benchmark::State& state, bool toFile) {
  auto& f = fixture();
  WebService service;
  for (auto _ : state) {
    std::deque<int> waiting;
    for (int i = 0; i < kSmallFiles; ++i) waiting.push_back(i);
    std::vector<std::unique_ptr<WebRequest>> running;
    int failures = 0;
    // Each pass fills the free slots, waits, delivers and then removes what is done, so a freed
    // slot is refilled at the head of the next pass. The loop ends when nothing is waiting and
    // nothing is running.
    while (!waiting.empty() || !running.empty()) {
      while (running.size() < kConcurrent && !waiting.empty()) {
        int i = waiting.front();
        waiting.pop_front();
        std::string url = f.server.url("/small/" + std::to_string(i) + ".bin");
        running.push_back(service.start(
            toFile ? WebRequestOptions::download(
                         url, dataFolder() / "out/small" / (std::to_string(i) + ".bin"))
                   : WebRequestOptions::get(url)));
      }
      service.waitForEvents(std::chrono::milliseconds(100));
      service.deliverCompleted();
      // The predicate also counts failures. Each request is counted once, because a finished one
      // is removed by the same call that counts it.
      std::erase_if(running, [&](const auto& r) {
        if (r->isDone() && !r->succeeded()) ++failures;
        return r->isDone();
      });
    }
    if (failures) state.SkipWithError("a small download failed");
  }
  // The rate counter divides by elapsed time: 5 iterations of 500 files taking 2 seconds would
  // show 1,250 files/s.
  state.counters["files/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSmallFiles, benchmark::Counter::kIsRate);
}

void BM_500SmallFiles_3Concurrent_Memory(benchmark::State& state) {
  smallFiles(state, false);
}
void BM_500SmallFiles_3Concurrent_Files(benchmark::State& state) {
  smallFiles(state, true);
}

}  // namespace

// Wall time is used because CPU time of the calling thread would miss work done elsewhere, such as
// in the curl process. The three iterations match the "best of 3" in the label main records.
BENCHMARK(BM_Download200MB_Engine)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download200MB_CurlCommand)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_500SmallFiles_3Concurrent_Memory)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_500SmallFiles_3Concurrent_Files)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  // The list of pairs is empty because the comparison uses the best times kept in the globals, not
  // the library's averages.
  return morvane::bench::run(argc, argv, {}, [](const morvane::bench::ComparingReporter&) {
    if (g_engineSeconds > 0 && g_curlSeconds > 0)
      morvane::bench::record({"200 MB loopback download vs the curl command, best of 3",
                              g_engineSeconds * 1000, g_curlSeconds * 1000, "ms",
                              morvane::bench::Judge::SpeedRatio, 0.9});
  });
}
