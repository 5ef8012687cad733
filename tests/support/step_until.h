#pragma once

#include <functional>

namespace morvane::engine {
class Runtime;
}

namespace morvane::testing {

// Steps frames until the condition holds (checked before each frame), giving the shared
// background worker a moment between frames to finish its jobs. Returns the condition's last
// value, so false means it still did not hold after maxFrames.
bool stepUntil(engine::Runtime& runtime, const std::function<bool()>& condition,
               int maxFrames = 400);

}  // namespace morvane::testing
