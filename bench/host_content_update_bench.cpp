// The content update of 500 files of 8 to 64 KB from the loopback server (the update's own task on
// the frame loop at 60 frames a second, fetching ahead and putting each file in place whole after
// its size and digest check), with and without forcing each file to the disk, against the curl
// command fetching the same files three at a time into a folder. The update's argument is how many
// files it fetches ahead (0: its default). The same tree is also served by nginx, started here on
// free loopback ports (plain HTTP and HTTPS with a certificate made for the run): the update from
// it over either scheme against curl over the same, and the update from its plain-HTTP port under
// the HTTPS-first scheme rule (each file's first try would fail its handshake) against the update
// over HTTPS.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "bench/support/bench_report.h"
#include "engine/component.h"
#include "engine/runtime.h"
#include "engine/web/web_service.h"
#include "src/content/content_sync.h"
#include "src/content/download_manager.h"
#include "src/content/engine_web_fetcher.h"
#include "src/content/md5.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_server.h"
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

// The corpus' records with another server base ("http://127.0.0.1:PORT/res/").
UabList recordsAt(const std::string& base) {
  UabList list;
  for (const Uab& record : corpus().list)
    list.push_back(Uab(base, record.LocalPath(), record.FileName(), record.FileSize(), false)
                       .setExpectedMd5(record.expectedMd5()));
  return list;
}

// nginx serving the corpus' tree under /res/ on a plain and a TLS port, stopped when the program
// ends.
morvane::testing::NginxServer& nginx() {
  static morvane::testing::NginxServer n(
      {.tree = corpus().dir / "server", .prefix = "/res/", .tls = true, .workers = "2"});
  return n;
}

class Host : public engine::Component {};

struct Source {
  UabList list;
  bool preferHttps = false;  // the scheme rule: every address tried over HTTPS first
  fs::path caFile{};
};

void update(benchmark::State& state, bool durable, const Source& source) {
  auto& c = corpus();
  engine::WebService service({.caFile = source.caFile});
  DownloadManager manager;
  manager.setFetcher(std::make_shared<EngineWebFetcher>(service));
  manager.setSettingsSource([&] {
    DownloadSettings settings;
    settings.preferHttps = source.preferHttps;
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
    host.startTask(sync.update(source.list, 0, "bench"));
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
  update(state, false, {.list = corpus().list});
}
void BM_Update500FilesDurable(benchmark::State& state) {
  update(state, true, {.list = corpus().list});
}
BENCHMARK(BM_Update500Files)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Update500FilesDurable)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void curl(benchmark::State& state, const UabList& list, const std::string& caFile = {}) {
  auto& c = corpus();
  const fs::path out = c.dir / "curl";
  std::string command =
      "curl --silent --no-progress-meter --show-error --fail --create-dirs --parallel "
      "--parallel-max " +
      std::to_string(state.range(0));
  if (!caFile.empty()) command += " --cacert '" + caFile + "'";
  for (auto& record : list)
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
void BM_Curl500Files(benchmark::State& state) {
  curl(state, corpus().list);
}
BENCHMARK(BM_Curl500Files)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// From nginx: "plain" over HTTP, "https" over HTTPS, "plainUnderHttpsRule" from the plain port with
// every address tried over HTTPS first.
void nginxUpdate(benchmark::State& state, bool durable, bool secure, bool preferHttps) {
  auto& n = nginx();
  if (!n.failure().empty()) return state.SkipWithError(n.failure().c_str());
  update(state, durable,
         {.list = recordsAt(n.base(secure)),
          .preferHttps = preferHttps,
          .caFile = secure ? n.certificate() : fs::path()});
}
void BM_NginxUpdate(benchmark::State& state) {
  nginxUpdate(state, false, false, false);
}
void BM_NginxUpdateDurable(benchmark::State& state) {
  nginxUpdate(state, true, false, false);
}
void BM_NginxUpdateHttps(benchmark::State& state) {
  nginxUpdate(state, false, true, false);
}
void BM_NginxUpdatePlainUnderHttpsRule(benchmark::State& state) {
  nginxUpdate(state, false, false, true);
}
void nginxCurl(benchmark::State& state, bool secure) {
  auto& n = nginx();
  if (!n.failure().empty()) return state.SkipWithError(n.failure().c_str());
  curl(state, recordsAt(n.base(secure)), secure ? n.certificate().string() : std::string());
}
void BM_NginxCurl(benchmark::State& state) {
  nginxCurl(state, false);
}
void BM_NginxCurlHttps(benchmark::State& state) {
  nginxCurl(state, true);
}
BENCHMARK(BM_NginxUpdate)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NginxUpdateDurable)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NginxUpdateHttps)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NginxUpdatePlainUnderHttpsRule)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NginxCurl)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NginxCurlHttps)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using morvane::bench::Judge;
  return morvane::bench::run(
      argc, argv,
      {{"update of 500 files vs curl 3 at a time", "BM_Update500Files/0", "BM_Curl500Files/3",
        Judge::SpeedRatio, 0.9},
       {"update of 500 files, durable writes, vs curl 3 at a time", "BM_Update500FilesDurable/0",
        "BM_Curl500Files/3", Judge::SpeedRatio, 0.9},
       {"update of 500 files from nginx vs curl 3 at a time", "BM_NginxUpdate/0", "BM_NginxCurl/3",
        Judge::SpeedRatio, 0.9},
       {"update of 500 files from nginx, durable writes, vs curl 3 at a time",
        "BM_NginxUpdateDurable/0", "BM_NginxCurl/3", Judge::SpeedRatio, 0.9},
       {"update of 500 files from nginx over HTTPS vs curl 3 at a time over HTTPS",
        "BM_NginxUpdateHttps/0", "BM_NginxCurlHttps/3", Judge::SpeedRatio, 0.9},
       {"update of 500 files from plain-HTTP nginx, HTTPS tried first, vs the update over HTTPS",
        "BM_NginxUpdatePlainUnderHttpsRule/0", "BM_NginxUpdateHttps/0", Judge::TimeRatio, 1.5}});
}
