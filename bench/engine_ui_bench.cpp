// The UI core's costs: building and laying out a 200-element screen from a template, raycasting
// a point over 1,000 graphics, and snapshotting a full 1080 x 1920 canvas.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/render/snapshot.h"
#include "engine/runtime.h"
#include "engine/template/scene_template.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_element.h"

using namespace morvane::engine;

namespace {

// A panel with 10 rows of a vertical group, each a horizontal group of 19 cells: 200 elements.
std::string panelTemplate() {
  std::string rows;
  for (int r = 0; r < 10; ++r) {
    std::string cells;
    for (int c = 0; c < 19; ++c)
      cells += std::string(c ? "," : "") + R"({"name": "Cell", "rect": {"size": [40, 40]}})";
    rows += std::string(r ? "," : "") +
            R"({"name": "Row", "rect": {"size": [1000, 50]}, "children": [)" + cells + "]}";
  }
  return R"({"name": "Panel", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "size": [0, 0]}, "children": [)" +
         rows + "]}";
}

void BM_InstantiateAndLayOut200Elements(benchmark::State& state) {
  Runtime runtime;
  SceneObject& canvas = runtime.scene().create("Canvas");
  canvas.addComponent<Canvas>();
  auto parsed = SceneTemplate::parse(panelTemplate(), "bench");
  const SceneTemplate& tpl = parsed.value();
  for (auto _ : state) {
    SceneObject& panel = tpl.instantiate(runtime.scene(), &canvas);
    auto& column = panel.addComponent<VerticalLayoutGroup>();
    column.childControlHeight = false;
    for (std::size_t i = 0; i < panel.childCount(); ++i) {
      auto& row = panel.child(i).addComponent<HorizontalLayoutGroup>();
      row.spacing = 2;
      for (std::size_t c = 0; c < panel.child(i).childCount(); ++c)
        panel.child(i).child(c).addComponent<Image>();
      row.setLayout();
    }
    column.setLayout();
    benchmark::DoNotOptimize(panel.child(9).child(18).getComponent<UIElement>()->worldRect());
    panel.destroy();
    runtime.scene().processDestroyQueue();
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_InstantiateAndLayOut200Elements)->Unit(benchmark::kMicrosecond);

void BM_RaycastOver1000Graphics(benchmark::State& state) {
  Runtime runtime;
  SceneObject& canvas = runtime.scene().create("Canvas");
  canvas.addComponent<Canvas>();
  for (int i = 0; i < 1000; ++i) {
    SceneObject& o = runtime.scene().create("Item", &canvas);
    auto& e = o.addComponent<UIElement>();
    e.setSizeDelta({30, 30});
    e.setAnchoredPosition(
        {static_cast<float>((i % 30) * 32 - 480), static_cast<float>((i / 30) * 32 - 540)});
    o.addComponent<Image>();
  }
  EventSystem& es = EventSystem::current();
  float x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(es.raycast({100 + x, 500}));
    x = x > 800 ? 0 : x + 7;
  }
}
BENCHMARK(BM_RaycastOver1000Graphics)->Unit(benchmark::kMicrosecond);

void BM_Snapshot1080x1920(benchmark::State& state) {
  Runtime runtime;
  SceneObject& canvas = runtime.scene().create("Canvas");
  canvas.addComponent<Canvas>();
  SceneObject& back = runtime.scene().create("Back", &canvas);
  back.addComponent<UIElement>().stretchToParent();
  back.addComponent<Image>().setColor({0.1f, 0.2f, 0.4f, 1});
  auto texture = std::make_shared<Texture>(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) texture->setPixel(x, y, {x / 63.0f, y / 63.0f, 0.5f, 1});
  for (int i = 0; i < 25; ++i) {
    SceneObject& cell = runtime.scene().create("Cell", &canvas);
    auto& e = cell.addComponent<UIElement>();
    e.setSizeDelta({180, 180});
    e.setAnchoredPosition(
        {static_cast<float>((i % 5) * 200 - 400), static_cast<float>((i / 5) * 200 - 400)});
    cell.addComponent<Image>().sprite = Sprite::fromTexture("cell", texture);
    SceneObject& label = runtime.scene().create("Number", &cell);
    label.addComponent<UIElement>().stretchToParent();
    auto& t = label.addComponent<Text>();
    t.text = std::to_string(i * 3 + 1);
    t.fontSize = 80;
    t.alignment = TextAnchor::MiddleCenter;
  }
  for (auto _ : state) benchmark::DoNotOptimize(renderCanvases());
}
BENCHMARK(BM_Snapshot1080x1920)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
