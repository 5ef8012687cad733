/*
 * Moves tweens along their timeline and runs their callbacks. advance spends the delay, then hands
 * the new position to goTo, which splits it into a loop and a time within that loop and has
 * applyAt set the value; finish runs at the end. Callbacks may kill the tween, so advance and goTo
 * read killed_ again after them. ValueTween supplies the part that reads, blends and writes up to
 * four numbers.
 */
#include "engine/tween/tween.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime.h"

namespace morvane::engine {

namespace {
std::int64_t tweenFrameNow() {
  Runtime* rt = Runtime::currentOrNull();
  return rt ? rt->time().frameCount : 0;
}
}  // namespace

Tween::~Tween() = default;

Tween& Tween::setTarget(const Tracked* target) {
  target_ = Ref<const Tracked>(target);
  // Kept apart from the handle, which reads as null both without a target and after the target is
  // destroyed.
  hasTarget_ = target != nullptr;
  return *this;
}

double Tween::fullDuration() const {
  if (loops_ < 0) return -1;
  return duration() * loops_;
}

int Tween::completedLoops() const {
  const double d = duration();
  // Without a length the position tells nothing about loops, so completion decides.
  if (d <= 0) return completed_ ? std::max(loops_, 1) : 0;
  return static_cast<int>(std::floor(position_ / d + 1e-9));
}

float Tween::easedAt(double loopTime) const {
  const double d = duration();
  if (d <= 0) return 1;
  return evaluateEase(ease_, static_cast<float>(loopTime / d));
}

void Tween::ensureStarted() {
  if (started_) return;
  // Set first, so that a callback that moves the tween does not start it again.
  started_ = true;
  startup();
  if (onStart_) onStart_();
}

void Tween::goTo(double position) {
  ensureStarted();
  const double d = duration();
  const double full = fullDuration();
  if (position < 0) position = 0;
  if (full >= 0 && position > full) position = full;
  int loop = 0;
  double t = position;
  if (d > 0) {
    loop = static_cast<int>(std::floor(position / d));
    t = position - loop * d;
    // The very end belongs to the last loop. With 3 loops of length 2, position 5 is loop 2 at
    // time 1; position 6 would divide into loop 3 at time 0 and is turned into loop 2 at time 2.
    if (full >= 0 && position >= full) {
      loop = std::max(loops_, 1) - 1;
      t = d;
    }
  } else {
    t = 0;
  }
  // Runs once for each loop border crossed, so a long frame that passes several loops still
  // reports them one by one.
  while (lastLoop_ < loop) {
    ++lastLoop_;
    if (onStepComplete_) onStepComplete_();
    if (killed_) return;
    if (loopType_ == LoopType::Restart) onLoopRestart();
  }
  position_ = position;
  const bool backwards = loopType_ == LoopType::Yoyo && (loop % 2) == 1;
  applyAt(backwards ? d - t : t, loop, backwards);
}

bool Tween::advance(double dt) {
  if (killed_) return false;
  if (completed_) return !autoKill_;
  if (!playing_) return true;
  if (!inSequence_ && createdFrame_ == tweenFrameNow()) return true;
  if (delayDone_ < delay_) {
    // Time left over from the delay goes into motion: with 0.1 of delay remaining, a dt of 0.3
    // moves the tween by 0.2.
    const double used = std::min(delay_ - delayDone_, dt);
    delayDone_ += used;
    dt -= used;
    if (delayDone_ < delay_ - 1e-12) return true;
  }
  const double full = fullDuration();
  double position = position_ + dt;
  if (full >= 0 && position >= full - 1e-9) position = full;
  goTo(position);
  if (killed_) return false;
  if (onUpdate_) onUpdate_();
  if (killed_) return false;
  if (full >= 0 && position_ >= full) {
    finish();
    return !killed_;
  }
  return true;
}

void Tween::finish() {
  if (completed_) return;
  completed_ = true;
  // goTo reports the loops before the last one; the last is reported here.
  if (onStepComplete_ && lastLoop_ < std::max(loops_, 1)) {
    lastLoop_ = std::max(loops_, 1);
    onStepComplete_();
  }
  if (onComplete_) onComplete_();
  if (autoKill_ && !inSequence_) markKilled();
}

void Tween::markKilled() {
  if (killed_) return;
  killed_ = true;
  if (onKill_) onKill_();
}

void Tween::complete() {
  if (killed_ || completed_) return;
  const double full = fullDuration();
  if (full < 0) return;  // an endless tween has no end to jump to
  delayDone_ = delay_;
  goTo(full);
  finish();
}

void Tween::kill(bool completeFirst) {
  if (killed_) return;
  // Completing may already kill the tween; markKilled then returns early, so onKill_ runs once.
  if (completeFirst) complete();
  markKilled();
}

ValueTween::ValueTween(int count, std::function<Values()> getter,
                       std::function<void(const Values&)> setter, Values end, double duration)
    : count_(std::clamp(count, 1, 4)),
      get_(std::move(getter)),
      set_(std::move(setter)),
      end_(end),
      duration_(duration > 0 ? duration : 0) {}

ValueTween& ValueTween::from(Values start) {
  start_ = start;
  fromGiven_ = true;
  return *this;
}

void ValueTween::startup() {
  if (!fromGiven_) start_ = get_();
  for (int i = 0; i < count_; ++i) change_[i] = relative_ ? end_[i] : end_[i] - start_[i];
  // A relative end is an offset until now and becomes absolute: start 3 and end 2 give change 2
  // and end 5.
  if (relative_)
    for (int i = 0; i < count_; ++i) end_[i] = start_[i] + change_[i];
}

void ValueTween::applyAt(double loopTime, int loop, bool) {
  const float f = easedAt(loopTime);
  // Starts from the current values, so entries past count_ are handed back as they were read.
  Values v = get_();
  // Incremental loops build on the ones before: in loop 2 at an eased half, a change of 10 adds 25
  // to the start.
  const float steps = loopTypeIncremental() ? static_cast<float>(loop) : 0;
  for (int i = 0; i < count_; ++i) v[i] = start_[i] + change_[i] * (f + steps);
  set_(v);
}

}  // namespace morvane::engine
