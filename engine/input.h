#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace morvane::engine {

// One finger on the screen, as the frame sees it.
struct Touch {
  enum class Phase { Began, Moved, Stationary, Ended, Canceled };
  static std::string_view phaseName(Phase phase);
  int fingerId = 0;
  Vec2 position;
  Vec2 deltaPosition;
  Vec2 pressPosition;
  double deltaTime = 0;
  Phase phase = Phase::Began;
  int tapCount = 1;
};

// A scripted touch change, queued by tests, scripts or the device profile's timeline and
// applied by the pointer-event system at the next update.
struct TouchEvent {
  enum class Kind { Down, Move, Up };
  Kind kind = Kind::Down;
  int finger = 0;
  Vec2 position;
};

// The keys a text field understands besides typed characters.
enum class TextKey { Return, Backspace, Escape };

// Typed text (UTF-8) or one key press, queued by scripts, the device profile's timeline or the
// live view, and handed to the text field being edited at the next pointer-event update.
struct TextInputEvent {
  std::string text;                                               // when no key
  std::optional<TextKey> key;                                     // a key press
  static std::optional<TextKey> keyNamed(std::string_view name);  // "Return", "Backspace", "Escape"
};

// The process-wide touch input: a queue of scripted touch changes and the current touches.
// Positions are screen pixels from the bottom-left corner. Main thread only.
class Input {
 public:
  static Input& instance();

  void touchDown(Vec2 position, int finger = 0) {
    queue_.push_back({TouchEvent::Kind::Down, finger, position});
  }
  void touchMove(Vec2 position, int finger = 0) {
    queue_.push_back({TouchEvent::Kind::Move, finger, position});
  }
  void touchUp(Vec2 position, int finger = 0) {
    queue_.push_back({TouchEvent::Kind::Up, finger, position});
  }
  // Down and up at one point.
  void tap(Vec2 position, int finger = 0) {
    touchDown(position, finger);
    touchUp(position, finger);
  }
  bool hasPending() const { return !queue_.empty(); }
  TouchEvent takePending();

  void typeText(std::string utf8) { textQueue_.push_back({std::move(utf8), std::nullopt}); }
  void pressKey(TextKey key) { textQueue_.push_back({{}, key}); }
  bool hasPendingText() const { return !textQueue_.empty(); }
  TextInputEvent takePendingText();
  void clear();

  // Called once at the start of a frame's input step: ended touches go, moved ones become
  // stationary.
  void beginFrame();
  // Applies one event to the current touches; returns the touch it changed, or null when the
  // event is dropped: a move or lift of a finger that is not down (logged), or any event of a
  // further finger while multi-touch is off (only the first finger counts then, as on a device).
  const Touch* apply(const TouchEvent& event, double time, bool multiTouch = true);

  int touchCount() const { return static_cast<int>(touches_.size()); }
  const Touch& touch(int index) const { return touches_.at(static_cast<std::size_t>(index)); }
  const std::vector<Touch>& touches() const { return touches_; }

 private:
  std::deque<TouchEvent> queue_;
  std::deque<TextInputEvent> textQueue_;
  std::vector<Touch> touches_;
  std::vector<double> lastChange_;
  std::vector<int> ignoredFingers_;  // down while multi-touch was off: dropped until lifted
};

}  // namespace morvane::engine
