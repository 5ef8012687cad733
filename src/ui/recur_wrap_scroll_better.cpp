/*
 * Lays out a list whose entries can differ in kind and size, with a separate pool of views for
 * each kind. AddRecurElt registers the kinds first; entries are then appended one by one, the
 * first with start and the last with finish, which adds up their positions in list_settings. The
 * finishing entry triggers ResizeContent, and that has UpdateItemPos find the visible range and
 * give each unshown entry a spare view of its own kind. ScrollToIndex and the reach monitor read
 * the same stored positions.
 */
#include "src/ui/recur_wrap_scroll_better.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/engine_log.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/ui/ui_element.h"
#include "src/ui/lite_scroll_slider.h"
#include "src/ui/recur_wrap_scroll.h"
#include "src/ui/script_callback.h"

namespace morvane {

namespace {
using engine::Vec2;
}  // namespace

void RecurWrapScrollItemBetter::SetUpdateFunc(luabind::LuaFunction func) {
  if (!updateFunc.isNil() && !updateFunc.sameAs(func)) updateFunc.release();
  updateFunc = std::move(func);
}

// The script also gets the kind's key, so one function can serve several kinds.
void RecurWrapScrollItemBetter::fill() {
  callScript(
      updateFunc,
      [&] { return "RecurWrapScrollItemBetter \"" + sceneObject().path() + "\" fill function"; },
      &sceneObject(), listparam, listparam_str);
}

void RecurWrapScrollItemBetter::UpdateInList(int index) {
  // Activation comes before the early return because new views, and those reset by a list restart,
  // are inactive.
  sceneObject().setActive(true);
  if (index == listparam) return;
  listparam = index;
  fill();
}

void RecurWrapScrollItemBetter::ExeUpdate() {
  if (listparam >= 0) fill();
}

void RecurWrapScrollItemBetter::onDestroy() {
  updateFunc = {};
}

// An unknown kind has size zero, so callers need no check of their own.
Vec2 RecurWrapScrollBetter::kindSize(const std::string& key) const {
  auto found = dict_eltSize.find(key);
  return found == dict_eltSize.end() ? Vec2{} : found->second;
}

// Creates one inactive view and enters it in both lists: UpdateItemPos searches list_recurElts,
// while the pool sizes are counted in dict_recurElts. Returns null without content or a template.
RecurWrapScrollItemBetter* RecurWrapScrollBetter::newItem(const Kind& kind) {
  resolvePaths();
  auto* c = content.get();
  if (!c || !kind.elt) return nullptr;
  engine::SceneObject& made = kind.elt->instantiate(sceneObject().scene(), &c->sceneObject());
  auto* item = made.getComponent<RecurWrapScrollItemBetter>();
  if (!item) item = &made.addComponent<RecurWrapScrollItemBetter>();
  item->listparam_str = kind.key;
  item->fitView = false;
  // The number is the pool's size before this view is added, plus one, so the first view of a kind
  // ends in "_1".
  made.setName(kind.elt->root().name + "_" + std::to_string(dict_recurElts[kind.key].size() + 1));
  made.setActive(false);
  list_recurElts.emplace_back(item);
  dict_recurElts[kind.key].emplace_back(item);
  return item;
}

// Grows the kind's pool until it could fill the viewport alone, and returns whether a view was
// added.
bool RecurWrapScrollBetter::fitInView(const Kind& kind) {
  if (viewport) viewportSize = viewport->size();
  const float pitch = axis(kindSize(kind.key)) + fSpacing;
  if (pitch <= 0) {
    engine::EngineLog::instance().error("RecurWrapScrollBetter \"" + sceneObject().path() +
                                        "\": kind \"" + kind.key + "\" has pitch " +
                                        std::to_string(pitch) + "; no views made to fill it");
    return false;
  }
  // A viewport of 400 with entries of 90 and spacing 10 gives 4 + 2 = 6 views; the extra two cover
  // entries cut off at the edges.
  const auto wanted = static_cast<std::size_t>(std::floor(axis(viewportSize) / pitch)) + 2;
  bool added = false;
  while (dict_recurElts[kind.key].size() + 1 <= wanted) {
    auto* item = newItem(kind);
    // Without this exit a failed creation would leave the count unchanged and the loop would not
    // end.
    if (!item) break;
    // Marks the kind as one that fills the viewport, for ResetNormalArea.
    item->fitView = true;
    added = true;
  }
  return added;
}

// The first call for a key fixes its template and size; later calls can only enlarge the pool. For
// a new kind fitView sizes the pool from the viewport and cacheCount is ignored, and for a known
// kind fitView changes nothing.
void RecurWrapScrollBetter::AddRecurElt(std::shared_ptr<const engine::SceneTemplate> elt,
                                        const std::string& key, bool fitView, int cacheCount) {
  if (!elt) {
    engine::EngineLog::instance().error("RecurWrapScrollBetter \"" + sceneObject().path() +
                                        "\": AddRecurElt(\"" + key + "\") without a template");
    return;
  }
  auto known =
      std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.key == key; });
  if (known == kinds_.end()) {
    Vec2 size;
    if (const auto& layout = elt->root().layout) size = layout->size;
    const auto& scale = elt->root().scale;
    // The template's scale counts towards the room: a width of 100 at scale 0.5 takes 50.
    dict_eltSize[key] = {size.x * scale.x, size.y * scale.y};
    dict_recurElts[key];
    kinds_.push_back({key, std::move(elt)});
    // push_back may move the elements, so the iterator is taken again.
    known = kinds_.end() - 1;
    if (fitView) {
      fitInView(*known);
      return;
    }
  } else if (fitView) {
    return;
  }
  // The comparison is made in int, so a negative cacheCount makes no views. With 3 views and a
  // cacheCount of 5, two are added.
  while (static_cast<int>(dict_recurElts[key].size()) < cacheCount)
    if (!newItem(*known)) break;
}

