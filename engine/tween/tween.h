#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/tracked.h"
#include "engine/tween/ease.h"

namespace morvane::engine {

enum class LoopType { Restart, Yoyo, Incremental };

// A timed change driven by the frame loop (see TweenManager). Made by the factories in
// tweens.h or as part of a sequence; configured by chaining; handles are Ref<Tween>, null once
// the tween is killed (it is killed when it completes, unless auto-kill is off). A tween does
// not advance in the frame it is created in; after its delay, it captures its start values on
// its first step. Loops: -1 repeats forever.
class Tween : public Tracked {
 public:
  using Callback = std::function<void()>;
  ~Tween() override;

  Tween& setEase(Ease ease) {
    ease_ = ease;
    return *this;
  }
  Tween& setDelay(double seconds) {
    delay_ = seconds > 0 ? seconds : 0;
    return *this;
  }
  Tween& setLoops(int loops, LoopType type = LoopType::Restart) {
    loops_ = loops == 0 ? 1 : loops;
    loopType_ = type;
    return *this;
  }
  // With true the tween runs on unscaled time (independent of the time scale).
  Tween& setUpdate(bool independentUpdate) {
    unscaled_ = independentUpdate;
    return *this;
  }
  Tween& setAutoKill(bool on) {
    autoKill_ = on;
    return *this;
  }
  Tween& setId(std::string id) {
    id_ = std::move(id);
    return *this;
  }
  // The object the tween changes: killing by target finds it, and it is killed quietly when
  // that object is destroyed.
  Tween& setTarget(const Tracked* target);
  Tween& onStart(Callback fn) {
    onStart_ = std::move(fn);
    return *this;
  }
  Tween& onUpdate(Callback fn) {
    onUpdate_ = std::move(fn);
    return *this;
  }
  Tween& onStepComplete(Callback fn) {
    onStepComplete_ = std::move(fn);
    return *this;
  }
  Tween& onComplete(Callback fn) {
    onComplete_ = std::move(fn);
    return *this;
  }
  Tween& onKill(Callback fn) {
    onKill_ = std::move(fn);
    return *this;
  }

  void pause() { playing_ = false; }
  void play() { playing_ = true; }
  // Stops the tween; with complete, it first jumps to its end (running its completion).
  void kill(bool complete = false);
  // Jumps to the end, as if its time had run out.
  void complete();

  bool isActive() const { return !killed_; }
  bool isPlaying() const { return playing_ && !killed_ && !completed_; }
  bool isComplete() const { return completed_; }
  const std::string& id() const { return id_; }
  const Tracked* target() const { return target_.get(); }
  bool targetGone() const { return hasTarget_ && !target_.get(); }
  Ease ease() const { return ease_; }
  double delay() const { return delay_; }
  bool unscaled() const { return unscaled_; }
  // One loop's length, and the whole length (loops included; infinite: -1).
  virtual double duration() const = 0;
  double fullDuration() const;
  double elapsed() const { return position_; }
  int completedLoops() const;

  // Moves time on by dt seconds (delay first); returns false once the tween is finished. The
  // manager calls this; sequences call it for their children.
  bool advance(double dt);
  // Places the tween at a time within its whole length (delay excluded).
  void goTo(double position);

 protected:
  Tween() = default;
  // Captures start values; called once, on the first step after the delay.
  virtual void startup() {}
  // Applies the state at a time within one loop, with the loop's number.
  virtual void applyAt(double loopTime, int loop, bool backwards) = 0;
  virtual void onLoopRestart() {}
  float easedAt(double loopTime) const;
  bool loopTypeIncremental() const { return loopType_ == LoopType::Incremental; }

 private:
  friend class Sequence;
  friend class TweenManager;
  void ensureStarted();
  void finish();
  void markKilled();

  Ease ease_ = Ease::OutQuad;
  double delay_ = 0;
  double delayDone_ = 0;
  int loops_ = 1;
  LoopType loopType_ = LoopType::Restart;
  bool unscaled_ = false;
  bool autoKill_ = true;
  bool playing_ = true;
  bool started_ = false;
  bool completed_ = false;
  bool killed_ = false;
  bool inSequence_ = false;
  bool hasTarget_ = false;
  double position_ = 0;
  int lastLoop_ = 0;
  std::int64_t createdFrame_ = -1;
  std::string id_;
  Ref<const Tracked> target_;
  Callback onStart_, onUpdate_, onStepComplete_, onComplete_, onKill_;
};

// A tween of up to four floats read and written through a getter and a setter, from their
// values at start-up to end values (or by end values, when relative).
class ValueTween : public Tween {
 public:
  using Values = std::array<float, 4>;
  ValueTween(int count, std::function<Values()> getter, std::function<void(const Values&)> setter,
             Values end, double duration);
  ValueTween& setRelative(bool relative = true) {
    relative_ = relative;
    return *this;
  }
  // Starts from these values instead of the current ones.
  ValueTween& from(Values start);
  double duration() const override { return duration_; }
  const Values& startValues() const { return start_; }
  const Values& endValues() const { return end_; }

 protected:
  void startup() override;
  void applyAt(double loopTime, int loop, bool backwards) override;

 private:
  int count_;
  std::function<Values()> get_;
  std::function<void(const Values&)> set_;
  Values start_{}, end_{}, change_{};
  double duration_;
  bool relative_ = false;
  bool fromGiven_ = false;
};

}  // namespace morvane::engine
