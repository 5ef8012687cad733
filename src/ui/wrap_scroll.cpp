/*
 * Runs a strip of items that snaps to one current item and can wrap round by moving items from one
 * end to the other, plus a scroll view that calls a script function by zone. Drag events go
 * through OnScrollValueChanged and MoveScroll, which shift the content; releasing the drag picks a
 * target in EndDrag and passes it to ScrollToIndex, whose tween ends in AfterScroll.
 * m_bHighlighting, m_bDragging and m_bScrollTweening decide which of these steps may run.
 * m_listElts holds the order on display and m_originalElmList the order to return to. Items are
 * placed by ArrangeItems, which adding and inserting leave to the caller.
 */
#include "src/ui/wrap_scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/input.h"
#include "engine/scene_object.h"
#include "engine/tween/ease.h"
#include "engine/tween/sequence.h"
#include "engine/tween/tween_manager.h"
#include "engine/tween/tweens.h"
#include "src/ui/script_callback.h"

namespace morvane {

namespace {
using engine::Ref;
using engine::UIElement;
using engine::Vec2;
using engine::Vec3;

// Smallest positive float, used as the bound for a touch's deltaTime: anything at or below it
// counts as zero and is not divided by.
constexpr float kWrapEpsilon = std::numeric_limits<float>::denorm_min();

// t wrapped into [0, length], as the neighbour step counts items.
float repeat(float t, float length) {
  return std::clamp(t - std::floor(t / length) * length, 0.0f, length);
}

bool same(const Ref<UIElement>& a, const UIElement* b) {
  return a.get() != nullptr && a.get() == b;
}

// Calls a one-shot script function once and releases it.
void callScrollEvent(luabind::LuaFunction& fn, const char* what) {
  // The function is moved out before the call, so the caller's slot is already empty while the
  // script runs and a second call through that slot finds nothing to run.
  luabind::LuaFunction once = std::move(fn);
  fn = {};
  callScript(once, [what] { return std::string("WrapScroll ") + what; });
  if (!once.isNil()) once.release();
}
}  // namespace

// Fills only the elements that are still null, so elements assigned earlier win over paths and
// repeated calls are harmless. An empty content path leaves content null, while an empty viewport
// path falls back to the component's own element.
void WrapScroll::resolvePaths() {
  auto find = [&](const std::string& path) -> UIElement* {
    engine::SceneObject* o = path.empty() ? nullptr : sceneObject().findChild(path);
    return o ? o->getComponent<UIElement>() : nullptr;
  };
  if (!content) content = find(contentPath);
  if (!viewport)
    viewport = viewportPath.empty() ? sceneObject().getComponent<UIElement>() : find(viewportPath);
}

void WrapScroll::onStart() {
  resolvePaths();
  // The viewport size is read here and reused for drag limits, wrapping and tween times, so those
  // work from the size at start.
  if (auto* v = viewport.get()) m_sizeViewPort = v->size();
  rtWScroll = sceneObject().getComponent<UIElement>();
  if (auto* own = rtWScroll.get()) {
    const Vec2 size = own->size();
    const Vec2 pivot = own->pivot();
    // Offset that turns a point measured from the pivot into one measured from the centre, which
    // onDrag then compares with half the size. With width 200 and pivot x 0, local x runs from 0
    // to 200; adding 200 * (0 - 0.5) = -100 gives -100 to 100.
    slidePivotSizeWScroll = {size.x * (pivot.x - 0.5f), size.y * (pivot.y - 0.5f)};
    slideSizeWScroll = size * 0.5f;
  }
}

void WrapScroll::onDestroy() {
  m_luaOnItemChanged = {};
}

// Drops items whose elements are gone from all three lists. Methods that dereference list entries
// call it first. ArrangeItems calls prune again, but that inner call finds nothing left to remove
// and returns early, so the recursion stops there.
void WrapScroll::prune() {
  auto dead = [](const Ref<UIElement>& e) { return !e.alive(); };
  const auto removed = std::erase_if(m_listElts, dead);
  std::erase_if(m_originalElmList, dead);
  std::erase_if(reservedElts, dead);
  if (removed == 0) return;
  // Items the scripts destroyed leave the strip closed up, the current one kept.
  ArrangeItems();
  m_nCurIndex = EltIndex(m_curElt.get(), true);
}

Vec2 WrapScroll::contentLocal() const {
  auto* c = content.get();
  if (!c) return {};
  const Vec3 p = c->sceneObject().localPosition;
  return {p.x, p.y};
}

// Replaces the whole local position, so the content's depth becomes 0 each time.
void WrapScroll::setContentLocal(Vec2 p) {
  if (auto* c = content.get()) c->sceneObject().localPosition = {p.x, p.y, 0};
}

// Signed travel since the drag began, along the scroll axis. Wrapping shifts m_posBegin by the
// same amount as the content, so the result stays the distance dragged even after items change
// ends.
float WrapScroll::DragDelta() const {
  const Vec2 d = contentLocal() - m_posBegin;
  return horizontal() ? d.x : vertical() ? d.y : 0;
}

// Indices outside the list are ignored, which lets callers pass index - 1 and index + 1 without
// checking the ends.
void WrapScroll::activate(int index) {
  if (index < 0 || index >= count()) return;
  if (auto* e = m_listElts[static_cast<std::size_t>(index)].get()) e->sceneObject().setActive(true);
}

void WrapScroll::adopt(UIElement& item) {
  auto* c = content.get();
  if (!c) return;
  // Keeps the item where it is on the screen.
  const Vec2 world = item.localPointToWorld({0, 0});
  // World point and depth must be read before setParent, since local coordinates take on a new
  // meaning under the new parent.
  const float depth = item.sceneObject().localPosition.z;
  item.sceneObject().setParent(&c->sceneObject());
  Vec2 local;
  if (c->worldPointToLocal(world, local))
    item.sceneObject().localPosition = {local.x, local.y, depth};
}

// Appends to both lists but places nothing: the item keeps its screen position until ArrangeItems
// runs. The first item added becomes the current one. Paths are resolved here as well, so items
// can be added before onStart.
void WrapScroll::AddListItem(UIElement* item) {
  resolvePaths();
  if (!item) return;
  adopt(*item);
  m_listElts.emplace_back(item);
  m_originalElmList.emplace_back(item);
  if (!m_curElt && !m_listElts.empty()) m_curElt = m_listElts.front();
}

void WrapScroll::InsertItem(UIElement* item, int index) {
  resolvePaths();
  if (!item) return;
  adopt(*item);
  auto at = [&](auto& list) {
    // The index is clamped to the list's size: in a list of 3, -1 inserts at the front and 99 at
    // the end.
    const auto i = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(list.size())));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), Ref<UIElement>(item));
  };
  at(m_listElts);
  at(m_originalElmList);
}

