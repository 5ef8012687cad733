// `morvane dev` on the bingo example as its author sees it: the time from saving an edited
// script to the first picture on the view page that shows the edit. The edit changes the card
// screen's background colour; the game then re-packs, publishes, checks and downloads the new
// content, restarts its scripts, logs in again, joins and gets its card, and the picture shows the
// new colour. The figure has no anchor: it is the author's wait itself (target 1 s); beside it,
// the part of it before the game starts its check (the watch, the pack and the publication).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/bench_report.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/websocket_client.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using morvane::testing::ChildProcess;

namespace {

// The card screen's background under the update's "festive" theme, and the colours the edits
// set in turn (as Lua source and as 8-bit RGB).
constexpr const char* kShipped = "Engine.Color(0.45, 0.08, 0.2, 1)";
struct Colour {
  const char* lua;
  std::array<int, 3> rgb;
};
constexpr std::array<Colour, 2> kEdits = {Colour{"Engine.Color(0.9, 0.1, 0.1, 1)", {230, 26, 26}},
                                          Colour{"Engine.Color(0.1, 0.8, 0.1, 1)", {26, 204, 26}}};

struct DevRun {
  morvane::testing::TempDir dir;
  fs::path screens;
  std::string source;  // Screens.lua as shipped
  std::unique_ptr<ChildProcess> process;
  morvane::testing::WebSocketClient viewer;
  bool ready = false;

  DevRun() {
    fs::copy(fs::path(MORVANE_SOURCE_DIR) / "examples/bingo", dir / "bingo",
             fs::copy_options::recursive);
    screens = dir / "bingo/content/lua/Logic/Screens.lua";
    std::ifstream in(screens);
    source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    process = std::make_unique<ChildProcess>(
        std::vector<std::string>{morvane::testing::morvaneBinary(), "dev", (dir / "bingo").string(),
                                 "--out", (dir / "work").string(), "--view", "0"});
    const std::string line = process->waitForLine("view: http://127.0.0.1:");
    const auto portAt = line.find("127.0.0.1:") + 10;
    const auto slash = line.find('/', portAt);
    if (line.empty() || slash == std::string::npos) return;
    const auto token = line.substr(line.find("token=") + 6);
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(portAt, slash - portAt)));
    ready =
        viewer.connect(port, "/ws?token=" + token) &&
        !process
             ->waitForLine("card screen open", std::chrono::seconds(30), ChildProcess::Stream::Err)
             .empty();
  }
  ~DevRun() {
    viewer.close();
    process->signal(SIGINT);
    process->wait(std::chrono::seconds(20));
  }

  void save(const Colour& colour) {
    std::string edited = source;
    edited.replace(edited.find(kShipped), std::string(kShipped).size(), colour.lua);
    std::ofstream(screens, std::ios::trunc) << edited;
  }
  // The game's lines, read so that the pipe never fills; true once one holds the text.
  bool drainFor(const std::string& text) {
    return !process->waitForLine(text, std::chrono::milliseconds(3), ChildProcess::Stream::Err)
                .empty();
  }
};

DevRun& devRun() {
  static DevRun instance;
  return instance;
}

// Whether the picture's bottom-left corner (the card screen's background) has the colour.
bool cornerIs(const std::string& jpeg, const std::array<int, 3>& rgb) {
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colours = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  tjDecompressHeader3(decoder, bytes, jpeg.size(), &width, &height, &subsampling, &colours);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  tjDecompress2(decoder, bytes, jpeg.size(), pixels.data(), width, 0, height, TJPF_RGB, 0);
  tjDestroy(decoder);
  const std::size_t at = (static_cast<std::size_t>(height - 10) * width + 10) * 3;
  for (int c = 0; c < 3; ++c)
    if (std::abs(pixels[at + c] - rgb[c]) > 40) return false;
  return true;
}

std::vector<double> g_saveToPicture, g_saveToPublished;

void BM_SaveToPicture(benchmark::State& state) {
  auto& dev = devRun();
  if (!dev.ready) {
    state.SkipWithError("morvane dev did not reach the card screen");
    return;
  }
  std::size_t edit = 0;
  for (auto _ : state) {
    const Colour& colour = kEdits[edit++ % kEdits.size()];
    dev.save(colour);
    const auto saved = Clock::now();
    bool published = false, seen = false;
    while (!seen && Clock::now() - saved < std::chrono::seconds(5)) {
      if (!published && dev.drainFor("published")) {
        published = true;
        g_saveToPublished.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - saved).count());
      }
      auto message = dev.viewer.read(std::chrono::milliseconds(5));
      if (message && message->binary) seen = cornerIs(message->data, colour.rgb);
    }
    if (!seen) {
      state.SkipWithError("the edit never showed on the page");
      return;
    }
    g_saveToPicture.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - saved).count());
    // Let the restarted game settle before the next save.
    const auto settle = Clock::now();
    while (Clock::now() - settle < std::chrono::milliseconds(500)) {
      dev.drainFor("\x01");
      dev.viewer.read(std::chrono::milliseconds(20));
    }
  }
}
BENCHMARK(BM_SaveToPicture)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using morvane::bench::Judge;
  return morvane::bench::run(argc, argv, {}, [](const morvane::bench::ComparingReporter&) {
    morvane::bench::record({"dev save-to-picture, bingo, median (ms)",
                            morvane::bench::percentile(g_saveToPicture, 0.5), 0, "ms",
                            Judge::AtMost, 1000});
    morvane::bench::record({"dev save-to-picture, bingo, slowest of 10 (ms)",
                            morvane::bench::percentile(g_saveToPicture, 1.0), 0, "ms",
                            Judge::AtMost, 1000});
    morvane::bench::record({"dev save-to-published (watch, pack, publish), median (ms)",
                            morvane::bench::percentile(g_saveToPublished, 0.5), 0, "ms",
                            Judge::AtMost, 1000});
  });
}
