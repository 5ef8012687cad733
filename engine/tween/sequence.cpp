/*
 * Builds a timeline of tweens and callbacks and plays it at a given loop time. Tweens go through
 * place, which takes them over from the manager; they and the callbacks are kept sorted by start
 * time, and playing relies on that order. Items are driven straight through goTo and finish, not
 * through advance.
 */
#include "engine/tween/sequence.h"

#include <algorithm>

#include "engine/tween/tween_manager.h"

namespace morvane::engine {

void Sequence::place(double at, Tween& tween) {
  std::unique_ptr<Tween> owned = TweenManager::instance().release(tween);
  if (!owned) return;  // not a running top-level tween (already in a sequence, or killed)
  owned->inSequence_ = true;
  // The delay becomes part of the start time, as advance, which counts delays, is not used for
  // items. Placed at 3 with a delay of 0.5 and a length of 2, a tween starts at 3.5 and the
  // sequence lasts at least 5.5. An endless tween (full is -1) counts only up to its start.
  const double start = at + owned->delay();
  const double full = owned->fullDuration();
  duration_ = std::max(duration_, start + (full > 0 ? full : 0));
  Item item;
  item.at = start;
  item.tween = std::move(owned);
  items_.push_back(std::move(item));
  // Stable, so items with equal times keep the order in which they were added.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const Item& a, const Item& b) { return a.at < b.at; });
}

Sequence& Sequence::append(Tween& tween) {
  // Taken before place lengthens the sequence, so that join can start alongside this tween.
  lastStart_ = duration_;
  place(duration_, tween);
  return *this;
}

Sequence& Sequence::join(Tween& tween) {
  place(lastStart_, tween);
  return *this;
}

Sequence& Sequence::insert(double at, Tween& tween) {
  place(std::max(at, 0.0), tween);
  return *this;
}

Sequence& Sequence::prepend(Tween& tween) {
  const double full = std::max(tween.fullDuration(), 0.0) + tween.delay();
  for (Item& item : items_) item.at += full;
  duration_ += full;
  lastStart_ = 0;
  place(0, tween);
  return *this;
}

Sequence& Sequence::appendInterval(double seconds) {
  duration_ += std::max(seconds, 0.0);
  return *this;
}

Sequence& Sequence::prependInterval(double seconds) {
  const double s = std::max(seconds, 0.0);
  for (Item& item : items_) item.at += s;
  duration_ += s;
  return *this;
}

Sequence& Sequence::appendCallback(Callback fn) {
  return insertCallback(duration_, std::move(fn));
}

Sequence& Sequence::insertCallback(double at, Callback fn) {
  Item item;
  item.at = std::max(at, 0.0);
  item.callback = std::move(fn);
  items_.push_back(std::move(item));
  std::stable_sort(items_.begin(), items_.end(),
                   [](const Item& a, const Item& b) { return a.at < b.at; });
  return *this;
}

void Sequence::applyAt(double loopTime, int, bool) {
  // Items in time order, so a later tween of the same value starts from where an earlier one
  // left it, even when one frame passes both.
  for (std::size_t i = 0; i < items_.size() && isActive(); ++i) {
    Item& item = items_[i];
    if (loopTime + 1e-9 < item.at) break;
    if (!item.tween) {
      if (!item.fired) {
        item.fired = true;
        if (item.callback) item.callback();
      }
      continue;
    }
    Tween& t = *item.tween;
    if (t.targetGone() || t.killed_) continue;
    const double local = loopTime - item.at;
    const double full = t.fullDuration();
    // The item has ended: it is set to its exact end once, however far the frame went past it.
    if (full >= 0 && local >= full - 1e-9) {
      if (!t.completed_) {
        t.goTo(full);
        t.finish();
      }
    } else {
      t.goTo(local);
      if (t.onUpdate_) t.onUpdate_();
    }
  }
}

void Sequence::onLoopRestart() {
  // Backwards, so that of several tweens of one value the earliest is rewound last and its start
  // value stays.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    it->fired = false;
    if (it->tween && !it->tween->targetGone()) {
      // Left set, this would keep applyAt from finishing the tween in the next loop.
      it->tween->completed_ = false;
      it->tween->lastLoop_ = 0;
      it->tween->goTo(0);
    }
  }
}

}  // namespace morvane::engine
