/*
 * Drives two kinds of paged display. PageView slides one content element that holds all pages in a
 * row: a drag moves it, and the release picks a page that _scrollToIndex glides to. It keeps two
 * lists, m_listElts in the current strip order, which wrapping rotates, and m_oriItemOrder, by
 * which outside callers number the pages; m_nCurIndex refers to the first. RecurPageScroll has
 * just two elements, slides the back one in as the front one leaves, and swaps their roles on
 * arrival. Its enableDrag doubles as a lock that is off while a glide runs.
 */
#include "src/ui/page_view.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "engine/runtime.h"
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

float pageClock() {
  return static_cast<float>(engine::Runtime::current().time().time);
}

// With pivot and anchors in the top left corner, an anchored position is the offset of that corner
// from the parent's: x grows to the right and y is negative downwards. ArrageItems and
// startMagneticScroll rely on this.
void pinTopLeft(UIElement& e) {
  e.setPivot({0, 1});
  e.setAnchorMin({0, 1});
  e.setAnchorMax({0, 1});
}

UIElement* findElement(engine::SceneObject& from, const std::string& path) {
  engine::SceneObject* o = path.empty() ? nullptr : from.findChild(path);
  return o ? o->getComponent<UIElement>() : nullptr;
}
}  // namespace

// Fills only references that are still empty, so it can run repeatedly. An empty viewportPath
// means the object's own element; content has no such fallback.
void PageView::resolvePaths() {
  if (!content) content = findElement(sceneObject(), contentPath);
  if (!viewport)
    viewport = viewportPath.empty() ? sceneObject().getComponent<UIElement>()
                                    : findElement(sceneObject(), viewportPath);
}

// Pages can be destroyed from elsewhere. The methods that dereference list entries call this
// first, and both lists are cleaned together so they keep the same pages.
void PageView::prune() {
  auto dead = [](const Ref<UIElement>& e) { return !e.alive(); };
  std::erase_if(m_listElts, dead);
  std::erase_if(m_oriItemOrder, dead);
}

void PageView::onStart() {
  resolvePaths();
  prune();
  auto* c = content.get();
  if (auto* v = viewport.get()) m_rectViewPort = v->size();
  if (c) {
    pinTopLeft(*c);
    c->setAnchoredPosition({0, 0});
    c->setSizeDelta({m_rectViewPort.x, c->size().y});
  }
  // Pages may have been put into m_listElts directly, so the lasting order is taken from it before
  // wrapping can rotate it.
  m_oriItemOrder = m_listElts;
  for (const auto& page : m_listElts) {
    pinTopLeft(*page);
    page->sceneObject().setActive(true);
  }
  ArrageItems();
  // This has to follow ArrageItems, since the target is computed from the page positions. It also
  // reports the first page to the listener.
  ScrollToIndex(0, fAutoScrollTime);
}

void PageView::onDestroy() {
  m_luaOnItemChanged = {};
}

// Lays the pages end to end and sizes the content to their sum: widths 300, 300 and 200 put them
// at x 0, 300 and 600 in a content 800 wide. Vertical strips run downwards, hence the negative y.
void PageView::ArrageItems() {
  prune();
  auto* c = content.get();
  if (!c) return;
  float s = 0;
  for (const auto& page : m_listElts) {
    if (horizontal()) {
      page->setAnchoredPosition({s, 0});
      s += page->rect().width;
    } else {
      page->setAnchoredPosition({0, -s});
      s += page->rect().height;
    }
  }
  c->setSizeWithCurrentAnchors(horizontal() ? 0 : 1, s);
}

// Only adopts and appends the page. Its position and the content length change with the next
// ArrageItems, so several pages can be added before one layout pass.
void PageView::AddListItem(UIElement* item) {
  resolvePaths();
  auto* c = content.get();
  if (!item || !c) return;
  item->sceneObject().setParent(&c->sceneObject());
  pinTopLeft(*item);
  m_listElts.emplace_back(item);
  m_oriItemOrder.emplace_back(item);
}

void PageView::SetItemsChangeListener(luabind::LuaFunction func) {
  if (!m_luaOnItemChanged.isNil() && !m_luaOnItemChanged.sameAs(func)) m_luaOnItemChanged.release();
  m_luaOnItemChanged = std::move(func);
}

void PageView::ClearItems() {
  m_oriItemOrder.clear();
  for (const auto& page : m_listElts)
    if (auto* p = page.get()) p->sceneObject().destroy();
  m_listElts.clear();
  if (auto* c = content.get()) {
    c->setAnchoredPosition({0, 0});
    c->setSizeDelta({m_rectViewPort.x, c->size().y});
  }
  m_nCurIndex = 0;
}

