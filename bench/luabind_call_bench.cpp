// The binding runtime against the raw Lua C API doing the same work: a bound method called from
// Lua, a Lua function called from the host, and the per-frame driver over 1,000 functions. Each
// pair is printed with its ratio (binding / raw) at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/support/bench_report.h"
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "luabind/looper.h"
#include "luabind/luabind.h"

namespace {

using namespace morvane;

// Both sides of the method-call pairs call this same add, so the C++ work is equal and the ratio
// reflects the cost of getting from Lua to it.
struct Counter {
  double total = 0;
  void add(double v) { total += v; }
};

// Must equal the loop bound written inside runLoop's Lua text; it only scales the reported items,
// so a mismatch would give a wrong rate without any error.
constexpr int kCallsPerRun = 1000;

// Lua: for i = 1, 1000 do obj:Add(i) end, run once per benchmark iteration.
void runLoop(benchmark::State& state, lua_State* L) {
  // The chunk is compiled once, outside the timed loop, and kept in the registry. Copying the
  // global obj into a local leaves one global read per 1,000 calls, so the time goes to method
  // lookup and the call itself.
  luaL_loadstring(L, "local obj = obj for i = 1, 1000 do obj:Add(i) end");
  int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(L, 0, 0, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
  }
  luaL_unref(L, LUA_REGISTRYINDEX, chunk);
  state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_BoundMethodCall_Binding(benchmark::State& state) {
  luabind::Interpreter lua;
  luabind::Class<Counter>(lua, "Counter").method("Add", &Counter::add);
  Counter counter;
  lua.set("obj", &counter);
  runLoop(state, lua.state());
  benchmark::DoNotOptimize(counter.total);
}

// The same call on a class that also has properties: member lookup then runs through the
// lookup function instead of a plain table.
void BM_BoundMethodCallWithProperties_Binding(benchmark::State& state) {
  luabind::Interpreter lua;
  luabind::Class<Counter>(lua, "Counter")
      .method("Add", &Counter::add)
      .field("total", &Counter::total);
  Counter counter;
  lua.set("obj", &counter);
  runLoop(state, lua.state());
  benchmark::DoNotOptimize(counter.total);
}

int rawAdd(lua_State* L) {
  // The userdata block holds a Counter pointer, not a Counter, hence the second dereference. A
  // wrong argument type raises a Lua error, which the lua_pcall in runLoop catches.
  auto* counter = *static_cast<Counter**>(luaL_checkudata(L, 1, "RawCounter"));
  counter->add(luaL_checknumber(L, 2));
  return 0;
}

void BM_BoundMethodCall_Raw(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  Counter counter;
  *static_cast<Counter**>(lua_newuserdata(L, sizeof(Counter*))) = &counter;
  // The stack is now userdata, metatable, and next the method table. Add goes into the method
  // table, which then becomes the metatable's __index, so obj:Add is found by a plain table
  // lookup.
  luaL_newmetatable(L, "RawCounter");
  lua_newtable(L);
  lua_pushcfunction(L, &rawAdd);
  lua_setfield(L, -2, "Add");
  lua_setfield(L, -2, "__index");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "obj");
  runLoop(state, L);
  lua_close(L);
  benchmark::DoNotOptimize(counter.total);
}

constexpr const char* kAddOne = "function addOne(x) return x + 1 end";

void BM_HostCallsLua_Binding(benchmark::State& state) {
  luabind::Interpreter lua;
  lua.doString(kAddOne);
  luabind::LuaFunction fn = lua.function("addOne");
  double sum = 0;
  // The argument depends on the running sum. Each call with 1.0 returns 2, so sum climbs by 2 up
  // to 1,000,000,002; from then on the argument is 0.0 and each call adds 1.
  for (auto _ : state) sum += fn.call<double>(sum > 1e9 ? 0.0 : 1.0);
  benchmark::DoNotOptimize(sum);
}

// Message handler for the raw calls. Level 1 starts the traceback at the function that raised the
// error, leaving this handler out.
int rawTraceback(lua_State* L) {
  luaL_traceback(L, L, lua_tostring(L, 1), 1);
  return 1;
}

void BM_HostCallsLua_Raw(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, kAddOne);
  lua_getglobal(L, "addOne");
  int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushcfunction(L, &rawTraceback);
  int handler = luaL_ref(L, LUA_REGISTRYINDEX);
  double sum = 0;
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_pushnumber(L, sum > 1e9 ? 0.0 : 1.0);
    // With one argument pushed, -1 is the number, -2 the function and -3 the handler.
    if (lua_pcall(L, 1, 1, -3) != 0) {
      state.SkipWithError("call failed");
      break;
    }
    sum += lua_tonumber(L, -1);
    // Drops the result and the handler beneath it; popping only the result would grow the stack by
    // one slot per iteration.
    lua_pop(L, 2);
  }
  lua_close(L);
  benchmark::DoNotOptimize(sum);
}

