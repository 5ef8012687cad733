/*
 * Answers, from the time its caller passes in, whether a wait ran out, a heartbeat is due or the
 * misses are used up.
 */
#include "src/network/heartbeat.h"

namespace morvane {

void Heartbeat::sent() {
  intervalTimer_ = 0;
  waiting_ = true;
  waitTimer_ = 0;
}

void Heartbeat::reset() {
  waiting_ = false;
  waitTimer_ = 0;
  misses_ = 0;
}

bool Heartbeat::advanceWait(float frameDelta) {
  if (!waiting_) return false;
  waitTimer_ += frameDelta;
  if (waitTimer_ < limits_.timeout) return false;
  waiting_ = false;
  waitTimer_ = 0;
  return true;
}

bool Heartbeat::advanceInterval(float realDelta) {
  if (!enabled_) return false;
  intervalTimer_ += realDelta;
  // The timer is not cleared here, so the answer stays true until sent() or a setter restarts it.
  return intervalTimer_ >= limits_.interval;
}

bool Heartbeat::countMiss() {
  ++misses_;
  // With 6 allowed, the sixth miss gives true.
  if (misses_ < limits_.missesAllowed) return false;
  misses_ = 0;
  return true;
}

}  // namespace morvane
