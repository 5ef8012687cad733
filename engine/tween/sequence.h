#pragma once

#include <memory>
#include <vector>

#include "engine/tween/tween.h"

namespace morvane::engine {

// Tweens, intervals and callbacks placed on one timeline. Append places at the end, join with
// the last appended, insert at a time, prepend before everything (shifting the rest). The
// sequence owns what it holds; a tween given to it leaves the manager's list.
class Sequence : public Tween {
 public:
  Sequence() = default;
  Sequence& append(Tween& tween);
  Sequence& join(Tween& tween);
  Sequence& insert(double at, Tween& tween);
  Sequence& prepend(Tween& tween);
  Sequence& appendInterval(double seconds);
  Sequence& prependInterval(double seconds);
  Sequence& appendCallback(Callback fn);
  Sequence& insertCallback(double at, Callback fn);
  double duration() const override { return duration_; }
  std::size_t size() const { return items_.size(); }

 protected:
  void applyAt(double loopTime, int loop, bool backwards) override;
  void onLoopRestart() override;

 private:
  struct Item {
    double at = 0;
    std::unique_ptr<Tween> tween;  // null for a callback
    Callback callback;
    bool fired = false;
  };
  void place(double at, Tween& tween);
  std::vector<Item> items_;
  double duration_ = 0;
  double lastStart_ = 0;
};

}  // namespace morvane::engine