// Translates the strip position into the original order. If A, B, C has been rotated to C, A, B
// and m_nCurIndex is 1, the current page is A and the result is 0. An index outside the strip also
// gives 0.
int PageView::PageIndex() const {
  if (m_nCurIndex < 0 || m_nCurIndex >= count()) return 0;
  const UIElement* current = m_listElts[static_cast<std::size_t>(m_nCurIndex)].get();
  for (std::size_t i = 0; i < m_oriItemOrder.size(); ++i)
    if (m_oriItemOrder[i].get() == current) return static_cast<int>(i);
  return 0;
}

// Both callers set isScrolling right afterwards, so the flag does not depend on whether the
// stopped sequence reached its callback.
void PageView::killRunning() {
  if (auto* running = _scrollTween.get(); running && running->isActive() && !running->isComplete())
    running->kill(false);
}

void PageView::onBeginDrag(engine::PointerEventData&) {
  if (!enableDrag) return;
  _prevTouchTimestamp = pageClock();
  // Samples of an earlier gesture would distort the velocity measured in onEndDrag.
  _touchMoveDelta.clear();
  _touchTimeDelta.clear();
  killRunning();
  isScrolling = true;
}

void PageView::onDrag(engine::PointerEventData& e) {
  if (!enableDrag) return;
  auto* c = content.get();
  if (!c) return;
  if (horizontal()) {
    c->sceneObject().localPosition.x += e.delta.x;
  } else {
    Vec2 a = c->anchoredPosition();
    a.y += e.delta.y;
    c->setAnchoredPosition(a);
  }
  // Wrapping tests the position already moved by this event. The velocity samples take the
  // pointer's delta instead of the content position, so the jump of a wrap does not enter them.
  wrapStep(e.delta);
  getTouchDelta(e.delta);
}

// Needs a non-empty strip, which wrapStep ensures. The layout changes here, while the content
// offset that hides the change is applied by wrapStep; the same holds for PushCeil.
void PageView::PopBottom() {
  Ref<UIElement> moved = m_listElts.back();
  m_listElts.pop_back();
  m_listElts.insert(m_listElts.begin(), moved);
  m_nCurIndex += 1;
  ArrageItems();
}

void PageView::PushCeil() {
  Ref<UIElement> moved = m_listElts.front();
  m_listElts.erase(m_listElts.begin());
  m_listElts.push_back(moved);
  m_nCurIndex -= 1;
  ArrageItems();
}

void PageView::wrapStep(Vec2 delta) {
  prune();
  auto* c = content.get();
  if (!enableWrap || !c || m_listElts.empty()) return;
  Vec2 a = c->anchoredPosition();
  if (horizontal()) {
    const float length = c->rect().width;
    // A positive x means a gap has opened on the left. If the content is at 5 and the last page is
    // 300 wide, moving it to the front pushes the others 300 to the right, and setting the content
    // to -295 leaves them where they were on screen.
    if (delta.x > 0 && a.x > 0) {
      PopBottom();
      a.x -= m_listElts.front()->rect().width;
    } else if (delta.x < 0 && a.x < m_rectViewPort.x - length) {
      // The width is read before PushCeil, because afterwards front() is a different page.
      const float moved = m_listElts.front()->rect().width;
      PushCeil();
      a.x += moved;
    } else {
      return;
    }
  } else {
    const float length = c->rect().height;
    // The vertical case mirrors the horizontal one: y grows upwards, so a gap above shows as a
    // negative y and the correction has the opposite sign.
    if (delta.y < 0 && a.y < 0) {
      PopBottom();
      a.y += m_listElts.front()->rect().height;
    } else if (delta.y > 0 && a.y > length - m_rectViewPort.y) {
      const float moved = m_listElts.front()->rect().height;
      PushCeil();
      a.y -= moved;
    } else {
      return;
    }
  }
  c->setAnchoredPosition(a);
}

// Trimming to four entries before adding one keeps the latest five samples. Both queues change
// together, so the distances and times summed in onEndDrag cover the same events.
void PageView::getTouchDelta(Vec2 delta) {
  while (_touchMoveDelta.size() > NUMBER_OF_TOUCH_DELTA - 1) _touchMoveDelta.pop_front();
  while (_touchTimeDelta.size() > NUMBER_OF_TOUCH_DELTA - 1) _touchTimeDelta.pop_front();
  const float now = pageClock();
  _touchMoveDelta.push_back(delta);
  _touchTimeDelta.push_back(now - _prevTouchTimestamp);
  _prevTouchTimestamp = now;
}