// Needs a valid index, which the RemoveItem overloads check. The pointer is taken before erasing
// because it is needed to find the item in the original list. The item's object is neither
// destroyed nor reparented. If it was the current one, the index falls back to 0.
void WrapScroll::removeAt(int index) {
  UIElement* item = m_listElts[static_cast<std::size_t>(index)].get();
  m_listElts.erase(m_listElts.begin() + index);
  std::erase_if(m_originalElmList, [&](const Ref<UIElement>& e) { return same(e, item); });
  ArrangeItems();
  m_nCurIndex = EltIndex(m_curElt.get(), true);
}

void WrapScroll::RemoveItem(int index) {
  prune();
  if (index >= 0 && index < count()) removeAt(index);
}

void WrapScroll::RemoveItem(UIElement* item) {
  prune();
  for (int i = 0; item && i < count(); ++i)
    if (same(m_listElts[static_cast<std::size_t>(i)], item)) return removeAt(i);
}

// Removes the first item with this name and stops; later items of the same name stay.
void WrapScroll::RemoveItem(const std::string& name) {
  prune();
  for (int i = 0; i < count(); ++i)
    if (m_listElts[static_cast<std::size_t>(i)]->sceneObject().name() == name) return removeAt(i);
}

// Lays the items end to end from the content's origin, inactive ones included, then sizes the
// content to the sum. Vertical heights 100, 50 and 80 give y positions 0, -100 and -150 and a
// content height of 230. The content itself is not moved, so callers that change the order must
// correct its position.
void WrapScroll::ArrangeItems() {
  prune();
  auto* c = content.get();
  if (!c || (!horizontal() && !vertical())) return;
  float s = 0;
  for (const auto& e : m_listElts) {
    if (vertical()) {
      e->setAnchoredPosition({0, -s});
      s += e->rect().height;
    } else {
      e->setAnchoredPosition({s, 0});
      s += e->rect().width;
    }
  }
  c->setSizeWithCurrentAnchors(vertical() ? 1 : 0, s);
}

