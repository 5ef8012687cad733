/*
 * Queues scripted touches and text, and turns touch events into the current state of each finger.
 * In a frame, beginFrame first retires or settles the old touches, then the caller takes queued
 * events one by one and passes the touch events to apply. touches_ and lastChange_ run in
 * parallel, entry for entry, so whatever adds to or erases from one must do the same to the other.
 */
#include "engine/input.h"

#include <algorithm>
#include <string>

#include "engine/engine_log.h"

namespace morvane::engine {

Input& Input::instance() {
  static Input input;
  return input;
}

// The queue must not be empty, so check hasPending() first; takePendingText needs hasPendingText()
// likewise.
TouchEvent Input::takePending() {
  TouchEvent e = queue_.front();
  queue_.pop_front();
  return e;
}

TextInputEvent Input::takePendingText() {
  TextInputEvent e = std::move(textQueue_.front());
  textQueue_.pop_front();
  return e;
}

std::optional<TextKey> TextInputEvent::keyNamed(std::string_view name) {
  if (name == "Return") return TextKey::Return;
  if (name == "Backspace") return TextKey::Backspace;
  if (name == "Escape") return TextKey::Escape;
  return std::nullopt;
}

std::string_view Touch::phaseName(Phase phase) {
  switch (phase) {
    case Phase::Began:
      return "Began";
    case Phase::Moved:
      return "Moved";
    case Phase::Stationary:
      return "Stationary";
    case Phase::Ended:
      return "Ended";
    case Phase::Canceled:
      return "Canceled";
  }
  return "Began";
}

void Input::clear() {
  queue_.clear();
  textQueue_.clear();
  touches_.clear();
  lastChange_.clear();
  ignoredFingers_.clear();
}

void Input::beginFrame() {
  // Goes backwards so that an erase shifts only entries already visited.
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

// The returned pointer refers into touches_, so it holds only until a touch is next added or
// erased.
const Touch* Input::apply(const TouchEvent& event, double time, bool multiTouch) {
  auto ignored = std::find(ignoredFingers_.begin(), ignoredFingers_.end(), event.finger);
  if (ignored != ignoredFingers_.end()) {
    // The lift itself is dropped too, but the finger's next press is judged afresh.
    if (event.kind == TouchEvent::Kind::Up) ignoredFingers_.erase(ignored);
    return nullptr;
  }
  auto it = std::find_if(touches_.begin(), touches_.end(),
                         [&](const Touch& t) { return t.fingerId == event.finger; });
  // A finger lifted this frame stays listed as Ended until beginFrame, yet no longer counts as
  // down.
  const bool down = it != touches_.end() && it->phase != Touch::Phase::Ended &&
                    it->phase != Touch::Phase::Canceled;
  if (event.kind != TouchEvent::Kind::Down && !down) {
    EngineLog::instance().warning(std::string("touch input: finger ") +
                                  std::to_string(event.finger) +
                                  (event.kind == TouchEvent::Kind::Up ? " lifted" : " moved") +
                                  " but it is not down; ignored");
    return nullptr;
  }
  if (event.kind == TouchEvent::Kind::Down && !multiTouch && !down) {
    const bool another = std::any_of(touches_.begin(), touches_.end(), [](const Touch& t) {
      return t.phase != Touch::Phase::Ended && t.phase != Touch::Phase::Canceled;
    });
    if (another) {
      ignoredFingers_.push_back(event.finger);
      return nullptr;
    }
  }
  if (event.kind == TouchEvent::Kind::Down) {
    // A finger pressed again in the frame it was lifted reuses its entry, so a finger id is listed
    // once.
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
    return &t;
  }
  Touch& t = *it;
  const std::size_t index = static_cast<std::size_t>(it - touches_.begin());
  // Movement adds up over the frame: from x 100 to 110 and then 125 gives a delta of 25. deltaTime
  // covers only the time since the previous change.
  t.deltaPosition = t.deltaPosition + (event.position - t.position);
  t.position = event.position;
  t.deltaTime = time - lastChange_[index];
  lastChange_[index] = time;
  t.phase = event.kind == TouchEvent::Kind::Up ? Touch::Phase::Ended : Touch::Phase::Moved;
  return &t;
}

}  // namespace morvane::engine
