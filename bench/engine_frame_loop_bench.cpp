// The frame loop's own cost: components with a per-frame hook against a plain loop making the
// same virtual calls, and the cost of resuming stepwise tasks.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/support/bench_report.h"
#include "engine/runtime.h"

using namespace morvane::engine;

namespace {
constexpr int kComponents = 10000;

class Ticker : public Component {
 public:
  Ticker() : Component(FrameHooks::Update) {}
  long ticks = 0;

 protected:
  void onUpdate() override { benchmark::DoNotOptimize(++ticks); }
};

RuntimeOptions quiet() {
  RuntimeOptions o;
  return o;
}

void BM_FrameLoopUpdate(benchmark::State& state) {
  Runtime runtime(quiet());
  runtime.time().fixedDeltaTime = 0;  // per-frame hooks only
  for (int i = 0; i < kComponents / 10; ++i) {
    auto& object = runtime.scene().create("o" + std::to_string(i));
    for (int j = 0; j < 10; ++j) object.addComponent<Ticker>();
  }
  runtime.step();  // starts
  for (auto _ : state) runtime.step();
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_FrameLoopUpdate);

}  // namespace

// The baseline: the same virtual calls on heap objects of the same size, no engine around them.
// Kept out of the anonymous namespace, with a second overrider, so the compiler cannot see every
// override and turn the calls into direct ones (the engine's calls cannot be either).
namespace baseline {
struct PlainBase {
  virtual ~PlainBase() = default;
  virtual void update() = 0;
};
struct PlainTicker : PlainBase {
  long ticks = 0;
  char padding[sizeof(Ticker) - sizeof(void*) - sizeof(long)] = {};
  void update() override { benchmark::DoNotOptimize(++ticks); }
};
struct PlainOther : PlainBase {
  void update() override { benchmark::ClobberMemory(); }
};
__attribute__((noinline)) std::unique_ptr<PlainBase> make(int i) {
  if (i < 0) return std::make_unique<PlainOther>();
  return std::make_unique<PlainTicker>();
}
}  // namespace baseline

namespace {
void BM_PlainVirtualLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<baseline::PlainBase>> objects;
  for (int i = 0; i < kComponents; ++i) objects.push_back(baseline::make(i));
  for (auto _ : state)
    for (auto& o : objects) o->update();
  state.SetItemsProcessed(state.iterations() * kComponents);
}
BENCHMARK(BM_PlainVirtualLoop);

class TaskOwner : public Component {
 public:
  TaskOwner() : Component(FrameHooks::None) {}
};

Task everyFrame(long& counter) {
  for (;;) {
    co_await nextFrame();
    benchmark::DoNotOptimize(++counter);
  }
}

void BM_TaskResumption(benchmark::State& state) {
  const int tasks = static_cast<int>(state.range(0));
  Runtime runtime(quiet());
  runtime.time().fixedDeltaTime = 0;
  long counter = 0;
  for (int i = 0; i < tasks / 10; ++i) {
    auto& owner = runtime.scene().create("t").addComponent<TaskOwner>();
    for (int j = 0; j < 10; ++j) owner.startTask(everyFrame(counter));
  }
  for (auto _ : state) runtime.step();
  state.SetItemsProcessed(state.iterations() * tasks);  // items/s = task resumptions per second
}
BENCHMARK(BM_TaskResumption)->Arg(1000)->Arg(10000);

}  // namespace

int main(int argc, char** argv) {
  return morvane::bench::run(
      argc, argv,
      {{"10,000 update hooks per frame vs plain virtual calls", "BM_FrameLoopUpdate",
        "BM_PlainVirtualLoop", morvane::bench::Judge::TimeRatio, 1.3}});
}
