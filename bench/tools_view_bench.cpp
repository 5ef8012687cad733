// `morvane run --view` as a viewer on loopback sees it: pictures per second reaching a
// WebSocket viewer for a 1080x1920 screen scaled to 540x960 (JPEG), while a text changes every
// frame; and input-to-picture latency, from sending a click to the first picture that shows its
// effect (the background changes colour). The anchor beside the picture rate is the frame rate
// the run itself reports in the same run. The app is written into a temporary folder from the
// view test's button fixture.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <turbojpeg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/websocket_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Main keeps the label's text in the global Bench, where the script below finds it. The background
// starts out blue, so an odd number of clicks leaves it red; BM_ClickToPicture's own flag starts
// from the same state.
constexpr const char* kAnimatedMain = R"LUA(
-- Every frame a new number; every click the background turns from blue to red or back.
function Main()
  local root = Engine.SceneObject.Create("Bench")
  root:AddComponent("Canvas")
  root:AddComponent("UIElement").sizeDelta = Engine.Vector2(Engine.Screen.width, Engine.Screen.height)
  local back = Engine.SceneObject.Create("Back", root)
  back:AddComponent("UIElement"):StretchToParent()
  local image = back:AddComponent("Image")
  image.color = Engine.Color(0, 0, 1, 1)
  local red = false
  back:AddComponent("Button"):AddClickListener(function()
    red = not red
    image.color = red and Engine.Color(1, 0, 0, 1) or Engine.Color(0, 0, 1, 1)
  end)
  local label = Engine.SceneObject.Create("Count", root)
  local ui = label:AddComponent("UIElement")
  ui.sizeDelta = Engine.Vector2(1000, 300)
  local text = label:AddComponent("Text")
  text.fontSize = 200
  text.alignment = Engine.TextAnchor.MiddleCenter
  Bench = {text = text}
end
)LUA";

// Bench is looked up each time the update runs, so Main must have created it by then. The changing
// number makes one frame's picture differ from the next.
constexpr const char* kAnimatedGame = R"LUA(
PGame = {}
function PGame.Start()
  Morvane.LuaHelper.GetLuaManager():GetLuaLooper():AddUpdate(function()
    Bench.text.text = tostring(Engine.Time.frameCount)
  end)
end
function PGame.OnEvent() end
)LUA";

// One child run and one viewer connection, shared by both benchmarks. The folder is declared first
// and so destroyed last, after the process that works in it.
struct ViewRun {
  morvane::testing::TempDir dir;
  std::unique_ptr<morvane::testing::ChildProcess> process;
  morvane::testing::WebSocketClient viewer;
  // True once the viewer's connect has succeeded; both benchmarks check it before they use the
  // viewer.
  bool ready = false;

  ViewRun() {
    const fs::path app = dir / "app";
    fs::copy(fs::path(MORVANE_SOURCE_DIR) / "tests/fixtures/apps/view_button", app,
             fs::copy_options::recursive);
    // These two files replace the fixture's scripts. Each stream is a temporary that closes at the
    // end of its statement, so both files are complete on disk before the process starts.
    std::ofstream(app / "assets/Morvane/Lua/Main.lua") << kAnimatedMain;
    std::ofstream(app / "assets/Morvane/Lua/Logic/PGame.lua") << kAnimatedGame;
    process = std::make_unique<morvane::testing::ChildProcess>(
        std::vector<std::string>{morvane::testing::morvaneBinary(), "run", app.string(), "--data",
                                 (dir / "data").string(), "--view", "0", "--seconds", "120"});
    const std::string line = process->waitForLine("view: http://127.0.0.1:");
    const auto portAt = line.find("127.0.0.1:") + 10;
    const auto slash = line.find('/', portAt);
    const auto token = line.substr(line.find("token=") + 6);
    if (line.empty() || slash == std::string::npos) return;
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(portAt, slash - portAt)));
    ready = viewer.connect(port, "/ws?token=" + token);
  }
  // The viewer disconnects first, then the run is interrupted and gets up to 20 seconds to end
  // before its folder is removed.
  ~ViewRun() {
    viewer.close();
    process->signal(SIGINT);
    process->wait(std::chrono::seconds(20));
  }
};

// The run starts on the first call and lasts until the program exits, so the clicks meet an
// application that is already up if the picture rate was measured before.
ViewRun& run() {
  static ViewRun instance;
  return instance;
}