// Moves the last item to the front and returns it. All other items shift by its size, so
// OnScrollValueChanged moves the content back by that much to keep the picture still.
UIElement* WrapScroll::PopBottom() {
  if (m_listElts.empty()) return nullptr;
  Ref<UIElement> moved = m_listElts.back();
  m_listElts.pop_back();
  m_listElts.insert(m_listElts.begin(), moved);
  ArrangeItems();
  m_nCurIndex = EltIndex(m_curElt.get(), true);
  moved->sceneObject().setActive(true);
  return moved.get();
}

// The mirror of PopBottom: the first item goes to the end, and the caller shifts the content the
// other way.
UIElement* WrapScroll::PushCeil() {
  if (m_listElts.empty()) return nullptr;
  Ref<UIElement> moved = m_listElts.front();
  m_listElts.erase(m_listElts.begin());
  m_listElts.push_back(moved);
  ArrangeItems();
  m_nCurIndex = EltIndex(m_curElt.get(), true);
  moved->sceneObject().setActive(true);
  return moved.get();
}

// Undoes the rotation left by wrapping and puts the current item back at the start of the
// viewport. With widths of 100 and the third item current, before is 200 and the content goes to x
// = -200; a vertical strip goes to y = +200 instead. Refused during a tween, whose goal was
// computed for the old order.
void WrapScroll::resortList() {
  if (m_bScrollTweening) return;
  prune();
  m_listElts = m_originalElmList;
  ArrangeItems();
  m_nCurIndex = -1;
  float before = 0;
  for (int i = 0; i < count(); ++i) {
    if (same(m_listElts[static_cast<std::size_t>(i)], m_curElt.get())) {
      m_nCurIndex = i;
      break;
    }
    const auto& e = m_listElts[static_cast<std::size_t>(i)];
    before += horizontal() ? e->rect().width : e->rect().height;
  }
  auto* c = content.get();
  // With no current item in the list, the index stays at -1 and the content is left where it is.
  if (!c || m_nCurIndex < 0) return;
  const Vec2 a = c->anchoredPosition();
  if (horizontal()) c->setAnchoredPosition({-before, a.y});
  if (vertical()) c->setAnchoredPosition({a.x, before});
}

// Without destroy, the items leave the lists but their objects remain under the content.
void WrapScroll::ClearItems(bool destroy) {
  if (destroy)
    for (auto it = m_listElts.rbegin(); it != m_listElts.rend(); ++it)
      if (auto* e = it->get()) e->sceneObject().destroy();
  m_listElts.clear();
  m_originalElmList.clear();
  ResetState();
}

// Zeroes the content's position along the scroll axis and leaves the other coordinate alone.
void WrapScroll::ResetState() {
  m_curElt = {};
  m_nCurIndex = 0;
  Vec2 p = contentLocal();
  (vertical() ? p.y : p.x) = 0;
  setContentLocal(p);
}

// A null item means the current one. forCurrent decides the answer when nothing matches: 0, usable
// as a current index, or -1 for not found.
int WrapScroll::EltIndex(UIElement* item, bool forCurrent) const {
  const UIElement* wanted = item ? item : m_curElt.get();
  for (int i = 0; wanted && i < count(); ++i)
    if (same(m_listElts[static_cast<std::size_t>(i)], wanted)) return i;
  return forCurrent ? 0 : -1;
}

// A reserved item is shown at once and stays visible when AfterScroll hides the rest. Releasing it
// hides it immediately, unless it is the current item or a drag or scroll is under way.
void WrapScroll::ReserveItem(UIElement* item, bool reserve) {
  if (!item) return;
  auto listed = [&](const Ref<UIElement>& e) { return same(e, item); };
  if (reserve) {
    if (std::none_of(reservedElts.begin(), reservedElts.end(), listed))
      reservedElts.emplace_back(item);
    item->sceneObject().setActive(true);
    return;
  }
  if (!m_bDragging && !m_bScrollTweening && !same(m_curElt, item))
    item->sceneObject().setActive(false);
  std::erase_if(reservedElts, listed);
}

