#pragma once

// The frame loop's side of `run --view`: hands each frame's picture and the run's state to the
// view server, and the viewers' touches, pauses and steps to the engine, on the main thread.

#include <chrono>
#include <cstdint>
#include <deque>

#include "engine/runtime.h"
#include "tools/view/view_server.h"

namespace morvane::tools {

class ViewLink {
 public:
  ViewLink(engine::Runtime& runtime, ViewServer& server);
  ~ViewLink();
  ViewLink(const ViewLink&) = delete;
  ViewLink& operator=(const ViewLink&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  void apply(const ViewCommand& command);
  void takeCommands();
  void atEndOfFrame();
  void holdWhilePaused();
  void publishStatus();
  void noteOnce(bool& said, const char* line);
  // Whether the selected object is a text field being edited.
  static bool editingField();

  engine::Runtime& runtime_;
  ViewServer& server_;
  engine::Runtime::PumpId pump_ = 0;
  engine::Runtime::PumpId endOfFrame_ = 0;
  bool paused_ = false;
  int stepsAllowed_ = 0;
  Clock::time_point frameStart_{};
  double frameMilliseconds_ = 0;
  std::deque<Clock::time_point> recentFrames_;  // ends of the frames of the last second
  bool saidNoBackButton_ = false;
};

}  // namespace morvane::tools
