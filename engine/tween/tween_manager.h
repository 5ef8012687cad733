#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/tracked.h"
#include "engine/tween/tween.h"

namespace morvane::engine {

class Sequence;

// The process-wide list of running tweens, advanced once per frame by a driver component on a
// kept scene object of the running engine (created with the first tween). A new engine starts
// with no tweens.
class TweenManager {
 public:
  static TweenManager& instance();

  // Takes a tween into the list, returning it for chaining.
  template <class T>
  T& add(std::unique_ptr<T> tween) {
    T& ref = *tween;
    adopt(std::unique_ptr<Tween>(std::move(tween)));
    return ref;
  }
  Sequence& sequence();

  // Kills the tweens of a target (by the object set with setTarget); returns how many.
  int kill(const Tracked* target, bool complete = false);
  int killById(std::string_view id, bool complete = false);
  int killAll(bool complete = false);
  int pause(const Tracked* target);
  int play(const Tracked* target);
  bool isTweening(const Tracked* target) const;
  std::size_t activeCount() const;

  // Advances every tween by the frame's time (the driver calls this once a frame).
  void update(double scaledDelta, double unscaledDelta);
  // Drops every tween without callbacks (a new engine).
  void reset();
  // Takes a tween out of the list (a sequence adopting it).
  std::unique_ptr<Tween> release(Tween& tween);

 private:
  void adopt(std::unique_ptr<Tween> tween);
  void ensureDriver();
  std::vector<std::unique_ptr<Tween>> tweens_;
  std::vector<std::unique_ptr<Tween>> added_;
  bool updating_ = false;
};

}  // namespace morvane::engine
