// Lines per second through the log writer: direct mode (open, append, close per line, so nothing
// is lost if the process dies), holding mode (one batch per frame), against one file kept open
// with a buffered append of the same formatted lines.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "engine/engine_log.h"
#include "src/diagnostics/log_writer.h"

namespace {

namespace fs = std::filesystem;
using morvane::LogWriter;
using morvane::MemoryCounterStore;

const std::string kLine = "down finish bundles/ui_common.brik 5f2c1a9e";

class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device device;
    path_ = fs::temp_directory_path() / ("morvane-logbench-" + std::to_string(device()));
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_LuaPrintDirect(benchmark::State& state) {
  ScratchFolder folder;
  LogWriter::Configure(folder.path(), std::make_unique<MemoryCounterStore>());
  LogWriter::Init();
  for (auto _ : state) LogWriter::LuaPrint(kLine);
  state.SetItemsProcessed(state.iterations());
  LogWriter::Shutdown();
}
BENCHMARK(BM_LuaPrintDirect);

// range(0): lines per frame; Update runs once per frame, as the "LogUpdater" object does.
void BM_LuaPrintHolding(benchmark::State& state) {
  ScratchFolder folder;
  LogWriter::Configure(folder.path(), std::make_unique<MemoryCounterStore>());
  LogWriter::Init();
  LogWriter::StartHoldingMode();
  const auto perFrame = state.range(0);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < perFrame; ++i) LogWriter::LuaPrint(kLine);
    LogWriter::Update();
  }
  state.SetItemsProcessed(state.iterations() * perFrame);
  LogWriter::Shutdown();
}
BENCHMARK(BM_LuaPrintHolding)->Arg(1)->Arg(10)->Arg(100);

void BM_PlainBufferedAppend(benchmark::State& state) {
  ScratchFolder folder;
  std::ofstream out(folder.path() / "plain.txt", std::ios::app | std::ios::binary);
  for (auto _ : state) {
    std::string line = LogWriter::Timestamp();
    line.append("\t: ").append(kLine).push_back('\n');
    out << line;
  }
  out.flush();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainBufferedAppend);

// Lines logged on a worker thread: timestamped there and queued, written by the frame's drain.
void BM_OnLogFromWorkerThenDrain(benchmark::State& state) {
  ScratchFolder folder;
  LogWriter::Configure(folder.path(), std::make_unique<MemoryCounterStore>());
  LogWriter::Init();
  LogWriter::StartHoldingMode();
  const auto perFrame = state.range(0);
  for (auto _ : state) {
    std::thread worker([perFrame] {
      for (std::int64_t i = 0; i < perFrame; ++i)
        LogWriter::OnLog(kLine, {}, morvane::engine::LogLevel::Log);
    });
    worker.join();
    LogWriter::Update();
  }
  state.SetItemsProcessed(state.iterations() * perFrame);
  LogWriter::Shutdown();
}
BENCHMARK(BM_OnLogFromWorkerThenDrain)->Arg(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
