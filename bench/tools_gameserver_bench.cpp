// Extension round trips over loopback through the game-server client and the development server,
// against a raw TCP echo of the very same frames, plus the server's memory per connected client.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_report.h"
#include "engine/engine_log.h"
#include "sdk/gameserver/client.h"
#include "sdk/gameserver/wire.h"
#include "tools/devserver/game_server.h"

namespace {

using namespace morvane::sdk::gameserver;
using morvane::tools::devserver::GameServer;
using morvane::tools::devserver::GameServerSettings;
using Clock = std::chrono::steady_clock;

constexpr int kWindow = 16;  // requests in flight in the pipelined runs

// A small request with a fixed 64-byte payload. `runClient` numbers its requests through "i",
// while the raw runs resend one frame encoded with id 1.
Object gameParams(std::int64_t id) {
  Object params;
  params.set("i", Value(static_cast<long long>(id)));
  params.set("m", Value::bytes(std::string(64, 'm')));
  params.set("g", Value(0));
  return params;
}

// The exact frame the client puts on the wire for one request.
std::string clientFrame() {
  Object message;
  message.set("k", Value("ext")).set("cmd", Value("echo")).set("params", Value(gameParams(1)));
  return wire::encodeFrame(message);
}

// Results of one run: messages per second, and the median and 99th percentile round trip in
// microseconds.
struct Figures {
  double perSecond = 0;
  double p50 = 0;
  double p99 = 0;
};
// Filled by `report` and read once the benchmarks are over. The library calls a body several times
// while it sizes the iterations, and each call overwrites the entry, so the last call's figures
// stay.
std::map<std::string, Figures> g_figures;

void report(benchmark::State& state, std::vector<double>& micros, const std::string& name,
            std::size_t messages, double seconds) {
  // With no samples there is no entry, and the comparisons skip names they cannot find.
  if (micros.empty()) return;
  // Sorts the caller's samples in place, so their order of arrival is lost from here on.
  std::sort(micros.begin(), micros.end());
  Figures f;
  // Both percentiles are plain positions in the sorted samples: with 200 of them, the median is
  // index 100 and p99 is index 198, the second largest.
  f.p50 = micros[micros.size() / 2];
  f.p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  // The rate uses the wall time of the whole loop, not the sum of the round trips, which overlap
  // when requests are pipelined.
  f.perSecond = static_cast<double>(messages) / seconds;
  state.counters["p50_us"] = f.p50;
  state.counters["p99_us"] = f.p99;
  state.counters["msgs_per_s"] = f.perSecond;
  g_figures[name] = f;
}

// --- raw echo -------------------------------------------------------------------------------

bool readExactly(int fd, char* p, std::size_t n) {
  // TCP is a byte stream, so one `recv` may return part of a frame; the loop continues until all n
  // bytes are in. For n = 0 it succeeds without touching the socket.
  while (n > 0) {
    const ssize_t got = ::recv(fd, p, n, 0);
    // 0 means the peer closed the connection and a negative value is an error; either way the
    // frame cannot be completed.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // `send` may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return; without it SIGPIPE would end the whole benchmark.
    const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// Binds to port 0, then reads the kernel's choice back into `port`. The socket already listens at
// that point, so a client may connect as soon as it knows the number. The caller closes the
// returned descriptor.
int listenLoopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, 1024);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Returns a connected socket the caller must close, or -1 with nothing left open.
int connectLoopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  // Without TCP_NODELAY, Nagle's algorithm may hold a small frame back until earlier data is
  // acknowledged, and the runs would measure that delay instead of the round trip.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Echoes whole frames back, without looking inside them.
struct RawEchoServer {
  RawEchoServer() {
    // Listening starts before the thread does, so `port` is valid once the constructor returns,
    // and the kernel queues a connection made before `accept` is reached.
    listener = listenLoopback(port);
    thread = std::thread([this] {
      const int peer = ::accept(listener, nullptr, nullptr);
      int one = 1;
      ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::string frame;
      char header[4];
      while (readExactly(peer, header, 4)) {
        // The header gives the length of the body alone, so the whole frame is 4 bytes longer.
        const auto length = wire::readLength(reinterpret_cast<const std::uint8_t*>(header));
        // `resize` keeps the four header bytes just assigned, and the string's capacity is reused
        // from frame to frame.
        frame.assign(header, 4);
        frame.resize(4 + length);
        if (!readExactly(peer, frame.data() + 4, length)) break;
        if (!writeAll(peer, frame.data(), frame.size())) break;
      }
      ::close(peer);
    });
  }
  ~RawEchoServer() {
    // The thread serves one connection and ends when that peer closes, so a client must have
    // connected and closed its socket before this object is destroyed; otherwise `join` waits
    // forever. `runRaw` closes its end first.
    thread.join();
    ::close(listener);
  }
  int listener = -1;
  std::uint16_t port = 0;
  std::thread thread;
};

void runRaw(benchmark::State& state, int window, const std::string& name) {
  RawEchoServer server;
  const int fd = connectLoopback(server.port);
  const std::string frame = clientFrame();
  // The echo returns the same bytes, so each reply has exactly the request's length and no header
  // needs parsing here.
  std::string back(frame.size(), '\0');
  std::vector<double> micros;
  std::vector<Clock::time_point> sentAt;
  std::size_t messages = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    sentAt.clear();
    // Sends the whole window before reading anything. A window of 1 is a plain ping-pong; a larger
    // one keeps that many requests in flight, and their round trips then include time spent queued
    // behind each other.
    for (int i = 0; i < window; ++i) {
      sentAt.push_back(Clock::now());
      writeAll(fd, frame.data(), frame.size());
    }
    for (int i = 0; i < window; ++i) {
      readExactly(fd, back.data(), back.size());
      // One connection to a single-threaded echo keeps the order, so reply i answers request i and
      // pairs with `sentAt[i]`.
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sentAt[i]).count());
    }
    messages += static_cast<std::size_t>(window);
  }
  // The clock started after connecting and stops before the socket is closed, so set-up and
  // teardown stay out of the rate.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  report(state, micros, name, messages, seconds);
}