void WrapScroll::ReserveItem(const std::string& name, bool reserve) {
  prune();
  for (const auto& e : m_listElts)
    if (e->sceneObject().name() == name) return ReserveItem(e.get(), reserve);
}

void WrapScroll::SetItemsChangeListener(luabind::LuaFunction func) {
  m_luaOnItemChanged = std::move(func);
}

void WrapScroll::notifyItemChanged(UIElement* item) {
  if (!item) return;
  callScript(
      m_luaOnItemChanged,
      [&] { return "WrapScroll \"" + sceneObject().path() + "\" item-changed listener"; },
      &item->sceneObject());
}

// Units per second of the first touch, or zero when there is no touch or no elapsed time. A move
// of 30 units in 0.02 s gives 1500.
Vec2 WrapScroll::firstTouchSpeed() const {
  const auto& input = engine::Input::instance();
  if (input.touchCount() == 0 || input.touch(0).deltaTime <= kWrapEpsilon) return {};
  const auto& t = input.touch(0);
  return t.deltaPosition * static_cast<float>(1 / t.deltaTime);
}

void WrapScroll::onBeginDrag(engine::PointerEventData&) {
  if (m_bScrollTweening || m_bHighlighting) return;
  // Opens the gate that OnScrollValueChanged checks. m_bDragging stays false here: MoveScroll sets
  // it once the travel reaches Move_Start, so a mere press does not count as a drag.
  m_bHighlighting = true;
  if (!enableDrag) return;
  prune();
  if (auto* c = content.get()) engine::TweenManager::instance().kill(&c->sceneObject());
  m_posBegin = contentLocal();
  m_vSpeed = {};
  // Shows both neighbours before the strip moves, because with wrapping on AfterScroll leaves
  // unreserved items hidden.
  for (int i = m_nCurIndex - 1; i <= m_nCurIndex + 1; ++i) activate(i);
}

void WrapScroll::onDrag(engine::PointerEventData& e) {
  if (!enableDrag) return;
  if (auto* own = rtWScroll.get()) {
    Vec2 local;
    if (!engine::screenPointToLocalPointInRectangle(*own, e.position, local)) return;
    local = local + slidePivotSizeWScroll;
    // Movement outside the component's rectangle is ignored, so the strip and the last sampled
    // speed stay as they were at the edge.
    if (std::fabs(local.x) > slideSizeWScroll.x || std::fabs(local.y) > slideSizeWScroll.y) return;
  }
  m_vSpeed = firstTouchSpeed();
  OnScrollValueChanged(e.delta, false);
}

// Moves the content, then wraps or clamps at the ends, and otherwise shows the neighbour coming
// into view. While a tween runs and dragging is enabled, force is needed to get past the check.
// Returns the content's new position, or zero when nothing moved.
Vec2 WrapScroll::OnScrollValueChanged(Vec2 delta, bool force) {
  if (!m_bHighlighting) return {};
  if (m_bScrollTweening && enableDrag && !force) return {};
  prune();
  auto* c = content.get();
  if (!c || !MoveScroll(delta)) return {};
  int direction = 0;
  Vec2 p = contentLocal();
  if (vertical()) {
    const float height = c->rect().height;
    // The content has dropped below its start, leaving a gap at the top. With y = -5 and a last
    // item 100 high, that item goes on top and y becomes 95, so what was on screen does not jump;
    // m_posBegin takes the same 100 to keep DragDelta unchanged.
    if (p.y < 0) {
      if (auto* moved = PopBottom()) {
        const float h = moved->rect().height;
        setContentLocal({p.x, p.y + h});
        m_posBegin.y += h;
      }
    } else if (p.y > height - m_sizeViewPort.y) {
      if (auto* moved = PushCeil()) {
        const float h = moved->rect().height;
        setContentLocal({p.x, p.y - h});
        m_posBegin.y -= h;
      }
    } else if (delta.y != 0) {
      direction = p.y > m_posBegin.y ? 1 : -1;
    }
  } else if (horizontal()) {
    const float width = c->rect().width;
    if (p.x > 0) {
      if (!enableWrap) {
        setContentLocal({0, p.y});
      } else if (auto* moved = PopBottom()) {
        const float w = moved->rect().width;
        setContentLocal({p.x - w, p.y});
        m_posBegin.x -= w;
      }
    } else if (p.x < m_sizeViewPort.x - width) {
      if (!enableWrap) {
        setContentLocal({m_sizeViewPort.x - width, p.y});
      } else if (auto* moved = PushCeil()) {
        const float w = moved->rect().width;
        setContentLocal({p.x + w, p.y});
        m_posBegin.x += w;
      }
    } else if (delta.x != 0) {
      direction = p.x > m_posBegin.x ? -1 : 1;
    }
  }
  // A single item would make the length passed to repeat zero, and repeat divides by it.
  if (direction != 0 && count() > 1) {
    const int index = static_cast<int>(std::floor(
        repeat(static_cast<float>(m_nCurIndex + direction), static_cast<float>(count() - 1))));
    activate(index);
  }
  return contentLocal();
}

