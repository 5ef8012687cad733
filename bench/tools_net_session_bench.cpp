// Extension round trips through the host's network manager (typed object from the scripts'
// table, delivery in the frame, the Lua receive function), against the bare game-server client
// polled in a loop, both on loopback against the development server in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "luabind/luabind.h"
#include "sdk/gameserver/client.h"
#include "src/frame/app_const.h"
#include "src/network/net_manager.h"
#include "src/scripting/host_bindings.h"
#include "tools/devserver/game_server.h"

namespace {

using namespace morvane;
using namespace morvane::sdk::gameserver;
using Clock = std::chrono::steady_clock;

// Throughput in round trips per second and two latencies in microseconds, filled in by report()
// from one benchmark run.
struct Figures {
  double perSecond = 0;
  double p50 = 0;
  double p99 = 0;
};
// Results keyed by the name given to report(), kept so that main() can compare the two benchmarks
// after both have ended. The library may call a benchmark function several times while it settles
// the iteration count; each call overwrites its entry, so the last run is the one compared.
std::map<std::string, Figures> g_figures;

// Sorts the caller's samples in place and reads the percentiles by index: with 200 samples p50 is
// element 100 and p99 element 198. The rate divides the sample count by the wall time of the whole
// loop, not by the sum of the samples.
void report(benchmark::State& state, std::vector<double>& micros, const std::string& name,
            double seconds) {
  // With no samples there is no element to index, and no entry is stored, which makes main() leave
  // out its comparison.
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  Figures f;
  f.p50 = micros[micros.size() / 2];
  f.p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  f.perSecond = static_cast<double>(micros.size()) / seconds;
  state.counters["p50_us"] = f.p50;
  state.counters["p99_us"] = f.p99;
  state.counters["msgs_per_s"] = f.perSecond;
  g_figures[name] = f;
}

// Both benchmarks share this one server. The function's statics are initialised once, in order, so
// the first call builds and starts it and later calls return the same instance.
tools::devserver::GameServer& server() {
  static tools::devserver::GameServer instance([] {
    tools::devserver::GameServerSettings s;
    s.quiet = true;
    return s;
  }());
  static bool started = instance.start().empty();
  (void)started;
  return instance;
}

// Has the same keys, 64-byte text and zero as the table that the Lua send() builds in the other
// benchmark. Change both together, or the two rates no longer measure the same message.
Object body(std::int64_t id) {
  Object params;
  params.set("i", Value(static_cast<long long>(id)));
  params.set("m", Value::bytes(std::string(64, 'm')));
  params.set("g", Value(0));
  return params;
}

// Connects and logs in before the clock starts, then keeps a single request in flight: the next is
// sent only after the listener has seen the answer to the last.
void BM_Client_PingPong(benchmark::State& state) {
  Client client;
  bool answered = false;
  client.addEventListener(event::kExtensionResponse, [&](const Event&) { answered = true; });
  bool logged = false;
  client.addEventListener(event::kLogin, [&](const Event&) { logged = true; });
  bool connected = false;
  client.addEventListener(event::kConnection, [&](const Event&) { connected = true; });
  client.connect("127.0.0.1", server().port());
  while (!connected) client.waitForEvents(std::chrono::milliseconds(5)), client.processEvents();
  client.send(LoginRequest{"plain", "", "Tarnwick", {}});
  while (!logged) client.waitForEvents(std::chrono::milliseconds(5)), client.processEvents();
  std::vector<double> micros;
  std::int64_t id = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto sent = Clock::now();
    // Cleared before sending; otherwise the previous answer would end the wait below at once.
    answered = false;
    client.send(ExtensionRequest{"echo", body(++id), {}});
    while (!answered) {
      client.waitForEvents(std::chrono::milliseconds(5));
      client.processEvents();
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  report(state, micros, "client", std::chrono::duration<double>(Clock::now() - start).count());
}

void BM_NetManager_PingPong(benchmark::State& state) {
  engine::Runtime runtime;
  luabind::Interpreter lua;
  // The script below uses NetManager and reads its Instance on loading, so the binding and the
  // component come first.
  bindHostClasses(lua);
  auto& net = runtime.scene().create("GameManager").addComponent<NetManager>();
  net.setHoldClockWhileAwaiting(false);
  lua.doString(R"(
    received, logged, connected = 0, false, false
    net = NetManager.Instance
    function rcv(name, m, i)
      if name == "echo" then received = received + 1
      elseif name == "login" then logged = true
      elseif name == "connection" then connected = true end
    end
    net:RegisterRcvListener(rcv)
    payload = string.rep("m", 64)
    nextId = 0
    function send()
      nextId = nextId + 1
      net:SendExMessage("echo", {i = nextId, m = payload, g = 0})
    end
  )");
  lua_State* L = lua.state();
  // Reads a Lua global that rcv() sets. The pop keeps the Lua stack level, which matters because
  // this runs on every turn of frameUntil.
  auto flag = [&](const char* name) {
    lua_getglobal(L, name);
    const bool on = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return on;
  };
  auto received = [&] {
    lua_getglobal(L, "received");
    const double n = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return n;
  };
  // Steps whole frames until the predicate holds, testing it first so that a condition already met
  // costs no frame. Waiting on the client between frames avoids spinning while an answer is on its
  // way.
  auto frameUntil = [&](auto pred) {
    while (!pred()) {
      if (auto client = net.client()) client->waitForEvents(std::chrono::milliseconds(5));
      runtime.step();
    }
  };
  // Set before the connect call, which passes neither address nor port.
  AppConst::SocketAddress = "127.0.0.1";
  AppConst::SocketPort = server().port();
  lua.doString("net:ConnectedToServer()");
  frameUntil([&] { return flag("connected"); });
  lua.doString("net:RequestLogin('host', '')");
  frameUntil([&] { return flag("logged"); });
  luabind::LuaFunction send = lua.function("send");
  std::vector<double> micros;
  const auto start = Clock::now();
  for (auto _ : state) {
    const auto sent = Clock::now();
    // The count is taken before sending, so the wait ends on the first echo after it: from 41, at
    // 42.
    const double before = received();
    send.call();
    frameUntil([&] { return received() > before; });
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  report(state, micros, "netmanager", std::chrono::duration<double>(Clock::now() - start).count());
  net.Unload();
}

// Wall time is used because much of a round trip is spent waiting, which this thread's CPU time
// would not show.
BENCHMARK(BM_Client_PingPong)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_NetManager_PingPong)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  morvane::engine::EngineLog::instance().setConsoleEcho(false);
  // The library's steps are written out instead of using its main macro, since the summary can be
  // printed only after the benchmarks have run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto client = g_figures.find("client");
  auto host = g_figures.find("netmanager");
  // A filter on the command line can leave out either benchmark, and then there is nothing to
  // compare.
  if (client != g_figures.end() && host != g_figures.end()) {
    // The two ratios point opposite ways: 5,000 against 10,000 msgs/s prints 0.50x, while a p99
    // ratio above 1 means the network manager is slower.
    std::printf(
        "\nExtension round trips, one in flight: the network manager (scripts to scripts, one "
        "delivery per frame) runs %.2fx the bare client's rate (%.0f vs %.0f msgs/s); p50 %.1f "
        "vs %.1f us, p99 %.1f vs %.1f us (%.2fx)\n",
        host->second.perSecond / client->second.perSecond, host->second.perSecond,
        client->second.perSecond, host->second.p50, client->second.p50, host->second.p99,
        client->second.p99, host->second.p99 / client->second.p99);
  }
  return 0;
}
