#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace morvane {

// What a timer event ticks.
class ITimerBehaviour {
 public:
  virtual ~ITimerBehaviour() = default;
  virtual void TimerUpdate() = 0;
};

// One registered timer event. Shared between its owner and the timer manager's list.
struct TimerInfo {
  TimerInfo(std::string className, std::shared_ptr<ITimerBehaviour> target)
      : className(std::move(className)), target(std::move(target)) {}
  std::int64_t tick = 0;
  bool stop = false;
  bool remove = false;  // "delete": taken out of the list after the current tick
  std::string className;
  std::shared_ptr<ITimerBehaviour> target;
};

}  // namespace morvane