// Every known entry brings one spacing; the first also brings the leading offset and the last the
// trailing one. With offsets 10 and 20, spacing 5 and sizes 90 and 50, the entries add 105 and 75.
Vec2 RecurWrapScrollBetter::calcEltSize(const std::string& key, Vec2 customSize, bool start,
                                        bool finish, bool custom) const {
  if (!dict_eltSize.count(key)) return {};
  Vec2 size;
  if (start) size = size + Vec2{fLeftOffset, fTopOffset};
  size = size + (custom ? customSize : kindSize(key)) + Vec2{fSpacing, fSpacing};
  if (finish) size = size + Vec2{fRightOffset, fBottomOffset};
  return size;
}

void RecurWrapScrollBetter::appendEntry(const std::string& key, Vec2 size, bool custom, bool start,
                                        bool finish) {
  if (!dict_eltSize.count(key))
    engine::EngineLog::instance().warning("RecurWrapScrollBetter \"" + sceneObject().path() +
                                          "\": entry of unknown kind \"" + key +
                                          "\" takes no room");
  // A new list forgets what each view showed and hides it, so the same index is filled again with
  // the new data.
  if (start) {
    for (const auto& view : list_recurElts) {
      if (auto* v = view.get()) {
        v->listparam = -1;
        v->sceneObject().setActive(false);
      }
    }
    contentSize = {0, 0};
    list_settings.clear();
  }
  contentSize = contentSize + calcEltSize(key, size, start, finish, custom);
  // The stored start leaves out the spacing and offset in front of the entry. In a list of 90 and
  // 50 with offsets 10 and 20 and spacing 5, the first runs from 15 to 105 and the last from 110
  // to 180, its end including the trailing offset.
  Vec2 begin = contentSize - (custom ? size : kindSize(key));
  if (finish) begin = begin - Vec2{fRightOffset, fBottomOffset};
  list_settings.push_back({key, begin, contentSize});
  // Entries appended before this one are not laid out until the finishing call.
  if (finish) ResizeContent(true, true);
}

void RecurWrapScrollBetter::AddListElt(const std::string& key, bool start, bool finish) {
  appendEntry(key, {}, false, start, finish);
}

// The size sets only the room the entry takes; place() moves the view and does not resize it.
void RecurWrapScrollBetter::AddListEltCustom(const std::string& key, Vec2 size, bool start,
                                             bool finish) {
  appendEntry(key, size, true, start, finish);
}

// Forgets the kinds and their views but destroys no objects, and leaves list_settings as it is.
void RecurWrapScrollBetter::Clear() {
  dict_recurElts.clear();
  dict_eltSize.clear();
  list_recurElts.clear();
  kinds_.clear();
}