bool WrapScroll::MoveScroll(Vec2 delta) {
  Vec2 p = contentLocal();
  if (vertical()) {
    const float limit = m_sizeViewPort.y * restrainedMoveRatio;
    const float step = std::clamp(delta.y, -limit, limit);
    const float y =
        std::clamp(p.y + step, m_posBegin.y - m_sizeViewPort.y, m_posBegin.y + m_sizeViewPort.y);
    if (!m_bDragging && std::fabs(y - m_posBegin.y) < Move_Start) return false;
    p.y = y;
  } else if (horizontal()) {
    const float limit = m_sizeViewPort.x * restrainedMoveRatio;
    const float x = p.x + std::clamp(delta.x, -limit, limit);
    if (!m_bDragging && std::fabs(x - m_posBegin.x) < Move_Start) return false;
    p.x = x;
  } else {
    return false;
  }
  setContentLocal(p);
  m_bDragging = true;
  return true;
}

void WrapScroll::onEndDrag(engine::PointerEventData& e) {
  // The gate closes even when the drag never passed Move_Start; in that case no scroll is started
  // and the current item stays.
  m_bHighlighting = false;
  if (m_bScrollTweening || !m_bDragging) return;
  m_bDragging = false;
  if (!enableDrag) return;
  EndDrag(e, firstTouchSpeed());
}

// The same ending as onEndDrag, except that the caller supplies the release speed instead of it
// being read from the touch.
void WrapScroll::OnPropagateEndDrag(engine::PointerEventData& e, Vec2 speed) {
  m_bHighlighting = false;
  if (m_bScrollTweening || !m_bDragging) return;
  m_bDragging = false;
  if (!enableDrag) return;
  EndDrag(e, speed);
}

void WrapScroll::EndDrag(engine::PointerEventData&, Vec2 releaseSpeed) {
  // Averages the last speed sampled in onDrag with the one at release, so a single odd reading
  // counts for half.
  Vec2 v = (m_vSpeed + releaseSpeed) * 0.5f;
  int target = m_nCurIndex;
  if (horizontal() || vertical()) {
    const float s = std::fabs(horizontal() ? v.x : v.y);
    // Scales the coming tween's time. With a Speed_Peak of 1000, a speed of 100 gives 0.3, 400
    // gives 0.4, 900 gives 0.5, and anything above 1000 gives 1.
    const float ratio = s > Speed_Peak ? 1 : std::clamp(s / Speed_Peak, 0.3f, 0.5f);
    m_timeDescendRatio = ratio * scrollSpeedRevise;
    const float d = DragDelta();
    const float threshold = (horizontal() ? m_sizeViewPort.x : m_sizeViewPort.y) * sliderRatio;
    const bool fast = s > Speed_Peak;
    // Either distance or speed can turn the page. With a viewport of 400 and a sliderRatio of
    // 0.25, a slow drag must exceed 100 units, while a fast one needs just over 1.
    const bool positive = d > threshold || (d > 1 && fast);
    const bool negative = d < -threshold || (d < -1 && fast);
    // Horizontal: the strip moved right shows the previous item; vertical: moved up, the next.
    const int step = horizontal() ? -1 : 1;
    if (positive)
      target = m_nCurIndex + step;
    else if (negative)
      target = m_nCurIndex - step;
    else
      v = {};
  } else {
    v = {};
  }
  // The target may be -1 or one past the end here; ScrollToIndex clamps it, so the strip returns
  // to its end item.
  ScrollToIndex(target, false, WrapScrollAnimateType::None, 2, {}, {}, v.x, v.y);
}

