// The content check over ~2,000 local files of 64 KB to 4 MB (about 1 GB, made at bench time
// under build/; MORVANE_VERIFY_MB sets another total): the check's time from start to its last
// event, with the longest frame of main-thread work while it ran, against the `openssl md5`
// command over the same files in one process and split over all cores. The files are read from
// the page cache after the first pass, by every contender alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "bench/support/bench_report.h"
#include "engine/component.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "src/content/content_sync.h"
#include "src/content/digest_pool.h"
#include "src/content/download_manager.h"
#include "src/content/engine_web_fetcher.h"
#include "src/content/md5.h"
#include "tests/support/test_http_server.h"

namespace fs = std::filesystem;
using namespace morvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 2000;

struct Corpus {
  // build/bench-data/verify: the program lives in build/bench/.
  fs::path root =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-data/verify";
  fs::path local = root / "data/streaming/1_0_0";
  fs::path server = root / "server";
  fs::path fileList = root / "files.list";
  std::vector<fs::path> files;
  std::int64_t bytes = 0;

  Corpus() {
    const char* mb = std::getenv("MORVANE_VERIFY_MB");
    const double target = (mb ? std::atof(mb) : 1024.0) * 1048576.0;
    std::mt19937 random(17);
    std::uniform_real_distribution<double> unit(0, 1);
    // Log-uniform sizes from 64 KB to 4 MB, skewed to the small end, scaled to the total.
    std::vector<double> sizes(kFiles);
    double sum = 0;
    for (double& s : sizes) sum += (s = 65536.0 * std::pow(64.0, std::pow(unit(random), 1.8)));
    std::string chunk(4 << 20, '\0');
    for (char& c : chunk) c = static_cast<char>(random());
    std::vector<ManifestEntry> entries;
    fs::create_directories(root);
    std::ofstream list(fileList);
    for (int i = 0; i < kFiles; ++i) {
      auto size = static_cast<std::size_t>(std::clamp(sizes[i] * target / sum, 65536.0, 4194304.0));
      std::string name = "b" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".brik";
      fs::path file = local / name;
      if (!fs::exists(file) || fs::file_size(file) != size) {
        fs::create_directories(file.parent_path());
        std::string bytes = chunk.substr(0, size);
        bytes[0] = static_cast<char>(i);
        bytes[size - 1] = static_cast<char>(i >> 8);
        std::ofstream(file, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(size));
      }
      entries.push_back({name, *md5File(file).digest, static_cast<std::int32_t>(size), false, 0});
      files.push_back(file);
      list << file.string() << "\n";
      bytes += static_cast<std::int64_t>(size);
    }
    fs::create_directories(server / "Android/1.0.0");
    std::ofstream(server / "Android/1.0.0/files1.txt") << formatManifest(entries);
    // An empty scene manifest: a missing one would cost the check the downloader's retries.
    fs::create_directories(server / "Android/Scene_1");
    std::ofstream(server / "Android/Scene_1/scene_md5");
  }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

class Host : public engine::Component {};

void BM_CheckOnTheFrameLoop(benchmark::State& state) {
  auto& c = corpus();
  engine::RuntimeOptions options;
  options.fps = static_cast<int>(state.range(0));
  engine::Runtime runtime(options);
  // Main-thread work of a frame: from the first pump to the end of the frame (the pacing sleep
  // that keeps the clock to the wall clock comes before the pumps).
  Clock::time_point frameStart;
  runtime.addFramePump([&] { frameStart = Clock::now(); });
  engine::WebService service;
  testing::TestHttpServer server;
  server.keepConnections(true);
  server.serveFolder("/res/", c.server);
  DownloadManager manager;
  manager.setFetcher(std::make_shared<EngineWebFetcher>(service));
  manager.setSettingsSource([] {
    DownloadSettings settings;
    settings.preferHttps = false;
    return settings;
  });
  auto& host = runtime.scene().create("host").addComponent<Host>();
  runtime.step();
  PackageMap package;
  SceneSubversions remote, local;
  std::string last;
  ContentSync sync(host, manager, package, remote, local,
                   [&](const std::string& name, const std::vector<luabind::Value>& args) {
                     last = name + (args.empty() ? "" : " " + args[0].asString());
                   });
  ContentPlace place{.webUrl = server.url("/res"),
                     .appVersion = "1.0.0",
                     .configVersion = "1",
                     .sceneVersion = "1",
                     .useLocalConfig = true,
                     .dataPath = (c.root / "data").string() + "/",
                     .hotDataPath = c.local.string() + "/"};
  double longest = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    last.clear();
    host.startTask(sync.fullCheck(place));
    while (last != "UpdateNotRequired ") {
      runtime.step();
      longest = std::max(longest, std::chrono::duration<double>(Clock::now() - frameStart).count());
      ++frames;
    }
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["longest_frame_ms"] = longest * 1000;
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  state.counters["files"] = kFiles;
  state.counters["MB"] = static_cast<double>(c.bytes) / 1048576.0;
  state.counters["workers"] = DigestPool::instance().workerCount();
  if (state.range(0) == 60)
    morvane::bench::record({"longest frame during a check of 2,000 files at 60 fps", longest * 1000,
                            0, "ms", morvane::bench::Judge::AtMost, 4.0});
}
BENCHMARK(BM_CheckOnTheFrameLoop)->Arg(60)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslOneProcess(benchmark::State& state) {
  auto& c = corpus();
  const std::string command = "xargs -a '" + c.fileList.string() + "' openssl md5 -r > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("openssl md5 failed");
  state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(BM_OpensslOneProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslAllCores(benchmark::State& state) {
  auto& c = corpus();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // As many processes as cores, each over its share of the list.
  const std::string command = "xargs -a '" + c.fileList.string() + "' -P " + std::to_string(cores) +
                              " -n " + std::to_string((kFiles + cores - 1) / cores) +
                              " openssl md5 -r > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("openssl md5 failed");
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["processes"] = cores;
}
BENCHMARK(BM_OpensslAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using morvane::bench::Judge;
  return morvane::bench::run(
      argc, argv,
      {{"check of 2,000 files vs openssl md5 on all cores", "BM_CheckOnTheFrameLoop/60",
        "BM_OpensslAllCores", Judge::SpeedRatio, 0.8}});
}
