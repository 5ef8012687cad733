/*
 * Alternates short waits for the shared background worker with runtime frames, and tests the
 * condition once more after the last frame.
 */
#include "tests/support/step_until.h"

#include <chrono>

#include "engine/io/background_worker.h"
#include "engine/runtime.h"

namespace morvane::testing {

bool stepUntil(engine::Runtime& runtime, const std::function<bool()>& condition, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (condition()) return true;
    engine::BackgroundWorker::shared().waitForCompletion(std::chrono::milliseconds(2));
    runtime.step();
  }
  return condition();
}

}  // namespace morvane::testing