void PageView::onEndDrag(engine::PointerEventData& e) {
  if (!enableDrag) return;
  // The extra sample counts the time since the last movement, so holding still before letting go
  // lowers the velocity.
  getTouchDelta(e.delta);
  const float total = std::accumulate(_touchTimeDelta.begin(), _touchTimeDelta.end(), 0.0f);
  float velocity = 0;
  // A sum of 0 cannot be divided by, and half a second or more counts as no flick. Moves adding up
  // to -120 within 0.08 seconds give -1500, which passes the limit of 1000 and, horizontally,
  // means the next page.
  if (total > 0 && total < 0.5f) {
    float moved = 0;
    for (Vec2 d : _touchMoveDelta) moved += horizontal() ? d.x : d.y;
    velocity = moved / total;
  }
  if (std::fabs(velocity) >= 1000) {
    const bool next = horizontal() ? velocity < 0 : velocity > 0;
    const int target = m_nCurIndex + (next ? 1 : -1);
    // A flick past either end of the strip falls through and settles on the nearest page.
    if (target >= 0 && target < count()) {
      _scrollToIndex(target, fAutoScrollTime);
      return;
    }
  }
  startMagneticScroll();
}

void PageView::startMagneticScroll() {
  prune();
  auto* c = content.get();
  if (!c || m_listElts.empty()) return;
  const Vec2 a = c->anchoredPosition();
  auto distance = [&](int i) {
    // Content offset plus page offset is how far the page's corner lies from the resting point.
    // With the content at -340, a page at 300 is 40 away and the one at 0 is 340 away.
    return (a + m_listElts[static_cast<std::size_t>(i)]->anchoredPosition()).length();
  };
  // Starting from the current page with a strict comparison lets it win a tie.
  int best = std::clamp(m_nCurIndex, 0, count() - 1);
  for (int i = 0; i < count(); ++i)
    if (distance(i) < distance(best)) best = i;
  _scrollToIndex(best, fAutoScrollTime);
}

// Takes an index in strip order and ignores one outside it. Bringing a page at x 600 to the corner
// means moving the content to -600; the other axis keeps its value.
void PageView::_scrollToIndex(int index, double duration) {
  prune();
  auto* c = content.get();
  if (!c || index < 0 || index >= count()) return;
  killRunning();
  isScrolling = true;
  UIElement& page = *m_listElts[static_cast<std::size_t>(index)];
  const Vec2 p = page.anchoredPosition();
  const Vec2 a = c->anchoredPosition();
  const Vec2 target = horizontal() ? Vec2{-p.x, a.y} : Vec2{a.x, -p.y};
  const Ref<PageView> self(this);
  auto& sequence = engine::makeSequence();
  sequence.setTarget(&c->sceneObject());
  sequence.append(engine::tweenAnchoredPosition(*c, target, duration));
  // The callback holds a reference that can turn empty, because the component may be destroyed
  // before the glide ends.
  sequence.appendCallback([self] {
    if (auto* s = self.get()) s->isScrolling = false;
  });
  _scrollTween = &sequence;
  // The index changes and the listener runs as the glide starts, not when it arrives, and also
  // when the page is the same as before.
  m_nCurIndex = index;
  callScript(
      m_luaOnItemChanged, [&] { return "PageView \"" + sceneObject().path() + "\" page listener"; },
      &page.sceneObject());
}

// Takes an index in the original order and finds that page in the strip: with C, A, B on the
// strip, 0 means A and leads to strip index 1.
void PageView::ScrollToIndex(int index, double duration) {
  prune();
  if (index < 0 || index >= PageCount()) return;
  const UIElement* page = m_oriItemOrder[static_cast<std::size_t>(index)].get();
  for (int i = 0; i < count(); ++i)
    if (m_listElts[static_cast<std::size_t>(i)].get() == page) return _scrollToIndex(i, duration);
}

// RecurPageScroll

void RecurPageScroll::resolvePaths() {
  auto button = [&](const std::string& path) -> engine::Button* {
    engine::SceneObject* o = path.empty() ? nullptr : sceneObject().findChild(path);
    return o ? o->getComponent<engine::Button>() : nullptr;
  };
  if (!frontPage) frontPage = findElement(sceneObject(), frontPagePath);
  if (!backPage) backPage = findElement(sceneObject(), backPagePath);
  if (!btnPrev) btnPrev = button(btnPrevPath);
  if (!btnNext) btnNext = button(btnNextPath);
}

