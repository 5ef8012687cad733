// The download queue on the frame loop: 500 files of 8 to 64 KB from the loopback server through
// queued downloaders (five at a time, each stepped once per frame), at 60 and at 1000 frames a
// second, against the curl command fetching the same files three at a time. Downloads resume
// once per frame, so the frame rate bounds the files per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/component.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "src/content/download_host.h"
#include "src/content/download_manager.h"
#include "src/content/engine_web_fetcher.h"
#include "src/content/http_downloader.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace fs = std::filesystem;
using namespace morvane;

namespace {

// Fetches the same loopback files through downloaders driven by engine frames and through a single
// curl process. Both share one static Corpus, which owns the folder, the server and the byte
// total. An iteration of the queue benchmark creates all the downloaders, steps the runtime until
// the manager counts none in progress, and only then checks each result.
constexpr int kFiles = 500;

struct Corpus {
  // Declared before the server, so destroyed after it: the folder outlives the server that reads
  // from it.
  testing::TempDir dir{"morvane-download-bench"};
  testing::TestHttpServer server;
  std::int64_t bytes = 0;
  Corpus() {
    std::mt19937 random(5);
    for (int i = 0; i < kFiles; ++i) {
      // Sizes run from 8,192 to 65,535 bytes: 8 KB plus a remainder below 56 KB.
      std::string body((8 << 10) + random() % (56 << 10), 'x');
      testing::writeFile(dir / ("f/" + std::to_string(i) + ".brik"), body);
      bytes += static_cast<std::int64_t>(body.size());
    }
    server.keepConnections(true);
    server.serveFolder("/res/", dir / "f");
  }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

// Adds nothing to Component; it exists to give componentHost a component in the scene.
class Host : public engine::Component {};

void queueAtFrameRate(benchmark::State& state) {
  auto& c = corpus();
  // Declared before the manager, whose fetcher is built on it, so it is destroyed after the
  // manager.
  engine::WebService service;
  DownloadManager manager;
  manager.setFetcher(std::make_shared<EngineWebFetcher>(service));
  manager.setSettingsSource([] {
    DownloadSettings settings;
    settings.preferHttps = false;
    return settings;
  });
  engine::RuntimeOptions options;
  // The benchmark argument is the frame rate. If each of five slots finishes at most one file per
  // frame, 60 frames a second allow 300 files/s, so 500 files need about 1.7 seconds.
  options.fps = static_cast<int>(state.range(0));
  engine::Runtime runtime(options);
  auto& host = runtime.scene().create("host").addComponent<Host>();
  runtime.step();
  for (auto _ : state) {
    std::vector<std::shared_ptr<HttpDownloader>> all;
    all.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i)
      all.push_back(HttpDownloader::create(manager,
                                           c.server.url("/res/" + std::to_string(i) + ".brik"),
                                           componentHost(host), nullptr, 0, 0, 10.0f, true));
    while (manager.downloadingCount() > 0) runtime.step();
    // A count of zero only shows that nothing is still in progress, so each downloader is asked
    // whether it succeeded.
    for (auto& d : all)
      if (!d->IsDone()) state.SkipWithError(("download failed: " + d->error()).c_str());
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFiles,
                                                 benchmark::Counter::kIsRate);
}
// Wall time matters here, as time spent waiting between frames or for the server uses little CPU.
BENCHMARK(queueAtFrameRate)
    ->Name("BM_Queue500Files")
    ->Arg(60)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Curl500Files_3Parallel(benchmark::State& state) {
  auto& c = corpus();
  std::string command =
      "curl --silent --no-progress-meter --show-error --fail --parallel --parallel-max 3";
  // curl matches each -o to one URL in order, so the option is repeated for each file; a single
  // one would cover only the first.
  for (int i = 0; i < kFiles; ++i)
    command += " -o /dev/null " + c.server.url("/res/" + std::to_string(i) + ".brik");
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("the curl command failed");
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFiles,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Curl500Files_3Parallel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
