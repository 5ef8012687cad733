// 1,000 scene objects whose Lua tables have Update, bound by LuaBehaviour (registered with the
// per-frame driver at their first frame), against the same 1,000 Update functions added to the
// per-frame driver directly; both measured as whole engine frames. And a 200-element UI template
// made as a child (parsed and instantiated) and destroyed again.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/bench_report.h"
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "luabind/luabind.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/scripting/lua_behaviour.h"
#include "src/scripting/lua_manager.h"
#include "src/scripting/ui_interface.h"

using namespace morvane;

namespace {

// Runs whole engine frames over the same Lua tables twice, once bound to components and once with
// their Update functions placed straight on the looper, so the difference is what the components
// add. Each run builds its own Host, takes one untimed step and then times the rest. The third
// benchmark needs no Lua: it repeatedly makes a UI tree from JSON and destroys it. main compares
// the first two by their registered names.
constexpr int kObjects = 1000;
// The script spells out its own 1000, so it must change together with kObjects; otherwise table(i)
// would ask for entries that don't exist.
const char* kTables = R"(
  tables = {}
  for i = 1, 1000 do
    local t = {n = 0}
    function t:Update() self.n = self.n + 1 end
    tables[i] = t
  end
)";

struct Host {
  engine::Runtime runtime;
  LuaManager* lua = nullptr;
  Host() {
    engine::EngineLog::instance().setConsoleEcho(false);
    runtime.scene().create("GameManager");
    lua = &AppFacade::Instance().AddManager<LuaManager>(ManagerName::Lua);
    lua->StartLooper();
    lua->GetLuaState()->doString(kTables);
  }
  // The manager sits in a process-wide facade, so it is removed here for the next Host to add its
  // own. The destructor body runs before members are destroyed, so the runtime still exists at
  // this point.
  ~Host() { AppFacade::Instance().RemoveManager(ManagerName::Lua); }
  // Takes a 1-based index, as Lua does. Two values are pushed, the global and its entry, and both
  // are popped after the entry is read, leaving the stack as it was.
  luabind::LuaTable table(int i) {
    lua_State* L = lua->GetLuaState()->state();
    lua_getglobal(L, "tables");
    lua_rawgeti(L, -1, i);
    auto t = luabind::LuaTable::fromStack(L, -1);
    lua_pop(L, 2);
    return t;
  }
};

void BM_Frame1000Behaviours(benchmark::State& state) {
  Host host;
  for (int i = 1; i <= kObjects; ++i) {
    auto& go = host.runtime.scene().create("Item" + std::to_string(i));
    go.addComponent<LuaBehaviour>().RegisterLuaTable(host.table(i), false);
  }
  host.runtime.step();  // first frame: Start registers the Update functions
  for (auto _ : state) host.runtime.step();
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_Frame1000DriverOnly(benchmark::State& state) {
  Host host;
  auto* looper = host.lua->GetLuaLooper();
  for (int i = 1; i <= kObjects; ++i) {
    auto t = host.table(i);
    // Update was defined with a colon and needs its table as self, so t is passed along with the
    // function.
    looper->add(luabind::LuaLooper::Phase::Update, t.function("Update"), t);
  }
  host.runtime.step();
  for (auto _ : state) host.runtime.step();
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_Instantiate200ElementTemplate(benchmark::State& state) {
  engine::EngineLog::instance().setConsoleEcho(false);
  engine::Runtime runtime;
  std::string json = R"({"name":"List","rect":{"size":[400,800]},"children":[)";
  // 199 rows and the root make the 200 elements counted per iteration. Row 3 is placed at -120, 40
  // units below row 2.
  for (int i = 0; i < 199; ++i) {
    if (i) json += ",";
    json +=
        R"({"name":"Row)" + std::to_string(i) +
        R"(","rect":{"anchorMin":[0,1],"anchorMax":[1,1],"pivot":[0.5,1],"anchoredPosition":[0,-)" +
        std::to_string(i * 40) + R"(],"size":[0,40]}})";
  }
  json += "]}";
  engine::Asset prefab("List", engine::AssetKind::Template, json);
  auto& parent = runtime.scene().create("Canvas");
  for (auto _ : state) {
    auto* made = UIInterface::AddChild(&parent, &prefab, "List");
    benchmark::DoNotOptimize(made);
    made->destroy();
    runtime.step();  // destruction happens at the end of the frame
  }
  state.SetItemsProcessed(state.iterations() * 200);
}

BENCHMARK(BM_Frame1000Behaviours)->Repetitions(5)->MinTime(0.2);
BENCHMARK(BM_Frame1000DriverOnly)->Repetitions(5)->MinTime(0.2);
BENCHMARK(BM_Instantiate200ElementTemplate)->Repetitions(3)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
  return morvane::bench::run(
      argc, argv,
      {{"1,000 behaviours' updates vs the per-frame driver alone", "BM_Frame1000Behaviours",
        "BM_Frame1000DriverOnly", morvane::bench::Judge::TimeRatio, 1.2}});
}