void RecurPageScroll::onStart() {
  resolvePaths();
  scrollRect = sceneObject().getComponent<UIElement>();
  // Placement, the drag limits and the turn threshold all derive from this width, which is 0 until
  // then. A width of 1000 gives a threshold of 250.
  width = scrollRect ? scrollRect->size().x : 0;
  dragThreshold = width * 0.25f;
  const Ref<RecurPageScroll> self(this);
  if (auto* b = btnPrev.get())
    b->onClick.addListener([self] {
      // ScrollPage does not look at enableDrag itself, so the test here is what ignores clicks
      // during a glide.
      if (auto* s = self.get(); s && s->enableDrag) s->ScrollPage(-1);
    });
  if (auto* b = btnNext.get())
    b->onClick.addListener([self] {
      if (auto* s = self.get(); s && s->enableDrag) s->ScrollPage(1);
    });
}

void RecurPageScroll::onDestroy() {
  pageHandler = {};
  UISyncFunc = {};
}

void RecurPageScroll::fill(UIElement* page, int number) {
  if (!page) return;
  callScript(
      pageHandler, [&] { return "RecurPageScroll \"" + sceneObject().path() + "\" page handler"; },
      &page->sceneObject(), number);
}

void RecurPageScroll::setLocalX(UIElement* page, float x) {
  if (page) page->sceneObject().localPosition.x = x;
}

void RecurPageScroll::InitPageScroll(luabind::LuaFunction handler, int totalPage,
                                     luabind::LuaFunction syncFunc) {
  resolvePaths();
  // Fewer than two pages or a handler that is no function changes nothing, so a first call of that
  // kind leaves dragging off.
  if (totalPage < 2 || !handler.isFunction()) return;
  pageHandler = std::move(handler);
  UISyncFunc = std::move(syncFunc);
  pageCount = totalPage;
  if (auto* f = frontPage.get()) f->sceneObject().localPosition = {0, 0, 0};
  if (auto* b = backPage.get(); b && frontPage)
    b->sceneObject().localPosition =
        frontPage->sceneObject().localPosition + engine::Vec3{width, 0, 0};
  pageIndex = 1;
  fill(frontPage.get(), 1);
  fill(backPage.get(), 2);
  enableDrag = true;
}

void RecurPageScroll::SyncState() {
  if (auto* b = btnPrev.get()) b->sceneObject().setActive(pageIndex > 1);
  if (auto* b = btnNext.get()) b->sceneObject().setActive(pageIndex < pageCount);
  callScript(
      UISyncFunc, [&] { return "RecurPageScroll \"" + sceneObject().path() + "\" sync function"; },
      pageIndex);
}

void RecurPageScroll::swapAfterTurn(int newIndex) {
  // After the glide the back element is the one in view, so it becomes the front. The lock and
  // pageIndex are updated before SyncState, which hands control to the script.
  std::swap(frontPage, backPage);
  enableDrag = true;
  pageIndex = newIndex;
  // A cleared direction makes the next onDrag fill the back element anew, whichever way it goes.
  slideDir = 0;
  SyncState();
}

void RecurPageScroll::glide(float frontX, bool moveBack, float backX, double seconds,
                            std::function<void()> done) {
  if (auto* b = backPage.get(); b && moveBack)
    engine::tweenLocalMoveX(b->sceneObject(), backX, seconds).setEase(engine::Ease::Linear);
  auto* f = frontPage.get();
  // Completion hangs on the front element's tween. Without that element it runs at once; otherwise
  // enableDrag would stay off.
  if (!f) {
    if (done) done();
    return;
  }
  auto& tween =
      engine::tweenLocalMoveX(f->sceneObject(), frontX, seconds).setEase(engine::Ease::Linear);
  if (done) tween.onComplete(std::move(done));
}

// The back page is filled and placed one width away on the side of the turn, then both move: with
// width 1000 and dir 1 the back goes from 1000 to 0 and the front from 0 to -1000. A turn beyond
// the first or last page is ignored.
void RecurPageScroll::ScrollPage(int dir) {
  if (dir == 0 || pageIndex + dir < 1 || pageIndex + dir > pageCount) return;
  enableDrag = false;
  fill(backPage.get(), pageIndex + dir);
  if (auto* b = backPage.get())
    b->sceneObject().localPosition = {width * static_cast<float>(dir), 0, 0};
  const Ref<RecurPageScroll> self(this);
  const int target = pageIndex + dir;
  glide(-width * static_cast<float>(dir), true, 0, 0.3, [self, target] {
    if (auto* s = self.get()) s->swapAfterTurn(target);
  });
}

