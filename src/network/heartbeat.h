#pragma once

namespace morvane {

// The game-server link's keep-alive clock. While enabled, a heartbeat is due every interval of
// real time; once one is sent, an answer is awaited for the time-out on the frame clock, and
// after a number of misses in a row the link counts as dead. The session does the sending and
// the reporting; this holds the timers and counts.
class Heartbeat {
 public:
  // The limits scripts may tune.
  struct Limits {
    float interval = 15;
    float timeout = 10;
    int missesAllowed = 6;
  };

  Limits& limits() { return limits_; }
  const Limits& limits() const { return limits_; }

  void enable() { enabled_ = true; }
  void disable() { enabled_ = false; }
  // A heartbeat went out: the interval starts again and its answer is awaited.
  void sent();
  // The link is new, answered or gone: nothing is awaited and no miss counts.
  void reset();

  // Advances the wait for an answer; true when it just ran out (the wait then ends).
  bool advanceWait(float frameDelta);
  // Advances the interval; true when the next heartbeat is due.
  bool advanceInterval(float realDelta);
  // Counts a miss reported to the scripts; true when the allowed misses are used up (the count
  // then starts again).
  bool countMiss();

  // The state as the scripts see it, each readable and writable.
  float intervalTimer() const { return intervalTimer_; }
  void setIntervalTimer(float value) { intervalTimer_ = value; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool value) { enabled_ = value; }
  bool waiting() const { return waiting_; }
  void setWaiting(bool value) { waiting_ = value; }
  float waitTimer() const { return waitTimer_; }
  void setWaitTimer(float value) { waitTimer_ = value; }
  int misses() const { return misses_; }
  void setMisses(int value) { misses_ = value; }

 private:
  Limits limits_;
  float intervalTimer_ = 0;
  bool enabled_ = false;
  bool waiting_ = false;
  float waitTimer_ = 0;
  int misses_ = 0;
};

}  // namespace morvane
