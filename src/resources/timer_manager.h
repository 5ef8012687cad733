#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/task.h"
#include "luabind/ref.h"
#include "src/frame/base.h"
#include "src/resources/timer_info.h"

namespace morvane {

// Ticks registered timer events at a fixed interval of game time, in list order; events
// marked for removal leave the list after the tick that saw them.
class TimerManager : public Manager {
 public:
  std::string typeName() const override { return "TimerManager"; }

  // Ticks at once, then every value seconds (value must be above 0.00001).
  void StartTimer(float value);
  void StopTimer();
  void AddTimerEvent(std::shared_ptr<TimerInfo> info);
  void RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info);
  void StopTimerEvent(const std::shared_ptr<TimerInfo>& info);
  void ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info);
  float Interval() const { return interval; }
  void SetInterval(float value) { interval = value; }  // used by the next StartTimer

  // One tick, as the repetition runs it.
  void Tick();
  bool running() const { return timerTask_ != 0; }
  const std::vector<std::shared_ptr<TimerInfo>>& events() const { return objects; }

 protected:
  void onStart() override;
  void onDestroy() override;

 private:
  engine::Task repeat(float value);
  TimerInfo* find(const std::shared_ptr<TimerInfo>& info) const;

  float interval = 0;
  std::vector<std::shared_ptr<TimerInfo>> objects;
  std::uint64_t timerTask_ = 0;
};

// A timer target made from a Lua table: each tick calls table:TimerUpdate() when it has one.
class LuaTimerTarget : public ITimerBehaviour {
 public:
  explicit LuaTimerTarget(luabind::LuaTable table) : table_(std::move(table)) {}
  void TimerUpdate() override;

 private:
  luabind::LuaTable table_;
};

}  // namespace morvane