// --- client and development server ----------------------------------------------------------

// poll: the owner calls processEvents in a loop, as the headless frame loop does when frames run
// flat out; otherwise it blocks in waitForEvents between deliveries.
void runClient(benchmark::State& state, int window, const std::string& script,
               const std::string& name, bool poll) {
  GameServerSettings settings;
  settings.quiet = true;
  settings.scriptText = script;
  GameServer server(settings);
  // `start` returns an error text, empty on success.
  if (!server.start().empty()) {
    state.SkipWithError("server did not start");
    return;
  }
  Client client;
  std::size_t answered = 0;
  bool loggedIn = false;
  // Both listeners are in place before `connect`, so no event can come before there is someone to
  // notice it.
  client.addEventListener("login", [&](const Event&) { loggedIn = true; });
  client.addEventListener("extensionResponse", [&](const Event&) { ++answered; });
  client.connect("127.0.0.1", server.port());
  while (!client.isConnected()) {
    // The wait has a limit, so the connection state is checked again at least about every 100 ms
    // even when no event arrives.
    client.waitForEvents(std::chrono::milliseconds(100));
    client.processEvents();
  }
  client.send(LoginRequest{"bench", "pw", "Bench", {}});
  // The login must be confirmed before timing starts, or its cost would land in the first round
  // trip.
  while (!loggedIn) {
    client.waitForEvents(std::chrono::milliseconds(100));
    client.processEvents();
  }
  std::vector<double> micros;
  std::vector<Clock::time_point> sentAt;
  std::size_t messages = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    sentAt.clear();
    // `answered` counts over the client's whole life; the difference from `base` is the number of
    // replies to this window.
    const std::size_t base = answered;
    for (int i = 0; i < window; ++i) {
      sentAt.push_back(Clock::now());
      client.send(ExtensionRequest{"echo", gameParams(i), nullptr});
    }
    std::size_t recorded = 0;
    while (answered - base < static_cast<std::size_t>(window)) {
      // This wait is the only difference between the two modes: blocking hands the thread to the
      // system until an event arrives, polling goes straight to `processEvents`.
      if (!poll) client.waitForEvents(std::chrono::milliseconds(100));
      if (client.processEvents() == 0) {
        // A frame loop with nothing to do gives the core away rather than spin on the queue.
        if (poll) std::this_thread::yield();
        continue;
      }
      // One `processEvents` call may deliver several replies, and they share this arrival time. If
      // `base` is 32 and `answered` jumps to 37, the loop below records five samples, from
      // `sentAt[0]` to `sentAt[4]`. This takes replies to come in request order.
      const auto now = Clock::now();
      for (; recorded < answered - base; ++recorded) {
        micros.push_back(std::chrono::duration<double, std::micro>(now - sentAt[recorded]).count());
      }
    }
    messages += static_cast<std::size_t>(window);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  report(state, micros, name, messages, seconds);
}

