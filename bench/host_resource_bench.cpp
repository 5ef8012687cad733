// A cold load of a template bundle with 5 dependencies through the resource manager (every
// bundle read on the worker thread, completed on later frames, then all closed again) against
// opening the same six archives with libzip directly and reading the same entries (each index,
// and the template). Frames run with a tiny fixed frame time so the figure is the manager's work
// and hand-overs, not frame pacing; at 60 frames a second the same load spans `frames` frames.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/local_time_zone.h"
#include "engine/runtime.h"
#include "src/resources/resource_manager.h"

namespace fs = std::filesystem;
using morvane::ResourceManager;
using morvane::engine::AssetKind;
using morvane::engine::BundleWriter;

namespace {

const std::vector<std::string> kDeps = {"dep1.brik", "dep2.brik", "dep3.brik", "dep4.brik",
                                        "dep5.brik"};

fs::path dataFolder() {
  return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bench-data" / "resource";
}

std::string noise(std::mt19937& random, std::size_t size, bool text) {
  std::string bytes(size, ' ');
  for (auto& c : bytes)
    c = text ? "local item = { x = 1 }\n"[random() % 23] : static_cast<char>(random());
  return bytes;
}

const fs::path& content() {
  static const fs::path folder = [] {
    const fs::path dir = dataFolder();
    fs::create_directories(dir);
    std::mt19937 random(5);
    auto bundle = [&](const std::string& file, bool withTemplate) {
      BundleWriter writer;
      if (withTemplate) {
        std::string children;
        for (int i = 0; i < 200; ++i)
          children += std::string(i ? "," : "") + R"({"name": "Row)" + std::to_string(i) +
                      R"(", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1], "size": [0, 40]}})";
        writer.add("Screen", AssetKind::Template,
                   R"({"name": "Screen", "rect": {"size": [1080, 1920]}, "children": [)" +
                       children + "]}");
      }
      for (int i = 0; i < 20; ++i) {
        writer.add("Text" + std::to_string(i), AssetKind::Text, noise(random, 2048, true));
        writer.add("Image" + std::to_string(i), AssetKind::Sprite, noise(random, 16384, false),
                   BundleWriter::Compression::Store);
      }
      if (!writer.write(dir / file).ok()) std::abort();
    };
    bundle("screen.brik", true);
    for (const auto& dep : kDeps) bundle(dep, false);
    std::map<std::string, std::vector<std::string>> direct{{"screen.brik", kDeps}};
    for (const auto& dep : kDeps) direct[dep] = {};
    BundleWriter manifest;
    manifest.addManifest(morvane::engine::BundleManifest::fromDirect(direct).value());
    if (!manifest.write(dir / "PackageAssets").ok()) std::abort();
    return dir;
  }();
  return folder;
}

void BM_ResourceManagerColdLoad(benchmark::State& state) {
  morvane::engine::RuntimeOptions options;
  options.fps = 100000;
  morvane::engine::Runtime runtime(options);
  auto& manager = runtime.scene().create("GameManager").addComponent<ResourceManager>();
  const fs::path dir = content();
  manager.SetPathResolver([dir](const std::string& path) { return (dir / path).string(); });
  bool ready = false;
  manager.Initialize("PackageAssets", [&] { ready = true; });
  while (!ready) runtime.step();

  std::int64_t frames = 0;
  for (auto _ : state) {
    bool served = false;
    const std::int64_t start = runtime.time().frameCount;
    manager.LoadPrefab("screen", "Screen",
                       [&](const ResourceManager::Assets& a) { served = !a.empty() && a[0]; });
    while (!served) runtime.step();
    frames = runtime.time().frameCount - start;
    manager.UnloadAssetBundle("screen");
    if (!manager.loadedAssetBundles().empty()) {
      state.SkipWithError("bundles left open");
      return;
    }
  }
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_ResourceManagerColdLoad)->Unit(benchmark::kMicrosecond);

std::string readEntry(zip_t* archive, const char* name) {
  zip_stat_t stat;
  if (zip_stat(archive, name, 0, &stat) != 0) std::abort();
  zip_file_t* file = zip_fopen(archive, name, 0);
  std::string bytes(stat.size, '\0');
  if (!file || zip_fread(file, bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
    std::abort();
  zip_fclose(file);
  return bytes;
}

void BM_LibzipDirect(benchmark::State& state) {
  const fs::path dir = content();
  std::vector<std::string> files = kDeps;
  files.push_back("screen.brik");
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& f : files) {
      int error = 0;
      zip_t* archive = zip_open((dir / f).c_str(), ZIP_RDONLY, &error);
      if (!archive) std::abort();
      bytes += readEntry(archive, "bundle.json").size();
      if (f == "screen.brik") bytes += readEntry(archive, "assets/template/Screen").size();
      zip_close(archive);
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_LibzipDirect)->Unit(benchmark::kMicrosecond);

// The engine's bundle reader on the main thread, for the same files: the floor under the
// manager's figure.
void BM_BundleOpenDirect(benchmark::State& state) {
  const fs::path dir = content();
  std::vector<std::string> files = kDeps;
  files.push_back("screen.brik");
  for (auto _ : state) {
    for (const auto& f : files) {
      auto bundle = morvane::engine::Bundle::open(dir / f);
      if (!bundle.ok()) std::abort();
      if (f == "screen.brik") benchmark::DoNotOptimize(bundle.value()->load("Screen").ok());
    }
  }
}
BENCHMARK(BM_BundleOpenDirect)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // As the host does at start-up: libzip's time conversions would check the zone file per entry.
  morvane::engine::pinLocalTimeZone();
  return morvane::bench::run(
      argc, argv,
      {{"template bundle with 5 dependencies, cold, vs libzip directly",
        "BM_ResourceManagerColdLoad", "BM_LibzipDirect", morvane::bench::Judge::TimeRatio, 1.3}});
}
