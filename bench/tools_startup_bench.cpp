// Start-up of a packed application with 200 Lua bundles: `morvane run` from process start to the
// scripts' "Main" (the run then ends in "PGame.Start"), on a first start (empty data folder: the
// bundle list is copied, a frame waited) and on a later one. Reports wall time and the frame
// "Main" ran in; the process start of `morvane --help` is measured beside it. The app is built
// with the project's own pack code in a temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/bench_report.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"
#include "tools/pack/pack_command.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLuaBundles = 200;  // "lua", "lua_logic" and 198 more folders

void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

struct StartupApp {
  morvane::testing::TempDir dir;
  morvane::testing::TlsFiles tls = morvane::testing::makeSelfSignedCertificate(dir.path());
  morvane::testing::TestHttpServer trace{tls};
  fs::path app = dir / "app";
  fs::path data = dir / "data";
  int lastFrame = 0;

  StartupApp() {
    trace.route("/maven-logwriter/trace/log/tarnwick/ver1", {.body = "ok"});
    const fs::path src = dir / "src";
    write(src / "lua/Main.lua",
          "function Main() print('Main at frame ' .. Engine.Time.frameCount) end\n");
    write(src / "lua/Logic/PGame.lua",
          "PGame = {Start = function() Engine.Application.Quit(0) end}\n");
    for (int i = 0; i < kLuaBundles - 2; ++i)
      write(src / "lua" / ("Folder" + std::to_string(i)) / "Script.lua",
            "local M = {}\nfunction M.value() return " + std::to_string(i) + " end\nreturn M\n");
    morvane::tools::PackOptions options{src, dir / "out", "1.0.0", true, nullptr};
    auto packed = morvane::tools::pack(options);
    if (!packed.ok) throw std::runtime_error("pack: " + packed.error);
    fs::create_directories(app);
    fs::copy(dir / "out/package", app / "package", fs::copy_options::recursive);
    write(app / "app.json", R"({"version": "1.0.0", "identifier": "com.morvane.bench.startup"})");
    write(app / "resources/AppConst.json", R"({"settings": {"traceHost": "127.0.0.1:)" +
                                               std::to_string(trace.port()) + R"(", "caFile": ")" +
                                               tls.certificate.string() + R"("}})");
  }

  // One run to "Main"; false when it did not get there.
  bool run() {
    auto r = morvane::testing::runProcess({morvane::testing::morvaneBinary(), "run", app.string(),
                                           "--data", data.string(), "--frames", "30"});
    auto at = r.err.find("Main at frame ");
    if (r.exitCode != 0 || at == std::string::npos) return false;
    lastFrame = std::stoi(r.err.substr(at + 14));
    return true;
  }
};

StartupApp& app() {
  static StartupApp instance;
  return instance;
}

int g_firstFrame = 0;
int g_laterFrame = 0;

void BM_FirstStart(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(app().data);
    state.ResumeTiming();
    if (!app().run()) {
      state.SkipWithError("the run did not reach Main");
      return;
    }
  }
  g_firstFrame = app().lastFrame;
  state.counters["frame"] = g_firstFrame;
}
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_LaterStart(benchmark::State& state) {
  app().run();  // leaves the bundle list in the data folder
  for (auto _ : state) {
    if (!app().run()) {
      state.SkipWithError("the run did not reach Main");
      return;
    }
  }
  g_laterFrame = app().lastFrame;
  state.counters["frame"] = g_laterFrame;
}
BENCHMARK(BM_LaterStart)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_ProcessStartHelp(benchmark::State& state) {
  for (auto _ : state) morvane::testing::runProcess({morvane::testing::morvaneBinary(), "--help"});
}
BENCHMARK(BM_ProcessStartHelp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  using morvane::bench::Judge;
  return morvane::bench::run(
      argc, argv,
      {{"start-up to Main, first start, 200 Lua bundles (ms)", "BM_FirstStart", "", Judge::AtMost,
        50},
       {"start-up to Main, later start, 200 Lua bundles (ms)", "BM_LaterStart", "", Judge::AtMost,
        50}},
      [](const morvane::bench::ComparingReporter&) {
        morvane::bench::record(
            {"frame of Main, first start", double(g_firstFrame), 0, "frame", Judge::AtMost, 2});
        morvane::bench::record(
            {"frame of Main, later start", double(g_laterFrame), 0, "frame", Judge::AtMost, 2});
      });
}