void RecurPageScroll::ScrollToPage(int newIndex, bool anim) {
  if (newIndex <= 0 || newIndex > pageCount || !enableDrag) return;
  if (anim) {
    enableDrag = false;
    fill(backPage.get(), newIndex);
    // Any distance is covered by one slide; only the side depends on the order, so going from 2 to
    // 7 brings page 7 in from the right.
    const int dir = pageIndex < newIndex ? 1 : -1;
    if (auto* b = backPage.get())
      b->sceneObject().localPosition = {width * static_cast<float>(dir), 0, 0};
    const Ref<RecurPageScroll> self(this);
    glide(-width * static_cast<float>(dir), true, 0, 0.3, [self, newIndex] {
      if (auto* s = self.get()) s->swapAfterTurn(newIndex);
    });
    return;
  }
  auto* f = frontPage.get();
  auto* b = backPage.get();
  if (f && b) {
    // Without animation the front stays and is refilled. At the first page the back element goes
    // to the right and at the last to the left, where the only neighbour is.
    if (newIndex < 2)
      b->sceneObject().localPosition = f->sceneObject().localPosition + engine::Vec3{width, 0, 0};
    else if (newIndex >= pageCount)
      b->sceneObject().localPosition = f->sceneObject().localPosition - engine::Vec3{width, 0, 0};
  }
  fill(f, newIndex);
  pageIndex = newIndex;
  SyncState();
}

// Measures from the press point to the pointer in the element's own coordinates, the units of
// width. It is the whole distance, not a per-event step, so onDrag can use it directly as the
// front's x. A failed conversion gives 0.
float RecurPageScroll::dragDistance(const engine::PointerEventData& e) const {
  auto* own = scrollRect.get();
  if (!own) return 0;
  Vec2 now, pressed;
  if (!engine::screenPointToLocalPointInRectangle(*own, e.position, now) ||
      !engine::screenPointToLocalPointInRectangle(*own, e.pressPosition, pressed))
    return 0;
  return now.x - pressed.x;
}

void RecurPageScroll::onDrag(engine::PointerEventData& e) {
  if (!enableDrag) return;
  const float d = dragDistance(e);
  if (std::fabs(d) > width * 1.5f) return;
  const int dir = d > 0 ? -1 : 1;
  // Filling only on a change of direction spares the script a call for each drag event.
  if (dir != slideDir) {
    slideDir = dir;
    fill(backPage.get(), pageIndex + slideDir);
  }
  setLocalX(frontPage.get(), d);
  // With no page on that side only the front follows the finger. Otherwise the back keeps one
  // width away: at width 1000 and a drag of -200 the front is at -200 and the back at 800.
  const bool neighbour = (slideDir < 0 && pageIndex > 1) || (slideDir > 0 && pageIndex < pageCount);
  if (neighbour && frontPage)
    setLocalX(backPage.get(),
              frontPage->sceneObject().localPosition.x + width * static_cast<float>(slideDir));
}

void RecurPageScroll::onEndDrag(engine::PointerEventData& e) {
  if (!enableDrag) return;
  const float D = std::fabs(dragDistance(e));
  // The duration grows with the drag: 512 units give 0.2 seconds.
  const double seconds = D / 2560.0;
  enableDrag = false;
  const Ref<RecurPageScroll> self(this);
  const bool noNeighbour =
      (slideDir < 0 && pageIndex < 2) || (slideDir > 0 && pageIndex >= pageCount);
  // With width 1000 a turn needs a drag from 250 to 1500 and a page on that side; otherwise the
  // front returns to 0.
  if (noNeighbour || D < dragThreshold || D > width * 1.5f) {
    // At an end of the book onDrag has not moved the back element for this direction, so it is
    // left where it is.
    const bool atEnd =
        (pageIndex == 1 && slideDir <= 0) || (pageIndex == pageCount && slideDir >= 0);
    glide(0, !atEnd, width * static_cast<float>(slideDir), seconds, [self] {
      if (auto* s = self.get()) {
        s->enableDrag = true;
        s->slideDir = 0;
      }
    });
    return;
  }
  const int target = pageIndex + slideDir;
  glide(-width * static_cast<float>(slideDir), true, 0, seconds, [self, target] {
    if (auto* s = self.get()) s->swapAfterTurn(target);
  });
}

}  // namespace morvane
