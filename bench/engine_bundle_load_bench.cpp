// Loading an asset out of a bundle file against reading the same bytes from a plain file. Each
// iteration is what a first load costs: open, find, read, close. Files are generated under
// build/bench-data.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "bench/support/bench_report.h"
#include "engine/bundle/bundle.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/local_time_zone.h"

namespace fs = std::filesystem;
using morvane::engine::AssetKind;
using morvane::engine::Bundle;
using morvane::engine::BundleWriter;

namespace {

// Times one asset load three ways: opening a bundle, loading from it and closing it; the load
// alone, with opening and closing off the clock; and a plain read of the same bytes. The benchmark
// argument indexes kCases, which fixes the content, the compression and the file names, so equal
// arguments compare equal bytes. Each benchmark calls ensureFiles before its timed loop, and only
// the first call in the process generates the files. main pins the time zone before any bundle is
// touched.
fs::path dataFolder() {
  // Starts from the executable, not the working directory: a binary at build/bench/x gives
  // build/bench-data/bundle.
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data" / "bundle";
}

// Text-like bytes (compressible, as scripts and templates are) or random (as images are).
std::string content(std::size_t size, bool compressible) {
  // The fixed seed gives the same bytes on each run, so results stay comparable.
  std::mt19937 random(7);
  std::string bytes(size, ' ');
  for (auto& c : bytes) {
    // The literal has 32 characters, so % 32 never picks its terminating null. Characters are
    // drawn singly, which leaves a shuffle of 18 distinct characters rather than repeated text.
    c = compressible ? "local function x() return 1 end\n"[random() % 32]
                     : static_cast<char>(random());
  }
  return bytes;
}

struct Case {
  const char* name;
  std::size_t size;
  bool compressible;
  BundleWriter::Compression compression;
};
// The order matters: DenseRange(0, 2) and the "/0" names in main select cases by index, so a new
// case needs a wider range.
const Case kCases[] = {
    {"Small4K_Deflate", 4 << 10, true, BundleWriter::Compression::Deflate},
    {"Text1M_Deflate", 1 << 20, true, BundleWriter::Compression::Deflate},
    {"Image1M_Store", 1 << 20, false, BundleWriter::Compression::Store},
};

struct Files {
  Files() {
    fs::create_directories(dataFolder());
    for (const auto& c : kCases) {
      std::string bytes = content(c.size, c.compressible);
      BundleWriter writer;
      // Other assets around it, as in a real bundle.
      for (int i = 0; i < 50; ++i) writer.add("Filler" + std::to_string(i), AssetKind::Text, "x");
      writer.add("Asset", AssetKind::Text, bytes, c.compression);
      // The benchmarks call value() without checking, so a bundle that can't be written ends the
      // run here.
      if (!writer.write(dataFolder() / (std::string(c.name) + ".brik")).ok()) std::abort();
      std::ofstream(dataFolder() / (std::string(c.name) + ".bytes"), std::ios::binary) << bytes;
    }
  }
};

void ensureFiles() {
  static Files files;
}

void BM_BundleOpenLoadClose(benchmark::State& state) {
  ensureFiles();
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  fs::path file = dataFolder() / (std::string(c.name) + ".brik");
  for (auto _ : state) {
    auto bundle = Bundle::open(file);
    // Declared after the bundle, so destroyed before it; both go at the end of the iteration,
    // inside the timed part.
    auto asset = bundle.value()->load("Asset");
    benchmark::DoNotOptimize(asset.value()->bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.size));
}

void BM_LoadFromOpenBundle(benchmark::State& state) {
  ensureFiles();
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  fs::path file = dataFolder() / (std::string(c.name) + ".brik");
  for (auto _ : state) {
    state.PauseTiming();
    auto bundle = Bundle::open(file).value();
    state.ResumeTiming();
    // The temporary result of load ends with this statement, so its release is timed and comes
    // before the bundle is dropped.
    benchmark::DoNotOptimize(bundle->load("Asset").value()->bytes().data());
    state.PauseTiming();
    bundle.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.size));
}

void BM_PlainFileRead(benchmark::State& state) {
  ensureFiles();
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  fs::path file = dataFolder() / (std::string(c.name) + ".bytes");
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    // The zero fill and the size query are part of the timed cost.
    std::string bytes(fs::file_size(file), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.size));
}

}  // namespace

BENCHMARK(BM_BundleOpenLoadClose)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFromOpenBundle)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFileRead)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // As the host does at start-up: libzip's time conversions would check the zone file per entry.
  morvane::engine::pinLocalTimeZone();
  return morvane::bench::run(
      argc, argv,
      {{"4 KB asset from a cold bundle vs a plain file read", "BM_BundleOpenLoadClose/0",
        "BM_PlainFileRead/0", morvane::bench::Judge::TimeRatio, 3.0}});
}
