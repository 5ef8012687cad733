// Memory under a flood: the development server sends 100,000 extension responses to a game-server
// client that does not read its events until all of them have arrived (a slow reader), and a
// client sends 100,000 requests to a server that reads none of them until they are all queued.
// The figures are the growth of the process's resident size with the flood held, beside the
// bytes of the flood on the wire in the same run, and the client's queue at its longest.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "bench/support/bench_report.h"
#include "engine/engine_log.h"
#include "sdk/gameserver/client.h"
#include "sdk/gameserver/wire.h"
#include "tests/sdk/raw_frame_server.h"
#include "tools/devserver/game_server.h"

namespace {

using namespace morvane;
using namespace morvane::sdk::gameserver;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 100000;

// The process's resident size now (the peak of getrusage would hide the second run's growth).
double residentMb() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

Object floodBody(std::int64_t id) {
  Object params;
  params.set("i", Value(static_cast<long long>(id)));
  params.set("m", Value::bytes(std::string(16, 'x')));
  return params;
}

// The size of one flood message as the server frames it.
double wireMb() {
  Object response;
  response.set("k", Value("ext")).set("cmd", Value("f")).set("params", Value(floodBody(kMessages)));
  return static_cast<double>(wire::encodeFrame(response).size()) * kMessages / (1024.0 * 1024.0);
}

void waitFor(Client& client, std::string_view event) {
  bool done = false;
  client.addEventListener(event, [&](const Event&) { done = true; });
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done && Clock::now() < until) {
    client.waitForEvents(std::chrono::milliseconds(5));
    client.processEvents();
  }
}

void BM_FloodToASlowReader(benchmark::State& state) {
  tools::devserver::GameServerSettings settings;
  settings.quiet = true;
  settings.scriptText = R"lua(
    function onExtension(user, cmd, params)
      for i = 1, params:getInt("n") do
        server.reply(user, "f", {i = i, m = server.bytes(string.rep("x", 16))})
      end
    end
  )lua";
  tools::devserver::GameServer server(settings);
  if (!server.start().empty()) return state.SkipWithError("no game server");
  for (auto _ : state) {
    const double before = residentMb();
    Client client;
    std::size_t received = 0;
    std::size_t peakQueued = 0;
    client.addEventListener(event::kExtensionResponse, [&](const Event&) { ++received; });
    client.connect("127.0.0.1", server.port());
    waitFor(client, event::kConnection);
    client.send(LoginRequest{"flood", "", "Tarnwick", {}});
    waitFor(client, event::kLogin);
    Object ask;
    ask.set("n", Value(static_cast<long long>(kMessages)));
    client.send(ExtensionRequest{"flood", ask, {}});
    // Nothing is read until the whole flood waits in the client, or it stops growing.
    auto lastGrowth = Clock::now();
    while (client.pendingCount() < static_cast<std::size_t>(kMessages) &&
           Clock::now() - lastGrowth < std::chrono::seconds(2)) {
      if (client.pendingCount() > peakQueued) {
        peakQueued = client.pendingCount();
        lastGrowth = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    peakQueued = std::max(peakQueued, client.pendingCount());
    const double growth = residentMb() - before;
    while (received < static_cast<std::size_t>(kMessages)) {
      client.waitForEvents(std::chrono::milliseconds(5));
      client.processEvents();
    }
    state.counters["peak_queued"] = static_cast<double>(peakQueued);
    state.counters["rss_growth_mb"] = growth;
    // The server runs in this process too and holds the part of the flood the client has not
    // taken in its send buffer.
    bench::record(
        {"flood of 100,000 messages to a slow reader: memory growth (server and client) "
         "vs the flood's bytes",
         growth, wireMb(), "MB", bench::Judge::TimeRatio, 3.0});
    // The client stops reading at its limit; one read's batch may come on top.
    bench::record({"flood of 100,000 messages to a slow reader: events queued at the peak",
                   static_cast<double>(peakQueued), 0, "events", bench::Judge::AtMost,
                   2.0 * static_cast<double>(client.settings().maxHeldEvents)});
    client.disconnect();
  }
}

void BM_FloodToASlowServer(benchmark::State& state) {
  for (auto _ : state) {
    sdk::gameserver::testing::RawFrameServer slow;
    const double before = residentMb();
    Client client;
    client.connect("127.0.0.1", slow.port());
    slow.acceptAndGreet();
    waitFor(client, event::kConnection);
    for (int i = 1; i <= kMessages; ++i) client.send(ExtensionRequest{"spin", floodBody(i), {}});
    const double growth = residentMb() - before;
    int read = 0;
    while (read < kMessages && slow.readFrame()) {
      ++read;
      if (read % 1000 == 0) client.processEvents();
    }
    state.counters["rss_growth_mb"] = growth;
    bench::record(
        {"100,000 messages to a server that reads none until all are sent: memory "
         "growth vs their bytes",
         growth, wireMb(), "MB", bench::Judge::TimeRatio, 3.0});
    client.disconnect();
  }
}

// Once each: a peak resident size only grows.
BENCHMARK(BM_FloodToASlowReader)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodToASlowServer)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  morvane::engine::EngineLog::instance().setConsoleEcho(false);
  return morvane::bench::run(argc, argv);
}
