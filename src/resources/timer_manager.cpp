/*
 * Runs a repeating task that ticks the listed timer events. Removal only sets a flag, and Tick
 * takes flagged events out at its end. StartTimer stops the earlier task first, so one repetition
 * runs at most, and timerTask_ is 0 when none does. Events are matched by pointer, so callers must
 * pass the same shared TimerInfo they added.
 */
#include "src/resources/timer_manager.h"

#include <algorithm>

#include "engine/engine_log.h"

namespace morvane {

void TimerManager::onStart() {
  StartTimer(1);
}

void TimerManager::onDestroy() {
  StopTimer();
  objects.clear();
}

void TimerManager::StartTimer(float value) {
  // The negated comparison refuses NaN as well as small and negative values.
  if (!(value > 0.00001f)) {
    engine::EngineLog::instance().warning("TimerManager.StartTimer: interval " +
                                          std::to_string(value) + " is too small; not started");
    return;
  }
  StopTimer();
  interval = value;
  timerTask_ = startTask(repeat(value));
}

void TimerManager::StopTimer() {
  if (timerTask_ != 0) stopTask(timerTask_);
  timerTask_ = 0;
}

engine::Task TimerManager::repeat(float value) {
  const double seconds = value;
  for (;;) {
    Tick();
    co_await engine::waitSeconds(seconds);
  }
}

TimerInfo* TimerManager::find(const std::shared_ptr<TimerInfo>& info) const {
  auto it = std::find(objects.begin(), objects.end(), info);
  return it == objects.end() ? nullptr : it->get();
}

void TimerManager::AddTimerEvent(std::shared_ptr<TimerInfo> info) {
  if (!info || find(info)) return;
  objects.push_back(std::move(info));
}

void TimerManager::RemoveTimerEvent(const std::shared_ptr<TimerInfo>& info) {
  if (auto* found = find(info)) found->remove = true;
}

void TimerManager::StopTimerEvent(const std::shared_ptr<TimerInfo>& info) {
  if (auto* found = find(info)) found->stop = true;
}

void TimerManager::ResumeTimerEvent(const std::shared_ptr<TimerInfo>& info) {
  if (auto* found = find(info)) found->stop = false;
}

void TimerManager::Tick() {
  // A copy: a target may add events while it is ticked; they are ticked from the next tick.
  auto current = objects;
  for (auto& info : current) {
    // The copied list shares its TimerInfo objects, so a flag set by an earlier target in this
    // tick already takes effect here.
    if (info->remove || info->stop) continue;
    if (info->target) info->target->TimerUpdate();
    ++info->tick;
  }
  // Goes from the end, so an erase shifts only entries already checked.
  for (auto i = objects.size(); i-- > 0;)
    if (objects[i]->remove) objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(i));
}

void LuaTimerTarget::TimerUpdate() {
  // A nil table, or one without the function, makes the tick do nothing.
  if (table_.isNil()) return;
  auto f = table_.function("TimerUpdate");
  if (f.isFunction()) f.call(table_);
}

}  // namespace morvane
