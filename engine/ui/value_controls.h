#pragma once

#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/ui_event.h"

namespace morvane::engine {

// UI controls that hold a value and report each change of it to their listeners: a toggle
// (on/off), a slider (a number in a range) and a dropdown (the chosen option's index). A change
// made by the pointer or by a script's set call notifies; setting the same value again does not.
// Pointer input acts only while the control is enabled and interactable.

class Toggle : public Component, public PointerClickHandler {
 public:
  Toggle() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "Toggle"; }

  UIEvent<bool> onValueChanged;
  bool interactable = true;
  bool isOn() const { return isOn_; }
  void setIsOn(bool on, bool notify = true);

  void onPointerClick(PointerEventData& e) override;

 private:
  bool isOn_ = false;
};

class Slider : public Component, public PointerDownHandler, public DragHandler {
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
  Slider() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "Slider"; }

  UIEvent<float> onValueChanged;
  bool interactable = true;
  Direction direction = Direction::LeftToRight;
  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  bool wholeNumbers() const { return whole_; }
  // The range and rounding re-clamp the value (notifying when that changes it).
  void setMinValue(float v);
  void setMaxValue(float v);
  void setWholeNumbers(bool on);
  float value() const { return value_; }
  // Clamped to the range (rounded with whole numbers).
  void setValue(float v, bool notify = true);
  // 0..1 within the range.
  float normalizedValue() const;
  void setNormalizedValue(float t);

  // The pointer's place along the slider's own rectangle picks the value.
  void onPointerDown(PointerEventData& e) override;
  void onDrag(PointerEventData& e) override;

 private:
  void follow(const PointerEventData& e);
  float clamp(float v) const;

  float min_ = 0, max_ = 1, value_ = 0;
  bool whole_ = false;
};

class Dropdown : public Component, public PointerClickHandler {
 public:
  Dropdown() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "Dropdown"; }

  UIEvent<int> onValueChanged;
  bool interactable = true;
  std::vector<std::string> options;
  int value() const { return value_; }
  // Clamped to the options (0 with none).
  void setValue(int index, bool notify = true);
  // The chosen option's text, or "" with none.
  std::string captionText() const;

  // Without an open list on a headless device, a click moves to the next option, wrapping.
  void onPointerClick(PointerEventData& e) override;

 private:
  int value_ = 0;
};

}  // namespace morvane::engine