// A blocking raw client against the development server: splits the server's share of the cost
// from the client library's.
void runRawAgainstServer(benchmark::State& state, const std::string& name) {
  GameServerSettings settings;
  settings.quiet = true;
  GameServer server(settings);
  if (!server.start().empty()) {
    state.SkipWithError("server did not start");
    return;
  }
  const int fd = connectLoopback(server.port());
  Object hello;
  hello.set("k", Value("handshake")).set("v", Value(1));
  Object login;
  login.set("k", Value("login")).set("user", Value("raw")).set("password", Value("pw"));
  login.set("zone", Value("Bench")).set("params", Value(Object{}));
  // Handshake and login go out in a single write, without waiting for the first reply.
  const std::string setup = wire::encodeFrame(hello) + wire::encodeFrame(login);
  writeAll(fd, setup.data(), setup.size());
  // Reads one frame of any length: the header first, then as many bytes as it announces. The
  // buffer is reused between calls.
  auto readFrame = [&](std::string& body) {
    char header[4];
    if (!readExactly(fd, header, 4)) return false;
    body.resize(wire::readLength(reinterpret_cast<const std::uint8_t*>(header)));
    return readExactly(fd, body.data(), body.size());
  };
  std::string body;
  // Both set-up replies must be taken off the stream here, or the first timed read would return
  // one of them and every later reply would be matched to the wrong request.
  readFrame(body);  // handshake
  readFrame(body);  // login
  const std::string frame = clientFrame();
  std::vector<double> micros;
  std::size_t messages = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    // One request in flight at a time, so a single timestamp replaces the `sentAt` list of the
    // windowed runs.
    const auto sent = Clock::now();
    writeAll(fd, frame.data(), frame.size());
    readFrame(body);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
    ++messages;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  report(state, micros, name, messages, seconds);
}

// Hands the parameters back unchanged, so the runs with this script do the same echo as those with
// an empty script text, and their difference shows what the script costs.
const char* const kLuaEcho = "function onExtension(user, cmd, params) return params end";

// The name passed on is the key in `g_figures`. `main` and `recordTargets` look it up by the same
// text, and a mismatch drops the comparison without a message, so change them together.
void BM_RawEcho_PingPong(benchmark::State& state) {
  runRaw(state, 1, "raw ping-pong");
}
void BM_RawClientDevServer_PingPong(benchmark::State& state) {
  runRawAgainstServer(state, "raw client, dev server ping-pong");
}
void BM_Client_PingPong(benchmark::State& state) {
  runClient(state, 1, "", "client ping-pong", true);
}
// Same load as BM_Client_PingPong but waiting instead of polling, which shows the cost of waking
// the thread.
void BM_Client_PingPong_Blocking(benchmark::State& state) {
  runClient(state, 1, "", "client ping-pong blocking", false);
}
void BM_ClientLua_PingPong(benchmark::State& state) {
  runClient(state, 1, kLuaEcho, "client+lua ping-pong", true);
}
void BM_RawEcho_Pipelined(benchmark::State& state) {
  runRaw(state, kWindow, "raw pipelined");
}
void BM_Client_Pipelined(benchmark::State& state) {
  runClient(state, kWindow, "", "client pipelined", true);
}
void BM_ClientLua_Pipelined(benchmark::State& state) {
  runClient(state, kWindow, kLuaEcho, "client+lua pipelined", true);
}

