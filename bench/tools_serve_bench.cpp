// `morvane serve`'s content server under parallel load against nginx on the same tree: 64 clients,
// each on one kept-alive connection, fetch all of 500 small files. Reports the throughput ratio
// and the slowest single request. The tree and nginx's configuration live in a temporary folder;
// nginx runs as its own process on a free loopback port and is stopped by its PID.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_report.h"
#include "tests/support/child_process.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"
#include "tools/serve/content_server.h"
#include "tools/serve/line_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 500;
constexpr int kClients = 64;

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The tree: 500 files of 1 to 16 KiB in 10 folders, as a pack's server tree holds them.
struct Tree {
  morvane::testing::TempDir dir{"morvane-serve-bench"};
  std::vector<std::string> paths;  // below the tree's top, "/Android/1.0.0/f3/x17.brik"
  std::vector<std::size_t> sizes;

  Tree() {
    std::mt19937 random(7);
    for (int i = 0; i < kFiles; ++i) {
      const std::string path =
          "/Android/1.0.0/f" + std::to_string(i % 10) + "/x" + std::to_string(i) + ".brik";
      std::string bytes(1024 + random() % (15 * 1024), '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      morvane::testing::writeFile(dir.path() / "www/res" / path.substr(1), bytes);
      paths.push_back("/res" + path);
      sizes.push_back(bytes.size());
    }
  }
  fs::path top() const { return dir.path() / "www"; }
};

const Tree& tree() {
  static const Tree instance;
  return instance;
}

// One client: a kept-alive connection, the whole tree in its own order. The slowest request's
// time in ms, or nothing when a request failed.
std::optional<double> fetchAll(int port, int client) {
  const Tree& t = tree();
  const int fd = connectTo(port);
  if (fd < 0) return std::nullopt;
  std::string buffer;
  std::vector<char> chunk(64 * 1024);
  double slowest = 0;
  bool failed = false;
  for (int n = 0; n < kFiles && !failed; ++n) {
    const int i = (n + client * 7) % kFiles;
    const std::string request = "GET " + t.paths[i] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const auto start = Clock::now();
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      failed = true;
      break;
    }
    std::size_t headerEnd = std::string::npos;
    std::size_t want = 0;
    for (;;) {
      if (headerEnd == std::string::npos) {
        headerEnd = buffer.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
          const std::string head = buffer.substr(0, headerEnd);
          std::string lower = head;
          std::transform(lower.begin(), lower.end(), lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
          const auto at = lower.find("content-length:");
          if (head.compare(0, 12, "HTTP/1.1 200") != 0 || at == std::string::npos ||
              std::stoul(head.substr(at + 15)) != t.sizes[i]) {
            failed = true;
            break;
          }
          want = headerEnd + 4 + t.sizes[i];
        }
      }
      if (headerEnd != std::string::npos && buffer.size() >= want) break;
      const ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
      if (got <= 0) {
        failed = true;
        break;
      }
      buffer.append(chunk.data(), static_cast<std::size_t>(got));
    }
    if (failed) break;
    buffer.erase(0, want);
    slowest =
        std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  ::close(fd);
  if (failed) return std::nullopt;
  return slowest;
}

// All clients at once; the slowest request of the round in ms, or nothing when one failed.
std::optional<double> round(int port) {
  std::vector<std::optional<double>> slowest(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] { slowest[c] = fetchAll(port, c); });
  }
  for (auto& client : clients) client.join();
  double worst = 0;
  for (const auto& s : slowest) {
    if (!s) return std::nullopt;
    worst = std::max(worst, *s);
  }
  return worst;
}

void runRounds(benchmark::State& state, int port, double* bestSlowest) {
  for (auto _ : state) {
    const auto worst = round(port);
    if (!worst) {
      state.SkipWithError("a request failed");
      return;
    }
    if (bestSlowest) *bestSlowest = std::min(*bestSlowest, *worst);
    state.counters["slowest_ms"] = *worst;
  }
  state.counters["requests/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFiles * kClients, benchmark::Counter::kIsRate);
}

void BM_Nginx(benchmark::State& state) {
  const Tree& t = tree();
  // Debian's default worker count (one per core), no access log, keep-alive as served.
  morvane::testing::NginxServer nginx({.tree = t.top()});
  if (!nginx.failure().empty()) return state.SkipWithError(nginx.failure().c_str());
  runRounds(state, nginx.plainPort(), nullptr);
}

double g_slowestMs = 1e9;

void BM_Serve(benchmark::State& state) {
  const Tree& t = tree();
  // Each request's line goes to a file the way serve writes them to its console.
  std::FILE* log = std::fopen((t.dir.path() / "serve.log").c_str(), "w");
  {
    morvane::tools::LineWriter lines(log);
    morvane::tools::ContentServer server({t.top(), std::nullopt},
                                         [&](const std::string& line) { lines.line(line); });
    if (auto started = server.start(0); !started) {
      state.SkipWithError(started.error().c_str());
    } else {
      runRounds(state, server.port(), &g_slowestMs);
    }
  }
  std::fclose(log);
}

}  // namespace

BENCHMARK(BM_Nginx)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Serve)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return morvane::bench::run(
      argc, argv,
      {{"64 keep-alive clients x 500 small files: serve's throughput vs nginx", "BM_Serve",
        "BM_Nginx", morvane::bench::Judge::SpeedRatio, 0.5}},
      [](const morvane::bench::ComparingReporter&) {
        if (g_slowestMs < 1e9) {
          morvane::bench::record({"slowest single request under 64 clients (best round)",
                                  g_slowestMs, 0, "ms", morvane::bench::Judge::AtMost, 100});
        }
      });
}
