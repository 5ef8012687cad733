// A recycling list of 10,000 rooms (rows 100 high in an 800-high viewport, a Lua fill function
// that writes the row's label) flicked up and down for 600 frames, against the same 600 frames
// with the list at rest; and the number of item views after the flicking, which must stay what
// the viewport needs (floor(800 / 100) + 2 = 10).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/bench_report.h"
#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/template/scene_template.h"
#include "engine/ui/canvas.h"
#include "engine/ui/pointer_event_data.h"
#include "engine/ui/ui_element.h"
#include "src/frame/facade.h"
#include "src/frame/names.h"
#include "src/scripting/lua_manager.h"
#include "src/ui/recur_wrap_scroll.h"
#include "src/ui/ui_bindings.h"

using namespace morvane;

namespace {

constexpr int kEntries = 10000;
constexpr int kFrames = 600;
int g_viewsAfterFlicking = 0;

struct ListHost {
  engine::Runtime runtime;
  LuaManager* lua = nullptr;
  RecurWrapScroll* list = nullptr;

  explicit ListHost(const char* fillFunction = "fill") {
    engine::EngineLog::instance().setConsoleEcho(false);
    runtime.scene().create("GameManager");
    lua = &AppFacade::Instance().AddManager<LuaManager>(ManagerName::Lua);
    lua->StartLooper();
    bindUiComponentClasses(*lua->GetLuaState());
    lua->GetLuaState()->doString(R"(
      function fill(go, i) go:GetComponent("Text").text = "Room " .. i end
      function fillNothing(go, i) end
    )");
    auto& canvas = runtime.scene().create("Canvas");
    canvas.addComponent<engine::Canvas>();
    auto& view = runtime.scene().create("Rooms", &canvas).addComponent<engine::UIElement>();
    view.setSizeDelta({600, 800});
    auto& content =
        runtime.scene().create("Content", &view.sceneObject()).addComponent<engine::UIElement>();
    content.setAnchorMin({0, 1});
    content.setAnchorMax({1, 1});
    content.setPivot({0.5f, 1});
    content.setSizeDelta({0, 0});
    auto row = engine::SceneTemplate::parse(
        R"({"name": "Row", "rect": {"anchorMin": [0.5, 1], "anchorMax": [0.5, 1], "pivot": [0.5, 1],
            "size": [600, 100]}, "components": [{"type": "Text", "fields": {"text": ""}}]})",
        "bench row");
    list = &view.sceneObject().addComponent<RecurWrapScroll>();
    list->viewport = &view;
    list->content = &content;
    list->vertical = true;
    list->InitWithElt(std::make_shared<const engine::SceneTemplate>(std::move(row).value()),
                      kEntries);
    for (auto& item : list->list_recurElts) item->SetUpdateFunc(lua->GetLuaState()->function(fillFunction));
    list->UpdateItemPos(true, true);
    runtime.step();
  }
  ~ListHost() { AppFacade::Instance().RemoveManager(ManagerName::Lua); }

  // 600 frames of flicks: a press, five drag steps of 120 units, a release, and inertia for the
  // rest of a 40-frame cycle; five cycles down the list, then five back up, and so on.
  void flickFrames() {
    engine::PointerEventData e;
    for (int frame = 0; frame < kFrames; ++frame) {
      const int phase = frame % 40;
      const float direction = (frame / 200) % 2 == 0 ? 1.0f : -1.0f;
      if (phase == 0) list->onInitializePotentialDrag(e);
      if (phase < 5) {
        e.delta = {0, 120 * direction};
        list->onDrag(e);
      }
      if (phase == 5) list->onEndDrag(e);
      runtime.step();
    }
  }
};

// Argument 1: the fill writes the label; 0: an empty fill, leaving the list's own work.
void BM_ListFlicked600Frames(benchmark::State& state) {
  ListHost host(state.range(0) ? "fill" : "fillNothing");
  for (auto _ : state) host.flickFrames();
  g_viewsAfterFlicking = host.list->RecurCount();
  state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ListAtRest600Frames(benchmark::State& state) {
  ListHost host;
  for (auto _ : state)
    for (int frame = 0; frame < kFrames; ++frame) host.runtime.step();
  state.SetItemsProcessed(state.iterations() * kFrames);
}

BENCHMARK(BM_ListFlicked600Frames)->Arg(1)->Arg(0)->Repetitions(5)->MinTime(0.2);
BENCHMARK(BM_ListAtRest600Frames)->Repetitions(5)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
  return morvane::bench::run(
      argc, argv,
      {{"10,000-entry recycling list flicked vs at rest, 600 frames", "BM_ListFlicked600Frames/1",
        "BM_ListAtRest600Frames", morvane::bench::Judge::TimeRatio, 1.5},
       {"the same with an empty fill function (the list's own work)", "BM_ListFlicked600Frames/0",
        "BM_ListAtRest600Frames", morvane::bench::Judge::TimeRatio, 1.5}},
      [](const morvane::bench::ComparingReporter&) {
        morvane::bench::record({"item views after 600 flicked frames (views that fit + 2 = 10)",
                                static_cast<double>(g_viewsAfterFlicking), 0, "views",
                                morvane::bench::Judge::AtMost, 10});
      });
}