// If the item is not in the list, nothing scrolls and neither function is called.
void WrapScroll::ScrollToItem(UIElement* item, bool instant, WrapScrollAnimateType type,
                              float duration, luabind::LuaFunction mid, luabind::LuaFunction end) {
  prune();
  for (int i = 0; item && i < count(); ++i)
    if (same(m_listElts[static_cast<std::size_t>(i)], item))
      return ScrollToIndex(i, instant, type, duration, std::move(mid), std::move(end));
}

void WrapScroll::ScrollToItem(const std::string& name, bool instant, WrapScrollAnimateType type,
                              float duration, luabind::LuaFunction mid, luabind::LuaFunction end) {
  prune();
  for (int i = 0; i < count(); ++i)
    if (m_listElts[static_cast<std::size_t>(i)]->sceneObject().name() == name)
      return ScrollToIndex(i, instant, type, duration, std::move(mid), std::move(end));
}

// Makes the item at index current, by a jump or an animation, and ignores the call while another
// scroll runs. The index is clamped into the list. duration, mid and end matter to the horizontal
// Golf and linear types alone; the other paths call neither function.
void WrapScroll::ScrollToIndex(int index, bool instant, WrapScrollAnimateType type, float duration,
                               luabind::LuaFunction mid, luabind::LuaFunction end, float xSpeed,
                               float ySpeed) {
  if (m_bScrollTweening) return;
  prune();
  if (m_listElts.empty()) return;
  index = std::clamp(index, 0, std::max(0, count() - 1));
  auto* c = content.get();
  m_bScrollTweening = true;
  Ref<UIElement> target = m_listElts[static_cast<std::size_t>(index)];
  // The listener hears of the new item before the content moves, not when it arrives.
  notifyItemChanged(target.get());
  const int from = std::clamp(m_nCurIndex, 0, count() - 1);
  // Shows all items the strip will pass: from 4 to 1 it activates 4, 3, 2 and 1.
  for (int i = from;; i += index >= from ? 1 : -1) {
    activate(i);
    if (i == index) break;
  }
  // With nothing to move, AfterScroll still has to run, or m_bScrollTweening would stay set and
  // block later scrolls.
  if (!c || (!horizontal() && !vertical())) {
    AfterScroll(target.get());
    return;
  }
  const Vec2 anchored = target->anchoredPosition();
  // The tween callbacks can run after this component is gone, so they hold a Ref and test it
  // instead of capturing this.
  const Ref<WrapScroll> self(this);
  auto afterScroll = [self, target] {
    if (auto* s = self.get()) s->AfterScroll(target.get());
  };
  const bool known = type == WrapScrollAnimateType::Golf ||
                     type == WrapScrollAnimateType::LinearLeft ||
                     type == WrapScrollAnimateType::LinerRight;
  if (type == WrapScrollAnimateType::None || instant || !known) {
    Vec2 goal = contentLocal();
    (horizontal() ? goal.x : goal.y) = horizontal() ? -anchored.x : -anchored.y;
    m_vDescendingTarget = goal;
    const float speed = horizontal() ? xSpeed : ySpeed;
    const float distance = horizontal() ? contentLocal().x - goal.x : contentLocal().y - goal.y;
    // Time to cover the distance at the release speed, used only above 500 units per second: 300
    // units at 1000 gives 0.3 s. Zero means no flick.
    const float flick = std::fabs(speed) > 500 ? std::fabs(distance / speed) : 0;
    const float viewFactor =
        std::max((horizontal() ? m_sizeViewPort.x : m_sizeViewPort.y) / 400, 0.5f);
    if (instant) {
      AfterScroll(target.get());
      setContentLocal(goal);
      return;
    }
    // Counts the items to travel, kept between 0.5 and half the list so that long jumps do not
    // drag on. With 7 items a jump of 5 counts as 3, and returning to the same item counts as 0.5.
    float steps = static_cast<float>(std::abs(index - m_nCurIndex));
    const auto half = static_cast<float>(count() / 2);
    if (steps < 0.5f)
      steps = 0.5f;
    else if (steps > half)
      steps = half;
    float time = steps * viewFactor * baseSpeed * m_timeDescendRatio;
    // A flick can shorten the tween but not lengthen it: 0.3 s against a computed 0.32 s gives 0.3
    // s.
    if (flick > 0.001f) time = std::min(flick, time);
    engine::tweenLocalPosition(c->sceneObject(), {goal.x, goal.y, 0}, time)
        .setEase(engine::Ease::OutQuad)
        .onComplete([self, afterScroll] {
          afterScroll();
          // Back to 1, so a later scroll started from script does not inherit the last drag's time
          // scale.
          if (auto* s = self.get()) s->m_timeDescendRatio = 1;
        });
    return;
  }
  // Vertical strips have no Golf or linear animation; they jump to the item.
  if (vertical()) {
    c->sceneObject().localPosition.y = -anchored.y;
    AfterScroll(target.get());
    return;
  }
  auto& object = c->sceneObject();
  const float D = duration;
  const float goalX = -anchored.x;
  // Held through shared pointers because the callbacks are copied lambdas with const captures,
  // while callScrollEvent has to empty the function it is given.
  auto midFunc = std::make_shared<luabind::LuaFunction>(std::move(mid));
  auto endFunc = std::make_shared<luabind::LuaFunction>(std::move(end));
  auto finish = [afterScroll, endFunc] {
    afterScroll();
    callScrollEvent(*endFunc, "scrollEndFunc");
  };
  auto& sequence = engine::makeSequence();
  sequence.setTarget(&object);
  // Pulls right by a tenth of the viewport, returns just past the start, overshoots the goal and
  // settles on it. The parts take 0.25, 0.05, 0.25 and 0.15 of D, so a duration of 2 lasts 1.4 s
  // in all.
  if (type == WrapScrollAnimateType::Golf) {
    const float offset = m_sizeViewPort.x * 0.1f;
    const float x0 = contentLocal().x;
    sequence.append(engine::tweenLocalMoveX(object, x0 + offset, D * 0.25));
    sequence.append(engine::tweenLocalMoveX(object, x0 - 2, D * 0.05));
    sequence.appendCallback([self, x0, offset, goalX, D, midFunc] {
      auto* s = self.get();
      if (!s) return;
      s->m_bHighlighting = true;
      s->OnScrollValueChanged({(x0 - 2) - s->contentLocal().x, 0}, false);
      s->m_bHighlighting = false;
      if (auto* c = s->content.get())
        engine::tweenLocalMoveX(c->sceneObject(), goalX - offset, D * 0.25);
      callScrollEvent(*midFunc, "scrollMidFunc");
    });
    // The overshoot tween is started inside the callback and is not part of the sequence, so this
    // interval of equal length holds back the final move until it is done.
    sequence.appendInterval(D * 0.25);
    sequence.appendCallback([self, goalX, D, finish] {
      auto* s = self.get();
      auto* c = s ? s->content.get() : nullptr;
      if (!c) return;
      engine::tweenLocalMoveX(c->sceneObject(), goalX, D * 0.15).onComplete(finish);
    });
    return;
  }
  // A nudge of 2 units sets the direction, then the rest of the way follows: with D = 2 that is
  // 0.02 s and 1.98 s.
  const float offset = type == WrapScrollAnimateType::LinearLeft ? -2.0f : 2.0f;
  sequence.append(engine::tweenLocalMoveX(object, contentLocal().x + offset, D * 0.01));
  sequence.appendCallback([self, offset, goalX, D, midFunc, finish] {
    auto* s = self.get();
    if (!s) return;
    s->OnScrollValueChanged({offset, 0}, true);
    callScrollEvent(*midFunc, "scrollMidFunc");
    if (auto* c = s->content.get())
      engine::tweenLocalMoveX(c->sceneObject(), goalX, D * 0.99).onComplete(finish);
  });
}

