/*
 * Decides whether a press on an item is a click or a drag for the carousel around it. The raw
 * pointer decides at once on release. The derived one stores the event and a drag state, passes
 * movement on from onDrag(), and leaves the release to step() on an update. There `invoked` limits
 * a press to one click, and a drag handed to the carousel sets it as well.
 */
#include "src/ui/click_pointer.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "engine/engine_log.h"
#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "src/scripting/lua_behaviour.h"
#include "src/ui/wrap_scroll.h"

namespace morvane {

using engine::PointerEventData;
using engine::Vec2;

bool ClickPointerRaw::changefuncregistered = false;

namespace {
double realTime() {
  auto* rt = engine::Runtime::currentOrNull();
  return rt ? rt->time().unscaledTime : 0;
}

// The movement past the item's middle that the carousel gets: none inside it, then the excess
// plus 30% of the middle, so the carousel does not jump by the whole tolerance.
float handedOverMovement(float moved, float slide) {
  const float a = std::fabs(moved);
  if (a < slide) return 0;
  // With slide 50, a move of -60 gives -(10 + 15) = -25, and a move of exactly 50 gives 15.
  return std::copysign(a - slide + 0.3f * slide, moved);
}
}  // namespace

void ClickPointerRaw::measure() {
  if (!rtRect.get()) rtRect = sceneObject().getComponent<engine::UIElement>();
  engine::UIElement* e = rtRect.get();
  if (!e) return;
  const Vec2 size = e->size();
  const Vec2 pivot = e->pivot();
  // Adding pivotSize makes a point relative to the pivot relative to the centre: width 200 and
  // pivot 0 give -100, so the left edge moves from 0 to -100.
  pivotSize = {size.x * (pivot.x - 0.5f), size.y * (pivot.y - 0.5f)};
  // This is a reach to each side of the centre, not a full width: ratio 0.5 of 200 gives 100,
  // which extends to both edges.
  slideSize = {size.x * slideRatio.x, size.y * slideRatio.y};
}

Vec2 ClickPointerRaw::fromCentre(Vec2 screen) {
  if (!rtRect.get()) measure();
  Vec2 local;
  if (engine::UIElement* e = rtRect.get())
    engine::screenPointToLocalPointInRectangle(*e, screen, local);
  return local + pivotSize;
}

void ClickPointerRaw::fireClick() {
  onClick.invoke();
}

void ClickPointerRaw::SetWrapScroll(WrapScroll* list) {
  wscroll = list;
}

void ClickPointerRaw::SetRectScroll(engine::ScrollView* view) {
  rscroll = view;
  if (!view || changefuncregistered) return;
  view->onValueChanged.addListener([](Vec2 p) {
    char text[64];
    std::snprintf(text, sizeof text, "pointer scrolled (%.2f, %.2f)", p.x, p.y);
    engine::EngineLog::instance().warning(text);
  });
  changefuncregistered = true;
}

void ClickPointerRaw::onPointerDown(PointerEventData&) {
  pointerStamp = realTime();
  pressed = true;
  invoked = false;
}

void ClickPointerRaw::onPointerUp(PointerEventData& e) {
  const engine::Input& input = engine::Input::instance();
  if (input.touchCount() > 0 && input.touch(0).phase == engine::Touch::Phase::Moved) {
    // Both the event's own delta and the whole distance from the press must fit: with restrict 10,
    // a release 6 across and 8 down is exactly 10 away and still passes.
    if (e.delta.length() <= restrict && (e.position - e.pressPosition).length() <= restrict)
      fireClick();
    return;
  }
  const Vec2 p = fromCentre(e.position);
  if (std::fabs(p.x) < slideSize.x && std::fabs(p.y) < slideSize.y) fireClick();
}

void ClickPointer::onPointerDown(PointerEventData& e) {
  ClickPointerRaw::onPointerDown(e);
  m_dragState = DRAG_STATE::None;
  startPos = fromCentre(e.position);
}

void ClickPointer::onPointerUp(PointerEventData& e) {
  // The base handler is not called, as it could click at once; finish() decides instead.
  m_pointerData = e;
  m_dragState = DRAG_STATE::End;
}

void ClickPointer::onEndDrag(PointerEventData& e) {
  m_pointerData = e;
  m_dragState = DRAG_STATE::End;
}

void ClickPointer::onBeginDrag(PointerEventData& e) {
  m_pointerData = e;
  dragging = true;
  m_dragState = DRAG_STATE::Begin;
}

void ClickPointer::onDrag(PointerEventData& e) {
  m_pointerData = e;
  m_dragState = DRAG_STATE::Moving;
  moveCheck();
}

bool ClickPointer::moveCheck() {
  WrapScroll* list = wscroll.get();
  if (blockmove || !list || !m_pointerData) {
    // With no movement reported, finish() still clicks unless `invoked` is already set.
    m_pointerData.reset();
    return false;
  }
  PointerEventData& e = *m_pointerData;
  const Vec2 d = fromCentre(e.position) - startPos;
  bool moved = false;
  if (list->m_bHighlighting || std::fabs(d.x) > slideSize.x || std::fabs(d.y) > slideSize.y) {
    invoked = true;
    if (!list->m_bHighlighting) {
      list->onBeginDrag(e);
      // Only the carousel's own axis is changed. The other axis may have triggered the hand-over,
      // and then this one can get 0.
      if (list->scrollType == WrapScrollType::Horizontal)
        e.delta.x = handedOverMovement(d.x, slideSize.x);
      else
        e.delta.y = handedOverMovement(d.y, slideSize.y);
    }
    // The carousel may be destroyed by its own listeners.
    if (WrapScroll* still = wscroll.get()) still->onDrag(e);
    moved = true;
  }
  m_pointerData.reset();
  return moved;
}

void ClickPointer::step() {
  if (!pressed && !dragging) return;
  if (m_dragState == DRAG_STATE::End)
    finish();
  else if (m_dragState == DRAG_STATE::Begin)
    moveCheck();
}

void ClickPointer::finish() {
  pressed = false;
  // Finished once: the next press starts over.
  m_dragState = DRAG_STATE::None;
  if (!wscroll.get()) {
    dragging = false;
    if (!invoked) {
      invoked = true;
      fireClick();
    }
    return;
  }
  // Copied first because moveCheck() clears the stored event, which the carousel still needs for
  // the end of the drag.
  const PointerEventData released = m_pointerData.value_or(PointerEventData{});
  const bool moved = moveCheck();
  if (!moved && !invoked) {
    invoked = true;
    fireClick();
  }
  dragging = false;
  Vec2 speed;
  const engine::Input& input = engine::Input::instance();
  // The time test avoids dividing by zero; a touch that moved 12 in 0.016 s gives a speed of 750
  // per second.
  if (moved && input.touchCount() > 0 &&
      input.touch(0).deltaTime > std::numeric_limits<float>::epsilon()) {
    const engine::Touch& t = input.touch(0);
    speed = t.deltaPosition * static_cast<float>(1 / t.deltaTime);
  }
  PointerEventData e = released;
  // Fetched again, since the drag or a click listener may have destroyed the carousel. It is told
  // of the end after a plain click too.
  if (WrapScroll* list = wscroll.get()) list->OnPropagateEndDrag(e, speed);
}

void addClickPointer(LuaBehaviour& behaviour, ClickPointerRaw* cp, luabind::LuaFunction func,
                     luabind::LuaTable table, bool record) {
  if (!cp || !func.isFunction()) return;
  const engine::Ref<ClickPointerRaw> target(cp);
  // The listener holds its own copies, so func can still be moved into recordClick() below, and it
  // does nothing once func is released.
  std::function<void()> listener;
  if (table.isNil()) {
    listener = [func, target] {
      if (!func.released()) func.call(target.get());
    };
  } else {
    listener = [func, table, target] {
      if (!func.released()) func.call(table, target.get());
    };
  }
  if (!record) {
    cp->onClick.addListener(std::move(listener));
    return;
  }
  cp->onClick.removeAllListeners();
  const auto id = cp->onClick.addListener(std::move(listener));
  // The id limits removal to this listener, and the tracked target skips it once the pointer is
  // gone.
  behaviour.recordClick(&cp->sceneObject(), std::move(func), [target, id] {
    if (ClickPointerRaw* c = target.get()) c->onClick.removeListener(id);
  });
}

}  // namespace morvane
