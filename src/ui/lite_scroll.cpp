/*
 * Turns drags, inertia and timed scrolls into one normalised position and moves the content to
 * match. Init must measure the content first, since the scrollable length it stores converts
 * between units and position. Each source of movement then goes through syncContentPosition, which
 * adds resistance past the ends and calls placeContent. A press stops running motion, and the
 * release starts either a return to the nearest end or inertia, which stepFrame advances. At the
 * end of the frame a changed position is passed to the item update and the scroll bar.
 */
#include "src/ui/lite_scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/script_error.h"
#include "src/ui/lite_scroll_slider.h"

namespace morvane {

namespace {
using engine::Vec2;

// The smallest positive float: "past an end" means past it by any amount at all.
constexpr float kEpsilon = std::numeric_limits<float>::denorm_min();

float frameDuration() {
  return static_cast<float>(engine::Runtime::current().time().deltaTime);
}

Vec2 clamped01(Vec2 v) {
  return {std::clamp(v.x, 0.0f, 1.0f), std::clamp(v.y, 0.0f, 1.0f)};
}
}  // namespace

void LiteScroll::resolvePaths() {
  auto find = [&](const std::string& path) -> engine::SceneObject* {
    return path.empty() ? nullptr : sceneObject().findChild(path);
  };
  if (!viewport) {
    // Without a path the view's own rectangle is the window.
    engine::SceneObject* o = viewportPath.empty() ? &sceneObject() : find(viewportPath);
    if (o) viewport = o->getComponent<engine::UIElement>();
  }
  if (!content) {
    if (auto* o = find(contentPath)) content = o->getComponent<engine::UIElement>();
  }
  if (!sliderBar) {
    if (auto* o = find(sliderBarPath)) sliderBar = o->getComponent<LiteScrollSlider>();
  }
}

void LiteScroll::onStart() {
  resolvePaths();
}

void LiteScroll::fire(const Action& action, const char* what) {
  if (!action) return;
  const Action keep = action;  // the call may reassign the field
  try {
    keep();
  } catch (const engine::ScriptError& e) {
    engine::reportScriptError(e, typeName() + " \"" + sceneObject().path() + "\" " + what);
  }
}

void LiteScroll::Init(bool deferred) {
  // Only sets a flag; the next stepFrame measures before it moves anything, so sizes changed in
  // between are included.
  if (deferred) {
    needLateUpdate = true;
    return;
  }
  needLateUpdate = false;
  resolvePaths();
  if (!viewport || !content) {
    needScroll = false;
    return;
  }
  viewportSize = viewport->size();
  const Vec2 contentSize = content->size();
  const Vec2 area = contentSize - viewportSize;
  normalizedArea = vertical ? Vec2{0, area.y} : Vec2{area.x, 0};
  // A view of 400 over content of 1000 leaves 600 to scroll. Content no longer than the view turns
  // scrolling off, which also keeps moveScroll from dividing by zero.
  needScroll = axisOf(normalizedArea) > 0;
  if (auto* slider = sliderBar.get())
    slider->Init(vertical, viewportSize, contentSize,
                 [this](Vec2 p) { return syncContentPositionTo(p); });
}

void LiteScroll::placeContent() {
  auto* c = content.get();
  if (!c) return;
  // With a length of 600, vertical position 1 gives y = 0 and position 0 gives y = 600; horizontal
  // 0.5 gives x = -300. The unused axis has length 0 and so stays at 0.
  const Vec2 p = _normalizedPosition;
  if (vertical)
    c->setAnchoredPosition({normalizedArea.x * (0 - p.x), normalizedArea.y * (1 - p.y)});
  else
    c->setAnchoredPosition({-normalizedArea.x * p.x, -normalizedArea.y * p.y});
}

void LiteScroll::syncContentPosition(float x, float y) {
  const float a = axisOf(_normalizedPosition);
  float b = vertical ? y : x;
  if (holding || decelerating) {
    const bool wasExceeding = exceeding;
    bool resisted = true;
    float c = b;
    // Only part of the step past an end is kept, and less the further out the request lies: from a
    // = 0, a request of -0.05 has divisor 2 and lands at -0.025.
    if (b < -kEpsilon) {
      exceeding = true;
      c = a + (b - a) / (-b * 20 + 1);
    } else if (b > 1 + kEpsilon) {
      exceeding = true;
      c = a + (b - a) / ((b - 1) * 20 + 1);
    } else if (wasExceeding) {
      c = b;
    } else {
      resisted = false;
    }
    if (resisted) {
      if (!wasExceeding) {
        // Moves the current ratio into the speed so that their product, the actual velocity, does
        // not jump when the ratio restarts at 1.
        lastSpeed = lastSpeed * decelerationRatio;
        decelerationRatio = 1;
      } else if (decelerating) {
        // Takes 0.1 to 0.5 off per step, so inertia past an end dies within about ten steps.
        decelerationRatio -= std::clamp(std::fabs((b - a) * elasticRate), 0.1f, 0.5f);
      }
      b = c;
    }
  }
  (vertical ? _normalizedPosition.y : _normalizedPosition.x) = b;
  placeContent();
}

void LiteScroll::onInitializePotentialDrag(engine::PointerEventData&) {
  releaseState = ReleaseState::None;
  holding = true;
  exceeding = false;
  stopTimedScroll();
  switchDeceleration(false);
}

void LiteScroll::onDrag(engine::PointerEventData& e) {
  if (!holding) return;
  const auto& input = engine::Input::instance();
  const Vec2 moved = input.touchCount() > 0 ? input.touch(0).deltaPosition : e.delta;
  const float dt = frameDuration();
  lastSpeed = dt > 0 ? moved * (1 / dt) : Vec2{};
  moveScroll(e.delta);
}

void LiteScroll::moveScroll(Vec2 delta) {
  if (!needScroll || !content) return;
  // Inverts placeContent. With a length of 600, a vertical offset of 0 and a delta of 60 give 1 -
  // 60 / 600 = 0.9; a horizontal offset of -300 and a delta of -60 give 0.6.
  const Vec2 anchored = content->anchoredPosition();
  if (vertical) {
    // Stored before it is applied, so a drag step itself meets no resistance.
    _normalizedPosition.y = 1 - (delta.y + anchored.y) / normalizedArea.y;
    syncContentPosition(_normalizedPosition.x, _normalizedPosition.y);
  } else {
    syncContentPosition(-(delta.x + anchored.x) / normalizedArea.x, _normalizedPosition.y);
  }
}

void LiteScroll::onEndDrag(engine::PointerEventData&) {
  if (!holding) return;
  // Cleared before the return scroll starts, because syncContentPosition would otherwise resist
  // its steps.
  holding = false;
  fireFor(releaseState, true);
  if (exceeding)
    resetContentPosition(0.2f);
  else
    switchDeceleration(true);
}

void LiteScroll::switchDeceleration(bool enable) {
  if (!needScroll) return;
  const auto& input = engine::Input::instance();
  if (input.touchCount() > 0 && input.touch(0).deltaTime > kEpsilon) {
    const auto& t = input.touch(0);
    lastSpeed = (lastSpeed + t.deltaPosition * static_cast<float>(1 / t.deltaTime)) * 0.5f;
  }
  decelerating = enable;
  if (!enable) return;
  const float area = axisOf(normalizedArea);
  // Converts units per second into positions per second: 3000 upwards over a length of 600 at rate
  // 0.2 gives -1. The sign flips because dragging up lowers the position.
  lastSpeed = vertical ? Vec2{0, -lastSpeed.y * decelerationRate / area}
                       : Vec2{-lastSpeed.x * decelerationRate / area, 0};
  decelerationRatio = 1;
  decelerationGrow = 1 / decelerationStart;
  exceeding = false;
  if (lastSpeed.length() <= decelerationSpeedThreshold) {
    lastSpeed = {};
    decelerating = false;
  }
}

void LiteScroll::onUpdate() {
  stepFrame(frameDuration());
}

void LiteScroll::stepFrame(float dt) {
  if (needLateUpdate) Init(false);
  if (m_bscrollTargeting) {
    if (m_scrollDuration <= kEpsilon) {
      stopTimedScroll();
      return;
    }
    m_scrollDelta += dt;
    if (m_scrollDelta > m_scrollDuration) {
      stopTimedScroll();
      syncContentPosition(m_scrollTarget.x, m_scrollTarget.y);
      return;
    }
    const float t = m_scrollDelta / m_scrollDuration;
    // Cubic ease-out: at half the time, 0.875 of the way is done.
    const float f = 1 - (1 - t) * (1 - t) * (1 - t);
    const Vec2 p = m_scrollStart + (m_scrollTarget - m_scrollStart) * f;
    syncContentPosition(p.x, p.y);
  }
  if (decelerating) {
    // With the default settings grow starts at 0.5 and gains 1 per second. The ratio is 0.33 at
    // grow 1 and reaches 0 at grow 3, after 2.5 seconds. Past an end, syncContentPosition lowers
    // the ratio instead.
    decelerationGrow += decelerationDelta * dt;
    if (!exceeding)
      decelerationRatio = (1 / decelerationGrow - 1 / decelerationTarget) / decelerationStart;
    const Vec2 v = lastSpeed * decelerationRatio;
    if (v.length() < 0.01f) decelerationRatio = 0;
    const Vec2 p = _normalizedPosition + v * dt;
    syncContentPosition(p.x, p.y);
    // Checked after the move because syncContentPosition may change the ratio. Content left past
    // an end is then pulled back quickly.
    if (decelerationRatio < kEpsilon) {
      decelerating = false;
      resetContentPosition(0.06f);
    }
  }
  calcRelaseState();
}

void LiteScroll::calcRelaseState() {
  if (!holding) return;
  const float p = axisOf(_normalizedPosition);
  const float area = axisOf(normalizedArea);
  if (p < -kEpsilon) {
    // Compares in content units: -0.08 over a length of 600 is 48, beyond the default 40. The hint
    // fires once, and only coming back into range rearms it.
    if (-p * area > releaseHintThreshold && releaseState == ReleaseState::None) {
      releaseState = vertical ? ReleaseState::Down : ReleaseState::Left;
      fireFor(releaseState, false);
    }
  } else if (p > 1 + kEpsilon) {
    if ((p - 1) * area > releaseHintThreshold && releaseState == ReleaseState::None) {
      releaseState = vertical ? ReleaseState::Up : ReleaseState::Right;
      fireFor(releaseState, false);
    }
  } else {
    releaseState = ReleaseState::None;
  }
}

void LiteScroll::fireFor(ReleaseState state, bool release) {
  switch (state) {
    case ReleaseState::Down:
    case ReleaseState::Right:
      if (release)
        fire(downRightReleaseAction, "DownRightReleaseAction");
      else
        fire(downRightHintAction, "DownRightHintAction");
      break;
    case ReleaseState::Up:
    case ReleaseState::Left:
      if (release)
        fire(upLeftReleaseAction, "UpLeftReleaseAction");
      else
        fire(upLeftHintAction, "UpLeftHintAction");
      break;
    case ReleaseState::None:
      break;
  }
}

void LiteScroll::onLateUpdate() {
  endOfFrame();
}

void LiteScroll::endOfFrame() {
  if (_normalizedPosition == lastNomalization) return;
  // Stored before the item update, so a position changed inside that update is noticed next frame.
  lastNomalization = _normalizedPosition;
  UpdateItemPos(false, forceEndOfFrameUpdate(), false);
  if (auto* slider = sliderBar.get()) slider->OnNormalizationChanged(_normalizedPosition);
}

void LiteScroll::UpdateItemPos(bool, bool, bool) {}

void LiteScroll::ScrollToPosition(Vec2 target, float duration, bool forceUpdate) {
  m_scrollTarget = target;
  decelerating = false;
  // Zero or negative durations apply the target at once and update the items without waiting for
  // the end of the frame; forceUpdate matters only here.
  if (duration < kEpsilon) {
    syncContentPosition(target.x, target.y);
    UpdateItemPos(false, forceUpdate, false);
    stopTimedScroll();
    return;
  }
  m_bscrollTargeting = true;
  m_scrollDuration = duration;
  m_scrollStart = _normalizedPosition;
  m_scrollDelta = 0;
}

bool LiteScroll::resetContentPosition(float duration) {
  if (!exceeding) return false;
  ScrollToPosition(clamped01(_normalizedPosition), duration);
  return true;
}

void LiteScroll::moveScrollManually(Vec2 delta) {
  if (!needScroll) return;
  moveScroll(delta);
  // The step may have gone past an end, so the timed scroll brings it back into range.
  ScrollToPosition(clamped01(_normalizedPosition), 0.2f);
}

}  // namespace morvane
