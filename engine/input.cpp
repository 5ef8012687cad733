#include "engine/input.h"

#include <algorithm>

namespace morvane::engine {

Input& Input::instance() {
  static Input input;
  return input;
}

TouchEvent Input::takePending() {
  TouchEvent e = queue_.front();
  queue_.pop_front();
  return e;
}

void Input::clear() {
  queue_.clear();
  touches_.clear();
  lastChange_.clear();
}

void Input::beginFrame() {
  for (std::size_t i = touches_.size(); i-- > 0;) {
    Touch& t = touches_[i];
    if (t.phase == Touch::Phase::Ended || t.phase == Touch::Phase::Canceled) {
      touches_.erase(touches_.begin() + static_cast<std::ptrdiff_t>(i));
      lastChange_.erase(lastChange_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      t.phase = Touch::Phase::Stationary;
      t.deltaPosition = {};
    }
  }
}

const Touch& Input::apply(const TouchEvent& event, double time) {
  auto it = std::find_if(touches_.begin(), touches_.end(),
                         [&](const Touch& t) { return t.fingerId == event.finger; });
  if (it == touches_.end() || event.kind == TouchEvent::Kind::Down) {
    if (it == touches_.end()) {
      touches_.push_back({});
      lastChange_.push_back(time);
      it = touches_.end() - 1;
    }
    Touch& t = *it;
    t.fingerId = event.finger;
    t.position = t.pressPosition = event.position;
    t.deltaPosition = {};
    t.deltaTime = 0;
    t.phase = Touch::Phase::Began;
    lastChange_[static_cast<std::size_t>(it - touches_.begin())] = time;
    if (event.kind == TouchEvent::Kind::Down) return t;
  }
  Touch& t = *it;
  const std::size_t index = static_cast<std::size_t>(it - touches_.begin());
  t.deltaPosition = t.deltaPosition + (event.position - t.position);
  t.position = event.position;
  t.deltaTime = time - lastChange_[index];
  lastChange_[index] = time;
  t.phase = event.kind == TouchEvent::Kind::Up ? Touch::Phase::Ended : Touch::Phase::Moved;
  return t;
}

}  // namespace morvane::engine
