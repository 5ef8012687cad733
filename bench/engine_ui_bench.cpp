// The UI core's costs: building and laying out a 200-element screen from a template, raycasting
// a point over 1,000 graphics, and snapshotting a full 1080 x 1920 canvas (whole, its
// rasterizing alone with either set of lanes, and its PNG file), against filling the frame once
// as the anchor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "engine/render/snapshot.h"
#include "engine/runtime.h"
#include "engine/template/scene_template.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_element.h"
#include "tests/support/temp_dir.h"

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

// A bingo screen: a full-screen background, 25 textured cells of 180 x 180 and their numbers.
void buildCellsScreen(Runtime& runtime) {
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
}

// Meshes built and the frame rasterized: what every snapshot and a live view pay.
void BM_Snapshot1080x1920(benchmark::State& state) {
  Runtime runtime;
  buildCellsScreen(runtime);
  for (auto _ : state) benchmark::DoNotOptimize(renderCanvases());
}
BENCHMARK(BM_Snapshot1080x1920)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The same frame's draws rasterized, meshes built beforehand; with the widest lanes the
// processor has, and with the baseline x86-64 ones.
void rasterizeCells(benchmark::State& state, RasterLanes lanes) {
  Runtime runtime;
  buildCellsScreen(runtime);
  std::vector<CanvasDraw> draws;
  forEachCanvasDraw([&](const CanvasDraw& d) { draws.push_back(d); });
  const Vec2 screen = Canvas::screenSize();
  for (auto _ : state) {
    RenderTarget target(static_cast<int>(screen.x), static_cast<int>(screen.y));
    Rasterizer raster(target, lanes);
    for (const CanvasDraw& d : draws)
      raster.drawMesh(d.mesh, d.texture, d.stencil, d.clip, d.alpha, d.tint);
    benchmark::DoNotOptimize(target.rgba.data());
  }
}
void BM_SnapshotRasterize1080x1920(benchmark::State& state) {
  rasterizeCells(state, RasterLanes::Widest);
}
BENCHMARK(BM_SnapshotRasterize1080x1920)->Unit(benchmark::kMillisecond)->Repetitions(3);
void BM_SnapshotRasterizeBaseline1080x1920(benchmark::State& state) {
  rasterizeCells(state, RasterLanes::Baseline);
}
BENCHMARK(BM_SnapshotRasterizeBaseline1080x1920)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The rendered frame written as a PNG file.
void BM_SnapshotPng1080x1920(benchmark::State& state) {
  Runtime runtime;
  buildCellsScreen(runtime);
  const RenderTarget frame = renderCanvases();
  morvane::testing::TempDir dir("morvane-bench");
  const std::string path = (dir / "frame.png").string();
  std::string error;
  for (auto _ : state)
    if (!writePng(frame, path, error)) state.SkipWithError(error.c_str());
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_SnapshotPng1080x1920)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The anchor: the frame's pixels, as plain words, made and filled with one colour.
void BM_FillFrame1080x1920(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::uint32_t> frame(1080 * 1920);
    std::fill(frame.begin(), frame.end(), 0xff663319u);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_FillFrame1080x1920)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  using morvane::bench::ComparingReporter;
  return morvane::bench::run(
      argc, argv,
      {{"full 1080x1920 snapshot, rasterized and written as PNG", "BM_Snapshot1080x1920", "",
        morvane::bench::Judge::AtMost, 20}},
      [](const ComparingReporter& times) {
        // Where a frame's time goes, for reading beside the figure.
        const double raster = times.bestMs("BM_SnapshotRasterize1080x1920");
        const double baseline = times.bestMs("BM_SnapshotRasterizeBaseline1080x1920");
        const double png = times.bestMs("BM_SnapshotPng1080x1920");
        const double fill = times.bestMs("BM_FillFrame1080x1920");
        if (raster > 0 && baseline > 0 && png > 0 && fill > 0)
          std::printf(
              "  rasterizing %.1f ms (%.1fx a frame fill of %.2f ms; baseline lanes %.1f ms), "
              "PNG file %.1f ms\n",
              raster, raster / fill, fill, baseline, png);
      });
}
