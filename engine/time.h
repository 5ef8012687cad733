#pragma once

#include <cstdint>

namespace morvane::engine {

// The clocks scripts and components see. All values in seconds. Advanced only by the frame loop.
struct Time {
  double time = 0;                  // game time: scaled by timeScale
  double unscaledTime = 0;          // frame time without the time scale
  double realtimeSinceStartup = 0;  // real time; advances during pauses too
  double deltaTime = 0;             // scaled duration of the current frame (capped)
  double unscaledDeltaTime = 0;     // duration of the current frame without scale
  double fixedDeltaTime = 0.02;     // fixed-step length
  double fixedTime = 0;             // game time of the last fixed step
  double maximumDeltaTime = 1.0 / 3.0;
  double timeScale = 1;
  std::int64_t frameCount = 0;  // number of the current frame, from 1
  int targetFrameRate = -1;     // paces the realtime loop; -1 uses the loop's own rate
  bool inFixedStep = false;
};

// The running runtime's frame number, or 0 with no runtime: work started in a frame compares it
// to know it is still that frame.
std::int64_t currentFrameCount();

}  // namespace morvane::engine