// Common end of all scrolls: it reopens the strip to input and records the new current item. With
// wrapping on, everything but that item and the reserved ones is hidden; with it off, active
// states are left alone. m_curElt is set before prune so that prune looks up the new item's index.
void WrapScroll::AfterScroll(UIElement* item) {
  m_bScrollTweening = false;
  m_curElt = item;
  prune();
  for (int i = 0; i < count(); ++i) {
    auto* e = m_listElts[static_cast<std::size_t>(i)].get();
    if (e == item) {
      m_nCurIndex = i;
      if (enableWrap) e->sceneObject().setActive(true);
    } else if (enableWrap) {
      const bool reserved = std::any_of(reservedElts.begin(), reservedElts.end(),
                                        [&](const Ref<UIElement>& r) { return same(r, e); });
      e->sceneObject().setActive(reserved);
    }
  }
}

// Picks the current item from where the content stands, counted in viewport lengths, and tells the
// listener. It does not snap the content or change which items are active.
void WrapScroll::TerminateScroll() {
  prune();
  const float window = horizontal() ? m_sizeViewPort.x : m_sizeViewPort.y;
  // A window of no size has no item under it: the current one stays.
  if ((horizontal() || vertical()) && !m_listElts.empty() && window > 0) {
    const Vec2 p = contentLocal();
    const double a = horizontal() ? -0.5 - static_cast<double>(p.x) / m_sizeViewPort.x
                                  : static_cast<double>(p.y) / m_sizeViewPort.y - 0.5;
    const int index = std::clamp(static_cast<int>(a) + 1, 0, count() - 1);
    m_nCurIndex = index;
    m_curElt = m_listElts[static_cast<std::size_t>(index)];
  }
  notifyItemChanged(m_curElt.get());
}

