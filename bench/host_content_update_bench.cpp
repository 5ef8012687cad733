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

// A loopback port nothing listens on right now.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// nginx serving the corpus' tree under /res/ on a plain and a TLS port, as its own process with a
// configuration written into its folder; stopped by its process id when the program ends.
struct Nginx {
  testing::TempDir dir{"morvane-update-nginx"};
  testing::TlsFiles tls = testing::makeSelfSignedCertificate(dir.path());
  int plainPort = freePort();
  int tlsPort = freePort();
  std::unique_ptr<testing::ChildProcess> process;
  std::string failure;

  Nginx() {
    // The workers may run as another user: the tree must be readable to them.
    for (const fs::path& folder : {corpus().dir.path(), corpus().dir / "server"})
      ::chmod(folder.c_str(), 0755);
    const std::string root = (corpus().dir / "server").string() + "/";
    const std::string d = dir.path().string();
    testing::writeFile(dir / "nginx.conf",
                       "worker_processes 2;\n"
                       "daemon off;\n"
                       "pid " +
                           d +
                           "/nginx.pid;\n"
                           "error_log " +
                           d +
                           "/error.log;\n"
                           "events { worker_connections 1024; }\n"
                           "http {\n"
                           "  access_log off;\n"
                           "  sendfile on;\n"
                           "  default_type application/octet-stream;\n"
                           "  client_body_temp_path " +
                           d +
                           "/body;\n"
                           "  proxy_temp_path " +
                           d +
                           "/proxy;\n"
                           "  fastcgi_temp_path " +
                           d +
                           "/fastcgi;\n"
                           "  uwsgi_temp_path " +
                           d +
                           "/uwsgi;\n"
                           "  scgi_temp_path " +
                           d +
                           "/scgi;\n"
                           "  server {\n"
                           "    listen 127.0.0.1:" +
                           std::to_string(plainPort) +
                           ";\n"
                           "    listen 127.0.0.1:" +
                           std::to_string(tlsPort) +
                           " ssl;\n"
                           "    ssl_certificate " +
                           tls.certificate.string() +
                           ";\n"
                           "    ssl_certificate_key " +
                           tls.privateKey.string() +
                           ";\n"
                           "    location /res/ { alias " +
                           root +
                           "; }\n"
                           "  }\n"
                           "}\n");
    const char* binary = "/usr/sbin/nginx";
    if (::access(binary, X_OK) != 0) {
      failure = "nginx is not installed (Debian's nginx-light)";
      return;
    }
    process = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
        binary, "-p", d + "/", "-c", d + "/nginx.conf", "-e", d + "/error.log"});
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(accepts(plainPort) && accepts(tlsPort))) {
      if (std::chrono::steady_clock::now() > until) {
        failure = "nginx did not start: " + testing::readFile(dir / "error.log");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A fast shutdown through the master, which ends its workers too (a killed master leaves them
  // running).
  ~Nginx() {
    if (!process) return;
    process->signal(SIGTERM);
    process->wait(std::chrono::seconds(5));
  }
  std::string base(bool secure) const {
    return std::string(secure ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(secure ? tlsPort : plainPort) + "/res/";
  }
};

Nginx& nginx() {
  static Nginx n;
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
  Nginx& n = nginx();
  if (!n.failure.empty()) return state.SkipWithError(n.failure.c_str());
  update(state, durable,
         {.list = recordsAt(n.base(secure)),
          .preferHttps = preferHttps,
          .caFile = secure ? n.tls.certificate : fs::path()});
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
  Nginx& n = nginx();
  if (!n.failure.empty()) return state.SkipWithError(n.failure.c_str());
  curl(state, recordsAt(n.base(secure)), secure ? n.tls.certificate.string() : std::string());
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