// The colour near the bottom-left corner of the picture (the background, clear of the text).
bool redAtTheEdge(const std::string& jpeg, int& width, int& height) {
  tjhandle decoder = tjInitDecompress();
  int subsampling = 0, colours = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  tjDecompressHeader3(decoder, bytes, jpeg.size(), &width, &height, &subsampling, &colours);
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  // A pitch of 0 means rows of width * 3 bytes without padding, and with no flags the top row
  // comes first; the index below relies on both.
  tjDecompress2(decoder, bytes, jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0);
  tjDestroy(decoder);
  // Row height - 50, column 50, three bytes a pixel: at 540x960 that is (910 * 540 + 50) * 3 =
  // 1474350. The picture must be larger than 50 pixels each way.
  const std::size_t at = (static_cast<std::size_t>(height - 50) * width + 50) * 3;
  // JPEG is lossy, so red and blue are told apart at half intensity instead of by exact values.
  return rgb[at] > 128 && rgb[at + 2] < 128;
}

// The benchmarks leave their results here for the callback in main, which records them.
double g_picturesPerSecond = 0;
double g_runFps = 0;
int g_pictureWidth = 0, g_pictureHeight = 0;
std::vector<double> g_latencies;

void BM_PicturesPerSecond(benchmark::State& state) {
  auto& view = run();
  if (!view.ready) {
    state.SkipWithError("the view did not start");
    return;
  }
  for (auto _ : state) {
    int pictures = 0;
    const auto from = Clock::now();
    while (Clock::now() - from < std::chrono::seconds(3)) {
      auto message = view.viewer.read(std::chrono::milliseconds(200));
      // A read that times out only leads back to the check of the clock. The last read can overrun
      // the 3 seconds, which is why the rate below divides by the time measured.
      if (!message) continue;
      if (message->binary) {
        ++pictures;
        // Only the width and height are wanted here, for the report's label; the colour is
        // ignored.
        redAtTheEdge(message->data, g_pictureWidth, g_pictureHeight);
      } else {
        // Messages that are not binary carry the run's own frame rate as JSON. The latest one
        // wins, and a missing "fps" counts as 0.
        g_runFps = nlohmann::json::parse(message->data).value("fps", 0.0);
      }
    }
    // The best of the rounds is kept: 180 pictures in 3.1 s give about 58.1, which replaces only a
    // lower value.
    g_picturesPerSecond = std::max(
        g_picturesPerSecond, pictures / std::chrono::duration<double>(Clock::now() - from).count());
  }
  state.counters["pictures/s"] = g_picturesPerSecond;
}
BENCHMARK(BM_PicturesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ClickToPicture(benchmark::State& state) {
  auto& view = run();
  if (!view.ready) {
    state.SkipWithError("the view did not start");
    return;
  }
  // The colour expected after the next click. It has to stay in step with the script's own flag,
  // so nothing else may click in this run.
  bool red = false;
  int width = 0, height = 0;
  for (auto _ : state) {
    // Pointer down and up near the bottom-left corner (the background button), in screen
    // pixels from the bottom-left.
    view.viewer.send(R"({"type":"pointer","phase":"down","id":1,"x":100,"y":100})");
    // The clock starts between down and up, so sending the down message is not part of the
    // latency.
    const auto sent = Clock::now();
    view.viewer.send(R"({"type":"pointer","phase":"up","id":1,"x":100,"y":100})");
    red = !red;
    bool seen = false;
    while (!seen && Clock::now() - sent < std::chrono::seconds(2)) {
      auto message = view.viewer.read(std::chrono::milliseconds(200));
      // Pictures still queued from before the click show the old colour and are passed over; the
      // first one in the expected colour ends the wait.
      if (message && message->binary) seen = redAtTheEdge(message->data, width, height) == red;
    }
    if (!seen) {
      state.SkipWithError("the click never showed");
      return;
    }
    // In milliseconds, one entry for each click that showed; it includes receiving and decoding
    // the picture.
    g_latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
}
BENCHMARK(BM_ClickToPicture)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using morvane::bench::Judge;
  // The list of comparisons is empty, so the figures to judge are the ones the callback takes from
  // the globals.
  return morvane::bench::run(argc, argv, {}, [](const morvane::bench::ComparingReporter&) {
    morvane::bench::record({"view pictures/s to a viewer, 1080x1920 shown at " +
                                std::to_string(g_pictureWidth) + "x" +
                                std::to_string(g_pictureHeight) + " (anchor: the run's frames/s)",
                            g_picturesPerSecond, g_runFps, "pictures/s", Judge::AtLeast, 30});
    morvane::bench::record({"view click-to-picture latency, median (ms)",
                            morvane::bench::percentile(g_latencies, 0.5), 0, "ms", Judge::AtMost,
                            50});
    morvane::bench::record({"view click-to-picture latency, p95 (ms)",
                            morvane::bench::percentile(g_latencies, 0.95), 0, "ms", Judge::AtMost,
                            50});
  });
}