void ValChangedWrapScroll::onCreate() {
  // The base class sets itself up before the listener is added. The listener holds a Ref, so a
  // call after this component is gone does nothing.
  engine::ScrollView::onCreate();
  const engine::Ref<ValChangedWrapScroll> self(this);
  onValueChanged.addListener([self](Vec2 p) {
    if (auto* s = self.get()) s->OnValueChanged(p);
  });
}

void ValChangedWrapScroll::onDestroy() {
  leftFunction = {};
  midFunction = {};
  rightFunction = {};
  engine::ScrollView::onDestroy();
}

int ValChangedWrapScroll::zoneOf(Vec2 position) const {
  const float v = vertical ? position.y : position.x;
  return v < LeftThreshold ? -1 : v < RightThreshold ? 0 : 1;
}

// Calls the zone's function on every change of position, not just on entering a zone; lastIndex
// keeps the zone of the previous change for comparison.
void ValChangedWrapScroll::OnValueChanged(Vec2 position) {
  valChanged = position;
  lastIndex = curIndex;
  curIndex = zoneOf(position);
  const luabind::LuaFunction& fn = curIndex < 0    ? leftFunction
                                   : curIndex == 0 ? midFunction
                                                   : rightFunction;
  callScript(fn,
             [&] { return "ValChangedWrapScroll \"" + sceneObject().path() + "\" zone function"; });
}

// Updates the same state as OnValueChanged but calls no script function.
void ValChangedWrapScroll::SetValChanged(Vec2 value) {
  valChanged = value;
  lastIndex = curIndex;
  curIndex = zoneOf(value);
}

// Values outside 0 to 1 are ignored and the old threshold stays. The two thresholds are not
// compared: a left one above the right one leaves the middle zone empty.
void ValChangedWrapScroll::SetLeftThreshold(float num) {
  if (num >= 0 && num <= 1) LeftThreshold = num;
}

void ValChangedWrapScroll::SetRightThreshold(float num) {
  if (num >= 0 && num <= 1) RightThreshold = num;
}

namespace {
void replaceFunction(luabind::LuaFunction& held, luabind::LuaFunction func) {
  // The old function is released unless the new one is the same, since releasing it then would
  // drop the function about to be stored.
  if (!held.isNil() && !held.sameAs(func)) held.release();
  held = std::move(func);
}
}  // namespace

void ValChangedWrapScroll::SetLeftFunction(luabind::LuaFunction func) {
  replaceFunction(leftFunction, std::move(func));
}
void ValChangedWrapScroll::SetMidFunction(luabind::LuaFunction func) {
  replaceFunction(midFunction, std::move(func));
}
void ValChangedWrapScroll::SetRightFunction(luabind::LuaFunction func) {
  replaceFunction(rightFunction, std::move(func));
}

}  // namespace morvane
