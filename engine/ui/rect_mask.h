#pragma once

#include <string>

#include "engine/component.h"

namespace morvane::engine {

// Clips what is drawn below its UI element to the element's rectangle, and lets pointer events
// through outside it (the viewport of scroll views).
class RectMask : public Component {
 public:
  RectMask() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "RectMask"; }
};

}  // namespace morvane::engine
