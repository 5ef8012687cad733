// The content update of 500 files of 8 to 64 KB from the loopback server (the update's own task on
// the frame loop at 60 frames a second, fetching ahead and putting each file in place whole after
// its size and digest check), with and without forcing each file to the disk, against the curl
// command fetching the same files three at a time into a folder. The update's argument is how many
// files it fetches ahead (0: its default).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/support/bench_report.h"
#include "engine/component.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "src/content/content_sync.h"
#include "src/content/download_manager.h"
#include "src/content/engine_web_fetcher.h"
#include "src/content/md5.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace fs = std::filesystem;
using namespace morvane;

namespace {

constexpr int kFiles = 500;

struct Corpus {
  testing::TempDir dir{"morvane-update-bench"};
  testing::TestHttpServer server;
  UabList list;
  std::int64_t bytes = 0;
  Corpus() {
    std::mt19937 random(5);
    // Every response closes its connection: the server's worker threads are few, and kept-alive
    // connections of a wide fetch-ahead window would hold them all.
    server.serveFolder("/res/", dir / "server");
    for (int i = 0; i < kFiles; ++i) {
      std::string body((8 << 10) + random() % (56 << 10), '\0');
      for (char& c : body) c = static_cast<char>(random());
      const std::string name = "b" + std::to_string(i % 20) + "/" + std::to_string(i) + ".brik";
      testing::writeFile(dir / "server" / name, body);
      list.push_back(Uab(server.url("/res/"), (dir / "local").string() + "/", name,
                         static_cast<std::int32_t>(body.size()), false)
                         .setExpectedMd5(md5Hex(body)));
      bytes += static_cast<std::int64_t>(body.size());
    }
  }
};

Corpus& corpus() {
  static Corpus c;
  return c;
}

class Host : public engine::Component {};

void update(benchmark::State& state, bool durable) {
  auto& c = corpus();
  engine::WebService service;
  DownloadManager manager;
  manager.setFetcher(std::make_shared<EngineWebFetcher>(service));
  manager.setSettingsSource([] {
    DownloadSettings settings;
    settings.preferHttps = false;
    return settings;
  });
  engine::Runtime runtime;  // 60 frames a second, kept to the wall clock while downloading
  auto& host = runtime.scene().create("host").addComponent<Host>();
  runtime.step();
  PackageMap package;
  SceneSubversions remote, local;
  std::string last;
  ContentSync sync(
      host, manager, package, remote, local,
      [&](const std::string& name, const std::vector<luabind::Value>&) { last = name; });
  sync.setDurableWrites(durable);
  if (state.range(0) > 0) sync.setUpdateWindow(static_cast<int>(state.range(0)), 64ll << 20);
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(c.dir / "local", ec);
    last.clear();
    state.ResumeTiming();
    host.startTask(sync.update(c.list, 0, "bench"));
    while (last != "UpdateFinish" && last != "UpdateFail") {
      runtime.step();
      ++frames;
    }
    if (last != "UpdateFinish") state.SkipWithError("the update failed");
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFiles,
                                                 benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

void BM_Update500Files(benchmark::State& state) {
  update(state, false);
}
void BM_Update500FilesDurable(benchmark::State& state) {
  update(state, true);
}
BENCHMARK(BM_Update500Files)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Update500FilesDurable)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Curl500Files(benchmark::State& state) {
  auto& c = corpus();
  const fs::path out = c.dir / "curl";
  std::string command =
      "curl --silent --no-progress-meter --show-error --fail --create-dirs --parallel "
      "--parallel-max " +
      std::to_string(state.range(0));
  for (auto& record : c.list)
    command +=
        " -o '" + (out / record.FileName()).string() + "' " + record.ResPath() + record.FileName();
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(out, ec);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("the curl command failed");
  }
  state.SetBytesProcessed(state.iterations() * c.bytes);
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFiles,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Curl500Files)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using morvane::bench::Judge;
  return morvane::bench::run(
      argc, argv,
      {{"update of 500 files vs curl 3 at a time", "BM_Update500Files/0", "BM_Curl500Files/3",
        Judge::SpeedRatio, 0.9},
       {"update of 500 files, durable writes, vs curl 3 at a time", "BM_Update500FilesDurable/0",
        "BM_Curl500Files/3", Judge::SpeedRatio, 0.9}});
}
