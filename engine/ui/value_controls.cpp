/*
 * A control's value changes through one setter, which returns early when nothing would change,
 * stores the new value and then invokes the listeners, so a listener that reads the control sees
 * the new value. Pointer handlers use the same setters with notification on. For the slider, press
 * and drag share one path from screen position to fraction to value.
 */
#include "engine/ui/value_controls.h"

#include <algorithm>
#include <cmath>

#include "engine/scene_object.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

void Toggle::setIsOn(bool on, bool notify) {
  if (isOn_ == on) return;
  isOn_ = on;
  if (notify) onValueChanged.invoke(on);
}

void Toggle::onPointerClick(PointerEventData&) {
  if (enabled() && interactable) setIsOn(!isOn_);
}

float Slider::clamp(float v) const {
  // std::clamp needs the lower bound first, so a range whose minimum exceeds its maximum is put in
  // order here.
  v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
  return whole_ ? std::round(v) : v;
}

void Slider::setValue(float v, bool notify) {
  v = clamp(v);
  if (v == value_) return;
  value_ = v;
  if (notify) onValueChanged.invoke(v);
}

void Slider::setMinValue(float v) {
  min_ = v;
  // Passing the current value back through setValue() applies the new bound: in a range up to 10,
  // value 2 with a new minimum of 5 becomes 5.
  setValue(value_);
}

void Slider::setMaxValue(float v) {
  max_ = v;
  setValue(value_);
}

void Slider::setWholeNumbers(bool on) {
  whole_ = on;
  setValue(value_);
}

float Slider::normalizedValue() const {
  return max_ == min_ ? 0.0f : (value_ - min_) / (max_ - min_);
}

void Slider::setNormalizedValue(float t) {
  setValue(min_ + (max_ - min_) * std::clamp(t, 0.0f, 1.0f));
}

void Slider::follow(const PointerEventData& e) {
  if (!enabled() || !interactable) return;
  const UIElement* element = sceneObject().getComponent<UIElement>();
  Vec2 local;
  if (element == nullptr || !screenPointToLocalPointInRectangle(*element, e.position, local))
    return;
  const Rect r = element->rect();
  const bool horizontal =
      direction == Direction::LeftToRight || direction == Direction::RightToLeft;
  const float length = horizontal ? r.width : r.height;
  if (length <= 0) return;
  float t = horizontal ? (local.x - r.x) / length : (local.y - r.y) / length;
  // With a width of 100, a pointer 30 from the left gives 0.3, or 0.7 for RightToLeft.
  if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) t = 1 - t;
  setNormalizedValue(t);
}

void Slider::onPointerDown(PointerEventData& e) {
  follow(e);
}

void Slider::onDrag(PointerEventData& e) {
  follow(e);
}

void Dropdown::setValue(int index, bool notify) {
  // Without options this is 0, not -1, so the clamp bounds stay in order.
  const int last = std::max(static_cast<int>(options.size()) - 1, 0);
  index = std::clamp(index, 0, last);
  if (index == value_) return;
  value_ = index;
  if (notify) onValueChanged.invoke(index);
}

std::string Dropdown::captionText() const {
  // The options can be changed directly after a choice, so the stored index is checked again.
  if (value_ < 0 || value_ >= static_cast<int>(options.size())) return {};
  return options[static_cast<std::size_t>(value_)];
}

void Dropdown::onPointerClick(PointerEventData&) {
  if (!enabled() || !interactable || options.empty()) return;
  setValue((value_ + 1) % static_cast<int>(options.size()));
}

}  // namespace morvane::engine
