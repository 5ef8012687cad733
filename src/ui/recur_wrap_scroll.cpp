/*
 * Shows many entries of equal size with a small pool of views, which are moved and refilled as the
 * content scrolls. InitWithElt takes the template and count, ResetNormalArea sizes the content and
 * completes the pool, and UpdateItemPos turns the content's offset into a range of entries and
 * gives the spare views to those not yet shown. Fill functions and listeners may call back into
 * the list, so the new range or index is stored before a script runs. A separate monitor compares
 * the viewport's centre with a target line after position changes.
 */
#include "src/ui/recur_wrap_scroll.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/ui_element.h"
#include "src/ui/lite_scroll_slider.h"
#include "src/ui/script_callback.h"

namespace morvane {

namespace {
using engine::Vec2;
using engine::Vec3;

// Division truncated towards zero, as entry indexes are counted.
int truncatedIndex(float offset, float pitch) {
  // The cast drops the fraction: at pitch 55, offsets 110 and 164 both give 2. Anything between
  // minus one pitch and zero gives 0, so content pulled slightly past its start still begins at
  // entry 0.
  return static_cast<int>(offset / pitch);
}
}  // namespace

// The old function is released before it is replaced, unless func is that same function. Nothing
// is filled here; the new function first runs on a changed index or through ExeUpdate.
void RecurWrapScrollItem::SetUpdateFunc(luabind::LuaFunction func) {
  if (!updateFunc.isNil() && !updateFunc.sameAs(func)) updateFunc.release();
  updateFunc = std::move(func);
}

// The label is a lambda, so the path string is built only if callScript asks for it.
void RecurWrapScrollItem::fill() {
  callScript(
      updateFunc,
      [&] { return "RecurWrapScrollItem \"" + sceneObject().path() + "\" fill function"; },
      &sceneObject(), listparam);
}

// An unchanged index returns without a script call. The index is stored before the fill, so a
// script reading listparam sees the new entry.
void RecurWrapScrollItem::UpdateInList(int index) {
  if (index == listparam) return;
  listparam = index;
  fill();
}

// Serves data that changed under the same index, which UpdateInList would skip. A view still at -1
// has no entry and is left alone.
void RecurWrapScrollItem::ExeUpdate() {
  if (listparam >= 0) fill();
}

void RecurWrapScrollItem::onDestroy() {
  updateFunc = {};
}

// Starts the list at its top or left end. Both flags passed to ResetNormalArea are false, so it
// builds the pool without calling UpdateItemPos.
void RecurWrapScroll::InitWithElt(std::shared_ptr<const engine::SceneTemplate> elt,
                                  int totalCount) {
  resolvePaths();
  if (viewport) viewportSize = viewport->size();
  objElt = std::move(elt);
  if (objElt && objElt->root().layout) eltSize = objElt->root().layout->size;
  if (totalCount >= 0) scrollcount = totalCount;
  // Only the references go; the view objects stay under the content, where ResetNormalArea finds
  // them again by name.
  list_recurElts.clear();
  ResetNormalArea(false, false);
  _normalizedPosition = vertical ? Vec2{0, 1} : Vec2{0, 0};
  lastNomalization = _normalizedPosition;
}

// With extend false the content length and needScroll are worked out again from scrollcount; with
// extend true both stay as they are and only the pool is completed.
void RecurWrapScroll::ResetNormalArea(bool extend, bool force) {
  resolvePaths();
  auto* c = content.get();
  if (viewport) viewportSize = viewport->size();
  bool added = false;
  if (objElt && c) {
    const float count = static_cast<float>(scrollcount);
    if (!extend) {
      // There is one gap fewer than entries: 10 entries of 50 with spacing 5 take 500 + 45 = 545,
      // plus the two offsets.
      const float gaps = fSpacing * (count - 1);
      if (vertical)
        c->setSizeDelta({0, fBottomOffset + fTopOffset + eltSize.y * count + gaps});
      else
        c->setSizeDelta({fRightOffset + fLeftOffset + eltSize.x * count + gaps, 0});
      const float length = vertical ? c->size().y : c->size().x;
      // The margin of 0.1 keeps rounding from making a list scroll when its content just fits.
      needScroll = length > (vertical ? viewportSize.y : viewportSize.x) + 0.1f;
    }
    // Views the scripts destroyed are made again under their names.
    std::erase_if(list_recurElts, [](const auto& view) {
      // alive() must be tested first, because the object is reached through the view.
      return !view.alive() || view->sceneObject().destroyPending();
    });
    const float p = pitch();
    // A viewport of 300 at pitch 55 gives floor(5.45) + 2 = 7 views, enough when an entry is cut
    // off at both ends.
    int wanted = 0;
    if (p > 0)
      wanted = static_cast<int>(std::floor((vertical ? viewportSize.y : viewportSize.x) / p)) + 2;
    else
      engine::EngineLog::instance().error("RecurWrapScroll \"" + sceneObject().path() +
                                          "\": entry pitch " + std::to_string(p) +
                                          " is not positive; no item views made");
    // Counted after the dead views are gone, so replacing one also counts as an addition below.
    const int had = RecurCount();
    // Views are named "1" to "n"; a name missing from the list (a view the scripts destroyed)
    // is taken from the content again or made anew, so the pool keeps its size.
    for (int k = 1; k <= wanted; ++k) {
      const std::string name = std::to_string(k);
      const bool listed =
          std::any_of(list_recurElts.begin(), list_recurElts.end(),
                      [&](const auto& v) { return v->sceneObject().name() == name; });
      if (listed) continue;
      engine::SceneObject* view = c->sceneObject().findChild(name);
      if (view && view->destroyPending()) view = nullptr;
      if (!view) {
        view = &objElt->instantiate(sceneObject().scene(), &c->sceneObject());
        view->setName(name);
        // A new view waits far from the entries until UpdateItemPos gives it a place.
        view->localPosition = vertical ? Vec3{10000, 10000, 0} : Vec3{-10000, -10000, 0};
      }
      auto* item = view->getComponent<RecurWrapScrollItem>();
      if (!item) item = &view->addComponent<RecurWrapScrollItem>();
      // Inserting at k - 1 keeps the pool in name order when a middle view is replaced; the
      // minimum keeps the position within the list.
      const auto at = std::min<std::size_t>(static_cast<std::size_t>(k - 1), list_recurElts.size());
      list_recurElts.insert(list_recurElts.begin() + static_cast<std::ptrdiff_t>(at), item);
    }
    // This is the distance the content can travel, by which ScrollToIndex divides.
    normalizedArea = c->size() - viewportSize;
    added = RecurCount() > had;
  }
  if (!needScroll) {
    stopTimedScroll();
    decelerating = false;
  }
  if (force || (extend && added)) UpdateItemPos(false, false, false);
  if (auto* slider = sliderBar.get(); slider && c)
    slider->Init(vertical, viewportSize, c->size(),
                 [this](Vec2 p) { return syncContentPositionTo(p); });
}

// Content grows downwards, so vertical positions are negative: top offset 10, pitch 55 and index 3
// give -175.
Vec3 RecurWrapScroll::entryPosition(int index) const {
  const float offset = pitch() * static_cast<float>(index);
  return vertical ? Vec3{0, -fTopOffset - offset, 0} : Vec3{fLeftOffset + offset, 0, 0};
}

// Without forceUpdate, work is done only when the range changed. Views already in the range keep
// their entries: going from 2..7 to 3..8 refills just the view that showed 2.
void RecurWrapScroll::UpdateItemPos(bool init, bool forceUpdate, bool onlyPos) {
  if (!needScroll && !forceUpdate) return;
  auto* c = content.get();
  const float p = pitch();
  if (!c || p <= 0) return;
  const Vec2 a = c->anchoredPosition();
  int first, last;
  float reach;
  if (vertical) {
    // With a.y 120, top offset 10, pitch 55 and viewport 300, first is 110 / 55 = 2 and last is
    // 410 / 55 = 7.
    first = std::max(0, truncatedIndex(a.y - fTopOffset, p));
    reach = a.y + viewportSize.y - fTopOffset;
  } else {
    first = std::max(0, truncatedIndex(-a.x - fLeftOffset, p));
    reach = viewportSize.x - a.x - fLeftOffset;
  }
  last = std::min(truncatedIndex(reach, p), scrollcount - 1);
  // The initial range ends at the pool's size instead of the viewport's edge, so it is capped
  // again below: 7 views and 3 entries give 6, then 2.
  if (init) last = RecurCount() - 1;
  if (!forceUpdate && first == m_minIndex && last == m_maxIndex) return;
  last = std::min(scrollcount - 1, last);
  // Stored before any script runs, so an unforced call from a script at the same range returns
  // early.
  m_minIndex = first;
  m_maxIndex = last;
  callScript(
      maxIndexChangeFunc,
      [&] { return "RecurWrapScroll \"" + sceneObject().path() + "\" range listener"; }, last);
  // Which entries of the range a view shows, and a cursor over the views before which none is
  // spare: both hold until a fill function runs, and are taken again after each one (a fill may
  // move views by re-entering the list or writing ListParam).
  const int range = std::max(0, last - first + 1);
  std::array<char, 64> fewShown{};
  std::vector<char> manyShown;
  // Ranges of up to 64 entries use the stack array and need no allocation.
  if (range > static_cast<int>(fewShown.size())) manyShown.resize(static_cast<std::size_t>(range));
  char* const shown = manyShown.empty() ? fewShown.data() : manyShown.data();
  std::size_t cursor = 0;
  auto survey = [&] {
    std::fill_n(shown, range, 0);
    for (const auto& view : list_recurElts)
      if (auto* v = view.get(); v && v->listparam >= first && v->listparam <= last)
        shown[v->listparam - first] = 1;
    cursor = 0;
  };
  survey();
  for (int i = first; i <= last; ++i) {
    if (shown[i - first]) continue;
    RecurWrapScrollItem* view = nullptr;
    for (; !view && cursor < list_recurElts.size(); ++cursor)
      if (auto* v = list_recurElts[cursor].get();
          v && (v->listparam < first || v->listparam > last))
        view = v;
    // With no spare view the entry stays unshown. The cursor then rests at the end, so later
    // entries don't search again.
    if (!view) continue;
    view->sceneObject().localPosition = entryPosition(i);
    // The spare's index lies outside the range and so differs from i, which means this call fills
    // it.
    view->UpdateInList(i);
    survey();
  }
  // This pass comes on top of the refill loop and moves views already in the range without filling
  // them, as a changed pitch or offset needs.
  if (onlyPos) {
    for (const auto& view : list_recurElts)
      if (auto* v = view.get(); v && v->listparam >= first && v->listparam <= last)
        v->sceneObject().localPosition = entryPosition(v->listparam);
  }
}

// Vertical positions run from 1 at the top to 0 at the bottom. Pitch 55, index 3 and a travel of
// 245 give 165 / 245 = 0.67, so the target is 0.33. Fractions of an index are accepted, and the
// clamp stops late entries at the end.
void RecurWrapScroll::ScrollToIndex(float fIndex, float duration, bool forceUpdate) {
  if (fIndex < 0 || fIndex >= static_cast<float>(scrollcount) || !needScroll) return;
  const float offset = pitch() * fIndex;
  const Vec2 target = vertical ? Vec2{0, 1 - std::clamp(offset / normalizedArea.y, 0.0f, 1.0f)}
                               : Vec2{std::clamp(offset / normalizedArea.x, 0.0f, 1.0f), 0};
  ScrollToPosition(target, duration, forceUpdate);
}

// Places an extra object in the slot after the last entry and lengthens the content for it. It
// joins neither scrollcount nor the pool, so a later ResetNormalArea with extend false computes
// the length without it.
engine::SceneObject* RecurWrapScroll::AttachElt(const engine::SceneTemplate& elt) {
  resolvePaths();
  auto* c = content.get();
  if (!c) return nullptr;
  engine::SceneObject& made = elt.instantiate(sceneObject().scene(), &c->sceneObject());
  auto* madeRect = made.getComponent<engine::UIElement>();
  const Vec2 madeSize = madeRect ? madeRect->size() : Vec2{};
  Vec2 size = c->sizeDelta();
  if (vertical)
    size.y += madeSize.y + fSpacing;
  else
    size.x += madeSize.x + fSpacing;
  c->setSizeDelta(size);
  needScroll = (vertical ? c->size().y - viewportSize.y : c->size().x - viewportSize.x) > 0.1f;
  const float count = static_cast<float>(scrollcount);
  made.localPosition = vertical ? Vec3{0, -(fTopOffset + (eltSize.y + fSpacing) * count), 0}
                                : Vec3{fLeftOffset + (eltSize.x + fSpacing) * count, 0, 0};
  normalizedArea = c->size() - viewportSize;
  return &made;
}

void RecurWrapScroll::SetMaxIndexChangeFunc(luabind::LuaFunction func) {
  if (func.isFunction()) maxIndexChangeFunc = std::move(func);
}

// Adding 1 puts the target at the end of entry tIndex. A positive symbol waits for the viewport's
// centre to pass that line, a negative one for it to be before the line.
void RecurWrapScroll::StartReachIndexChangeMonitor(luabind::LuaFunction func, float tIndex,
                                                   float symbol) {
  if (!func.isFunction()) return;
  indexReachFunc = std::move(func);
  indexTarget = tIndex + 1;
  indexTargetSymbol = symbol;
}

void RecurWrapScroll::syncContentPosition(float x, float y) {
  // The base goes first, so checkReach reads the position it leaves.
  LiteScroll::syncContentPosition(x, y);
  checkReach();
}

void RecurWrapScroll::checkReach() {
  auto* c = content.get();
  if (indexTarget < 0 || !c) return;
  const Vec2 a = c->anchoredPosition();
  // For target 5, pitch 55 and viewport 300, d is a.y + 150 - 275, so a positive symbol fires once
  // a.y exceeds 125.
  const float d = vertical ? (a.y + viewportSize.y * 0.5f) - (eltSize.y + fSpacing) * indexTarget
                           : (viewportSize.x * 0.5f - a.x) - (eltSize.x + fSpacing) * indexTarget;
  if (indexTargetSymbol * d > 0)
    fireReachMonitor(indexReachFunc, indexTarget,
                     "RecurWrapScroll \"" + sceneObject().path() + "\"");
}

void fireReachMonitor(luabind::LuaFunction& func, float& target, const std::string& where) {
  // The function is moved out and the target cleared before the call. The script can then start a
  // new monitor without losing it here, and scrolling from the script can't fire this one twice.
  luabind::LuaFunction reached = std::move(func);
  func = {};
  target = -1;
  callScript(reached, [&] { return where + " reach function"; });
  if (!reached.isNil()) reached.release();
}

void RecurWrapScroll::onDestroy() {
  maxIndexChangeFunc = {};
  indexReachFunc = {};
}

}  // namespace morvane
