/*
 * Links a scroll bar's thumb to a scroll view in both directions. Init takes the view and content
 * sizes and a callback, and derives the thumb's length and travel. After that, view movement
 * arrives through OnNormalizationChanged and places the thumb, while dragging the thumb sends a
 * position back through the callback. The holding flag keeps the two directions apart.
 */
#include "src/ui/lite_scroll_slider.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/scene_object.h"

namespace morvane {

namespace {
using engine::Vec2;
constexpr float kSliderEpsilon = std::numeric_limits<float>::denorm_min();
}  // namespace

void LiteScrollSlider::resolvePaths() {
  auto find = [&](const std::string& path) -> engine::UIElement* {
    engine::SceneObject* o = path.empty() ? nullptr : sceneObject().findChild(path);
    return o ? o->getComponent<engine::UIElement>() : nullptr;
  };
  if (!slidingArea) slidingArea = find(slidingAreaPath);
  if (!slidingArea) slidingArea = sceneObject().getComponent<engine::UIElement>();
  if (!slidingBar) slidingBar = find(slidingBarPath);
}

void LiteScrollSlider::Init(bool isVertical, Vec2 V, Vec2 C, SlidingFunc func) {
  resolvePaths();
  vertical = isVertical;
  auto* track = slidingArea.get();
  auto* thumb = slidingBar.get();
  slidingSize = track ? track->size() : Vec2{};
  slidingFunc = std::move(func);
  // The added 1 keeps empty content from dividing by zero. A view of 400, content of 999 and a
  // track of 200 give scale 0.4, a thumb of 80 and a travel of 600 / 1000 * 200 = 120.
  baseBarScale = vertical ? V.y / (C.y + 1) : V.x / (C.x + 1);
  normalizedArea = vertical ? Vec2{0, (C.y - V.y + 1) / (C.y + 1) * slidingSize.y}
                            : Vec2{(C.x - V.x + 1) / (C.x + 1) * slidingSize.x, 0};
  needSliding = baseBarScale > 0 && baseBarScale < 1;
  if (thumb) {
    // Pinned to the start of the track, so offset 0 is the top or left end; vertical offsets run
    // down to minus the travel.
    const Vec2 corner = vertical ? Vec2{0.5f, 1} : Vec2{0, 0.5f};
    thumb->setAnchorMin(corner);
    thumb->setAnchorMax(corner);
    thumb->setPivot(corner);
    if (needSliding) {
      thumb->setSizeWithCurrentAnchors(vertical ? 1 : 0, trackLength() * baseBarScale);
      thumb->setAnchoredPosition({0, 0});
    }
  }
  if (track) track->sceneObject().setActive(needSliding);
}

void LiteScrollSlider::OnNormalizationChanged(Vec2 n) {
  // During a drag the pointer owns the thumb, so the view's echo of that drag must not move it.
  if (holding || !needSliding) return;
  auto* thumb = slidingBar.get();
  if (!thumb) return;
  const float p = vertical ? n.y : n.x;
  // Zero inside [0, 1], otherwise the distance past the end: at 1.1 it is 0.1, so a thumb of 80
  // shrinks to 72 and the travel on a track of 200 becomes 128.
  const float over = std::max(0.0f, std::fabs(p - 0.5f) - 0.5f);
  if (over > kSliderEpsilon) {
    // Shrinks while the view is pulled past an end, and keeps its last length afterwards.
    const float length = (1 - over) * trackLength() * baseBarScale;
    thumb->setSizeWithCurrentAnchors(vertical ? 1 : 0, length);
    const float travel = trackLength() - length;
    normalizedArea = vertical ? Vec2{0, travel} : Vec2{travel, 0};
  }
  if (vertical)
    thumb->setAnchoredPosition(
        {0, std::clamp((p - 1) * normalizedArea.y, -normalizedArea.y, 0.0f)});
  else
    thumb->setAnchoredPosition({std::clamp(p * normalizedArea.x, 0.0f, normalizedArea.x), 0});
}

void LiteScrollSlider::onInitializePotentialDrag(engine::PointerEventData&) {
  holding = true;
}

void LiteScrollSlider::onDrag(engine::PointerEventData& e) {
  auto* thumb = slidingBar.get();
  if (!holding || !needSliding || !thumb) return;
  Vec2 p = thumb->anchoredPosition() + e.delta;
  if (vertical)
    p = {0, std::clamp(p.y, -normalizedArea.y, 0.0f)};
  else
    p = {std::clamp(p.x, 0.0f, normalizedArea.x), 0};
  thumb->setAnchoredPosition(p);
  if (!slidingFunc) return;
  // The copy stays valid if the callback leads to Init, which replaces slidingFunc. With a travel
  // of 120, a vertical thumb at -30 reports 0.75.
  const SlidingFunc keep = slidingFunc;
  if (vertical)
    keep({0, normalizedArea.y > 0 ? p.y / normalizedArea.y + 1 : 1});
  else
    keep({normalizedArea.x > 0 ? p.x / normalizedArea.x : 0, 0});
}

void LiteScrollSlider::onEndDrag(engine::PointerEventData&) {
  holding = false;
}

}  // namespace morvane
