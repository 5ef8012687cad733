// Digesting content files: one thread, the digest pool over all cores, and the `openssl md5`
// command over the same files (one process), on 256 files of 64 KB to 4 MB in a temp folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/content/digest_pool.h"
#include "src/content/md5.h"

namespace fs = std::filesystem;
using namespace morvane;

namespace {

// Digests one shared set of generated files three ways and reports bytes per second. The set is
// created by the first call to corpus, ahead of the timed loops, and deleted when the static is
// destroyed at exit. Each iteration covers the full file list, so one byte total serves all three
// rates. Wall time is used because the pool and the openssl process work outside the calling
// thread.
struct Corpus {
  fs::path folder;
  std::vector<fs::path> files;
  std::int64_t bytes = 0;

  Corpus() {
    // The process id keeps simultaneous runs out of each other's folders.
    folder = fs::temp_directory_path() / ("morvane-digest-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::mt19937 random(11);
    std::string chunk(4 << 20, '\0');
    for (char& c : chunk) c = static_cast<char>(random());
    for (int i = 0; i < 256; ++i) {
      // Gives 65,536 to 4,194,303 bytes, always less than the 4,194,304 in chunk, so the write
      // below never reads past its end.
      std::size_t size = (64 << 10) + random() % ((4 << 20) - (64 << 10));
      fs::path file = folder / ("f" + std::to_string(i) + ".brik");
      std::ofstream(file, std::ios::binary).write(chunk.data(), static_cast<std::streamsize>(size));
      files.push_back(file);
      bytes += static_cast<std::int64_t>(size);
    }
  }
  ~Corpus() {
    // With an error code the call reports failure instead of throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

void BM_DigestOneThread(benchmark::State& state) {
  auto& c = corpus();
  for (auto _ : state)
    for (auto& file : c.files) benchmark::DoNotOptimize(md5File(file));
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_DigestOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DigestPoolAllCores(benchmark::State& state) {
  auto& c = corpus();
  DigestPool pool;
  for (auto _ : state) {
    auto batch = pool.digest(c.files);
    while (!batch->finished()) std::this_thread::yield();
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["workers"] = pool.workerCount();
}
BENCHMARK(BM_DigestPoolAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslCommandOneProcess(benchmark::State& state) {
  auto& c = corpus();
  std::string command = "openssl md5 -r";
  // All paths go into one command, so process start-up is paid once per iteration, not once per
  // file.
  for (auto& file : c.files) command += " '" + file.string() + "'";
  command += " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("openssl md5 failed");
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_OpensslCommandOneProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