// Takes a position in the pool, not an entry index, and gives null outside it.
RecurWrapScrollItemBetter* RecurWrapScrollBetter::RecurItem(int idx) const {
  if (idx < 0 || idx >= RecurCount()) return nullptr;
  return list_recurElts[static_cast<std::size_t>(idx)].get();
}

// Applies the summed length to the content, then lays out the views if force or extend asks for
// it.
void RecurWrapScrollBetter::ResizeContent(bool force, bool extend) {
  resolvePaths();
  auto* c = content.get();
  if (!c) return;
  if (viewport) viewportSize = viewport->size();
  c->setSizeDelta(vertical ? Vec2{0, contentSize.y} : Vec2{contentSize.x, 0});
  normalizedArea = c->size() - viewportSize;
  needScroll = axis(viewportSize) < axis(c->size());
  if (!needScroll) {
    stopTimedScroll();
    decelerating = false;
  }
  if (force) {
    // No range starts at -1, so the listener is called even when the same entries remain visible.
    m_minIndex = m_maxIndex = -1;
    UpdateItemPos(false, true, false);
  } else if (extend) {
    // UpdateItemPos does nothing without forceUpdate, so true is passed here too.
    UpdateItemPos(false, true, false);
  }
  if (auto* slider = sliderBar.get())
    slider->Init(vertical, viewportSize, c->size(),
                 [this](Vec2 p) { return syncContentPositionTo(p); });
}

// Tops up the kinds registered to fill the viewport, for instance after it has grown. Views gained
// lead to a new layout even without force.
void RecurWrapScrollBetter::ResetNormalArea(bool force) {
  bool gained = false;
  bool seenFilling = false;
  for (const Kind& kind : kinds_) {
    const auto& views = dict_recurElts[kind.key];
    // A kind with fewer than two views does not count as filling the viewport.
    const bool fills = views.size() >= 2 && views[1] && views[1]->fitView;
    if (!fills) continue;
    if (seenFilling && gained) break;
    seenFilling = true;
    gained = fitInView(kind) || gained;
  }
  ResizeContent(force, gained);
}

// The index must lie within list_settings, as it is not checked here. A stored start of 110
// becomes y -110 in a vertical list.
void RecurWrapScrollBetter::place(RecurWrapScrollItemBetter& view, int index) const {
  auto* rect = view.sceneObject().getComponent<engine::UIElement>();
  const Vec2 start = list_settings[static_cast<std::size_t>(index)].SPos;
  const Vec2 at = vertical ? Vec2{0, -start.y} : Vec2{start.x, 0};
  if (rect)
    rect->setAnchoredPosition(at);
  else
    view.sceneObject().localPosition = {at.x, at.y, 0};
}

// Finds the visible range from the stored ends, then reuses views outside it. Views already
// showing an entry of the range are not filled again.
void RecurWrapScrollBetter::UpdateItemPos(bool, bool forceUpdate, bool onlyPos) {
  if (!forceUpdate) return;
  auto* c = content.get();
  if (!c) return;
  const int count = ScrollCount();
  // Horizontal content moves towards negative x, so the sign is turned to give a distance scrolled
  // in both directions.
  const float y = vertical ? c->anchoredPosition().y : -c->anchoredPosition().x;
  const float view = axis(viewportSize);
  int first = 0, last = count - 1;
  if (count >= 2) {
    for (int i = 1; i < count; ++i) {
      const float end = axis(list_settings[static_cast<std::size_t>(i)].EPos);
      const float before = axis(list_settings[static_cast<std::size_t>(i - 1)].EPos);
      // With ends 105, 205, 305 and 405, an offset of 150 and a viewport of 200, first is 1
      // because 105 < 150 <= 205, and last is 3 because 305 <= 350 < 405. Testing first before
      // last matters when one entry covers the whole viewport, since the break follows at once.
      if (end >= y && before < y) first = i;
      if (before <= y + view && end > y + view) {
        last = i;
        break;
      }
    }
  }
  if (first != m_minIndex || last != m_maxIndex) {
    m_minIndex = first;
    m_maxIndex = last;
    callScript(
        maxIndexChangeFunc,
        [&] { return "RecurWrapScrollBetter \"" + sceneObject().path() + "\" range listener"; },
        last, first);
  }
  auto inRange = [&](const RecurWrapScrollItemBetter& v) {
    return v.listparam >= first && v.listparam <= last;
  };
  for (int i = first; i <= last; ++i) {
    const std::string& key = list_settings[static_cast<std::size_t>(i)].EKey;
    // Searched anew for each entry, because a fill function may have changed the views. One about
    // to be destroyed counts neither as shown nor as spare.
    const bool shown =
        std::any_of(list_recurElts.begin(), list_recurElts.end(), [&](const auto& v) {
          return v && v->listparam == i && !v->sceneObject().destroyPending();
        });
    if (shown) continue;
    RecurWrapScrollItemBetter* spare = nullptr;
    for (const auto& view : list_recurElts) {
      auto* v = view.get();
      if (v && !v->sceneObject().destroyPending() && v->listparam_str == key && !inRange(*v)) {
        spare = v;
        break;
      }
    }
    // If the kind's pool has no view outside the range, the entry stays unshown in this pass.
    if (!spare) continue;
    place(*spare, i);
    spare->UpdateInList(i);
  }
  if (onlyPos) {
    for (const auto& view : list_recurElts)
      if (auto* v = view.get(); v && inRange(*v)) place(*v, v->listparam);
  }
}