// The server side works on other threads and the caller often waits, so the runs are sized by wall
// time; the main thread's CPU time would miss most of the round trip. A minimum of one second
// gives p99 many samples to rest on.
BENCHMARK(BM_RawEcho_PingPong)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RawClientDevServer_PingPong)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Client_PingPong)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Client_PingPong_Blocking)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ClientLua_PingPong)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_RawEcho_Pipelined)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Client_Pipelined)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ClientLua_Pipelined)->MinTime(1.0)->UseRealTime();

// --- memory per connected client ------------------------------------------------------------

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // `substr(6)` skips "VmRSS:", and `stol` passes over the blanks and stops before the unit.
    // Returns 0 when the line is not found.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_ServerMemoryPerClient(benchmark::State& state) {
  // The first client is not counted and the totals are divided by `clients - 1`, so the argument
  // must be at least 2.
  const int clients = static_cast<int>(state.range(0));
  for (auto _ : state) {
    GameServerSettings settings;
    settings.quiet = true;
    settings.scriptText = kLuaEcho;
    GameServer server(settings);
    server.start();
    // A raw client per user: the frames are encoded up front, so the measured heap is the
    // server's own.
    Object hello;
    hello.set("k", Value("handshake")).set("v", Value(1));
    const std::string handshake = wire::encodeFrame(hello);
    std::vector<std::string> logins;
    for (int i = 0; i < clients; ++i) {
      Object login;
      login.set("k", Value("login")).set("user", Value("player" + std::to_string(i)));
      login.set("password", Value("pw")).set("zone", Value("Bench"));
      login.set("params", Value(Object{}));
      logins.push_back(wire::encodeFrame(login));
    }
    std::vector<int> fds;
    // Reserved up front so that storing descriptors does not allocate between the two heap
    // readings.
    fds.reserve(static_cast<std::size_t>(clients));
    // Let the first user make the zone, so zone set-up is not counted per client.
    {
      const int fd = connectLoopback(server.port());
      writeAll(fd, handshake.data(), handshake.size());
      // The first user takes the last login, "player999" for 1000 clients, so the loop below can
      // use indexes 0 to 998 without logging anyone in twice.
      std::string warm = logins.back();
      writeAll(fd, warm.data(), warm.size());
      fds.push_back(fd);
      while (server.userCount() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Gives free heap pages back to the system first. Otherwise new clients could fill pages that
    // are already resident, and the resident size would grow too little.
    malloc_trim(0);
    // Bytes in allocated blocks, for the whole process: the server lives in it, so its allocations
    // are included.
    const std::size_t heapBefore = mallinfo2().uordblks;
    const long rssBefore = residentKiB();
    for (int i = 0; i + 1 < clients; ++i) {
      const int fd = connectLoopback(server.port());
      // Stops at the first failed connection, for example at the limit on open descriptors. The
      // "users" counter shows how many were really logged in.
      if (fd < 0) break;
      writeAll(fd, handshake.data(), handshake.size());
      writeAll(fd, logins[static_cast<std::size_t>(i)].data(),
               logins[static_cast<std::size_t>(i)].size());
      fds.push_back(fd);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    // A written login is not yet a processed one, so the second reading waits for the server to
    // count every user, for 20 seconds at most.
    while (server.userCount() < static_cast<std::size_t>(clients) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::size_t heapAfter = mallinfo2().uordblks;
    const long rssAfter = residentKiB();
    const double added = static_cast<double>(clients - 1);
    state.counters["users"] = static_cast<double>(server.userCount());
    // Converted to double before subtracting: the readings are unsigned, and a heap that shrank
    // would wrap round to a huge number.
    state.counters["heap_bytes_per_client"] =
        (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / added;
    // Resident size comes in KiB and in whole pages, so it is coarser than the heap figure.
    // Neither includes the kernel's socket buffers.
    state.counters["rss_bytes_per_client"] =
        static_cast<double>(rssAfter - rssBefore) * 1024.0 / added;
    // The connections stay open until both readings are done, since closing them would let the
    // server release what is being measured.
    for (int fd : fds) ::close(fd);
    server.stop();
  }
}
// A single iteration, because the result is in the counters and not in the time.
BENCHMARK(BM_ServerMemoryPerClient)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints ours divided by raw for both figures, so higher is better for throughput and lower for
// p99: 90000 against 100000 msg/s reads 0.90x. If either run was filtered out or skipped, nothing
// is printed.
void printComparison(const char* label, const std::string& ours, const std::string& raw) {
  auto a = g_figures.find(ours);
  auto b = g_figures.find(raw);
  if (a == g_figures.end() || b == g_figures.end()) return;
  std::printf(
      "%-22s throughput %.2fx of raw (%.0f vs %.0f msg/s), p99 %.2fx of raw (%.1f vs %.1f us)\n",
      label, a->second.perSecond / b->second.perSecond, a->second.perSecond, b->second.perSecond,
      a->second.p99 / b->second.p99, a->second.p99, b->second.p99);
}

// The targets: the client's throughput against the raw echo of the same frames, and its p99.
void recordTargets() {
  using morvane::bench::Judge;
  auto recordPair = [](const char* figure, const std::string& ours, const std::string& raw,
                       double throughputTarget, double p99Target) {
    auto a = g_figures.find(ours);
    auto b = g_figures.find(raw);
    if (a == g_figures.end() || b == g_figures.end()) return;
    // Rates become microseconds per message, since the results hold times. SpeedRatio divides the
    // anchor by ours, which gives the throughput ratio back: 95000 against 100000 msg/s is 10.53
    // us against 10 us, so 0.95, which meets a target of 0.9.
    morvane::bench::record({std::string(figure) + ": time per message vs the raw echo",
                            1e6 / a->second.perSecond, 1e6 / b->second.perSecond, "us",
                            Judge::SpeedRatio, throughputTarget});
    // A p99 target of 0 means there is none. The pipelined pair uses this, as its round trips
    // include queueing within the window.
    if (p99Target > 0)
      morvane::bench::record({std::string(figure) + ": p99 round trip vs the raw echo",
                              a->second.p99, b->second.p99, "us", Judge::TimeRatio, p99Target});
  };
  recordPair("client pipelined", "client pipelined", "raw pipelined", 0.9, 0);
  recordPair("client ping-pong", "client ping-pong", "raw ping-pong", 0.8, 1.25);
}

}  // namespace

int main(int argc, char** argv) {
  morvane::engine::EngineLog::instance().setConsoleEcho(false);
  // The comparison list is empty because these figures come from `g_figures`, not from the
  // reporter's best times. The callback runs after the last benchmark and before results are
  // written, so the figures are complete and what it records still reaches the output.
  return morvane::bench::run(argc, argv, {}, [](const morvane::bench::ComparingReporter&) {
    std::printf("\n");
    printComparison("raw client, dev server", "raw client, dev server ping-pong", "raw ping-pong");
    printComparison("client ping-pong", "client ping-pong", "raw ping-pong");
    printComparison("client ping-pong (blocking wait)", "client ping-pong blocking",
                    "raw ping-pong");
    printComparison("client+lua ping-pong", "client+lua ping-pong", "raw ping-pong");
    printComparison("client pipelined", "client pipelined", "raw pipelined");
    printComparison("client+lua pipelined", "client+lua pipelined", "raw pipelined");
    recordTargets();
  });
}