// Must match the loop bound in kUpdaters: a larger value would make the setup loops fetch nil
// entries.
constexpr int kUpdateFunctions = 1000;
constexpr const char* kUpdaters = R"(
  updaters = {}
  for i = 1, 1000 do
    local t = {n = 0}
    function t.Update(self) self.n = self.n + 1 end
    updaters[i] = t
  end
)";

void BM_FrameDriver1000_Binding(benchmark::State& state) {
  engine::EngineLog::instance().setConsoleEcho(false);
  luabind::Interpreter lua;
  engine::Runtime runtime;
  auto& looper = runtime.scene().create("Host").addComponent<luabind::LuaLooper>(lua);
  lua.doString(kUpdaters);
  luabind::LuaTable updaters = lua.table("updaters");
  for (int i = 1; i <= kUpdateFunctions; ++i) {
    auto t = luabind::LuaTable(updaters.get(std::to_string(i)));
    lua_State* L = lua.state();
    updaters.push(L);
    // The updaters are stored under integer keys, so the entry is read by number. Both pushed
    // values are popped again, leaving the stack level for the next i.
    lua_rawgeti(L, -1, i);
    luabind::LuaTable self = luabind::LuaTable::fromStack(L, -1);
    lua_pop(L, 2);
    looper.add(luabind::LuaLooper::Phase::Update, self.function("Update"), self);
  }
  // The phase is run directly, not through runtime.step(), so frame pacing stays out of the
  // measurement.
  for (auto _ : state) looper.run(luabind::LuaLooper::Phase::Update);
  state.SetItemsProcessed(state.iterations() * kUpdateFunctions);
}

void BM_FrameDriver1000_Raw(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L, kUpdaters);
  std::vector<std::pair<int, int>> entries;
  lua_getglobal(L, "updaters");
  for (int i = 1; i <= kUpdateFunctions; ++i) {
    lua_rawgeti(L, -1, i);
    lua_getfield(L, -1, "Update");
    // luaL_ref pops the top value, so the order matters: first Update, then the table it came
    // from. The updaters table is on top again for the next i.
    int fn = luaL_ref(L, LUA_REGISTRYINDEX);
    int self = luaL_ref(L, LUA_REGISTRYINDEX);
    entries.emplace_back(fn, self);
  }
  lua_pop(L, 1);
  lua_pushcfunction(L, &rawTraceback);
  int handler = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
    // An absolute index stays right while functions and arguments are pushed above it, so one
    // handler serves all 1,000 calls of a pass.
    int h = lua_gettop(L);
    for (auto [fn, self] : entries) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
      lua_rawgeti(L, LUA_REGISTRYINDEX, self);
      // A failed call leaves its message on the stack; popping it lets the pass go on with the
      // next entry.
      if (lua_pcall(L, 1, 0, h) != 0) lua_pop(L, 1);
    }
    lua_settop(L, h - 1);
  }
  state.SetItemsProcessed(state.iterations() * kUpdateFunctions);
  lua_close(L);
}

BENCHMARK(BM_BoundMethodCall_Binding)->Repetitions(7)->MinTime(0.2);
BENCHMARK(BM_BoundMethodCall_Raw)->Repetitions(7)->MinTime(0.2);
BENCHMARK(BM_BoundMethodCallWithProperties_Binding)->Repetitions(7)->MinTime(0.2);
BENCHMARK(BM_HostCallsLua_Binding)->Repetitions(7)->MinTime(0.2);
BENCHMARK(BM_HostCallsLua_Raw)->Repetitions(7)->MinTime(0.2);
BENCHMARK(BM_FrameDriver1000_Binding)->Repetitions(7)->MinTime(0.2);
BENCHMARK(BM_FrameDriver1000_Raw)->Repetitions(7)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
  using morvane::bench::Judge;
  // The strings must match the benchmark function names registered above. The method call with
  // properties shares the raw baseline of the plain one.
  return morvane::bench::run(
      argc, argv,
      {{"bound method call vs the raw C API", "BM_BoundMethodCall_Binding",
        "BM_BoundMethodCall_Raw", Judge::TimeRatio, 1.2},
       {"bound method call with properties vs the raw C API",
        "BM_BoundMethodCallWithProperties_Binding", "BM_BoundMethodCall_Raw", Judge::TimeRatio,
        1.3},
       {"host calls a Lua function vs the raw C API", "BM_HostCallsLua_Binding",
        "BM_HostCallsLua_Raw", Judge::TimeRatio, 1.3},
       {"per-frame driver over 1,000 updates vs a raw lua_pcall loop", "BM_FrameDriver1000_Binding",
        "BM_FrameDriver1000_Raw", Judge::TimeRatio, 1.3}});
}