// The whole part picks the entry and the fraction a point inside it: 1.5 with a start of 110 and a
// size of 50 gives 135. Over a travel of 400 that is 0.3375, or 0.6625 when vertical.
void RecurWrapScrollBetter::ScrollToIndex(float fIndex, float duration, bool) {
  if (fIndex < 0 || fIndex >= static_cast<float>(ScrollCount())) return;
  const auto j = static_cast<std::size_t>(std::floor(fIndex));
  const EltSetting& entry = list_settings[j];
  const Vec2 offset = entry.SPos + kindSize(entry.EKey) * (fIndex - static_cast<float>(j));
  const Vec2 target = vertical ? Vec2{0, 1 - std::clamp(offset.y / normalizedArea.y, 0.0f, 1.0f)}
                               : Vec2{std::clamp(offset.x / normalizedArea.x, 0.0f, 1.0f), 0};
  ScrollToPosition(target, duration, true);
}

void RecurWrapScrollBetter::SetMaxIndexChangeFunc(luabind::LuaFunction func) {
  // A value that is not a function leaves the current listener in place.
  if (func.isFunction()) maxIndexChangeFunc = std::move(func);
}

void RecurWrapScrollBetter::StartReachIndexChangeMonitor(luabind::LuaFunction func, float tIndex,
                                                         float symbol) {
  if (!func.isFunction()) return;
  indexReachFunc = std::move(func);
  // Adding 1 aims at the start of the entry after tIndex.
  indexTarget = tIndex + 1;
  indexTargetSymbol = symbol;
}

void RecurWrapScrollBetter::syncContentPosition(float x, float y) {
  LiteScrollBetter::syncContentPosition(x, y);
  checkReach();
}

// Reads the target's position from list_settings, so entries of different sizes are allowed for.
// With a target at 300 and a viewport of 200, a positive symbol fires once a.y exceeds 200.
void RecurWrapScrollBetter::checkReach() {
  auto* c = content.get();
  // The negative test must precede the cast below, since a negative float has no valid unsigned
  // value.
  if (indexTarget < 0 || !c) return;
  const auto j = static_cast<std::size_t>(std::floor(indexTarget));
  // A target past the last entry never arrives; the monitor waits for a new start.
  if (j >= list_settings.size()) return;
  const EltSetting& entry = list_settings[j];
  const Vec2 target = entry.SPos + kindSize(entry.EKey) * (indexTarget - static_cast<float>(j));
  const Vec2 a = c->anchoredPosition();
  const float d = vertical ? (a.y + viewportSize.y * 0.5f) - target.y
                           : (viewportSize.x * 0.5f - a.x) - target.x;
  if (indexTargetSymbol * d > 0)
    fireReachMonitor(indexReachFunc, indexTarget,
                     "RecurWrapScrollBetter \"" + sceneObject().path() + "\"");
}

void RecurWrapScrollBetter::onDestroy() {
  maxIndexChangeFunc = {};
  indexReachFunc = {};
}

}  // namespace morvane
