/*
 * Snaps engine scroll views to whole pages in two ways. PageAdsorbScrollview works out one
 * position per child of the content; ScrollTo records where the view stands, and stepFrame
 * interpolates from there to the page. The end of a drag and the auto timer both choose their page
 * through ScrollTo. ScrollPage keeps no start point: drags and calls set targetNormalizedPosition,
 * and fixedStep closes part of the remaining gap on each step while no drag is on. Vertical
 * PageAdsorbScrollview pages are anchored y offsets, whereas its horizontal pages and those of
 * ScrollPage are normalised positions from 0 to 1.
 */
#include "src/ui/page_snapping.h"

#include <algorithm>
#include <cmath>

#include "engine/engine_log.h"
#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "src/ui/script_callback.h"

namespace morvane {

namespace {
using engine::Vec2;

const engine::Time& snapClock() {
  return engine::Runtime::current().time();
}

engine::UIElement* contentOf(engine::ScrollView& view) {
  // An element set directly wins; contentPath is searched only when that reference is empty. The
  // result is null when neither leads to an element.
  if (view.content) return view.content;
  engine::SceneObject* o =
      view.contentPath.empty() ? nullptr : view.sceneObject().findChild(view.contentPath);
  return o ? o->getComponent<engine::UIElement>() : nullptr;
}
}  // namespace

void PageAdsorbScrollview::onStart() {
  auto& log = engine::EngineLog::instance();
  const std::string path = sceneObject().path();
  scrollRect = sceneObject().getComponent<engine::ScrollView>();
  if (!scrollRect) return log.error("不存在组件 " + path + " (ScrollView)");
  content = contentOf(*scrollRect);
  if (!content)
    return log.error("不存在节点 " + path + "/" + scrollRect->contentPath + " (content)");
  gridLayoutGroup = content->sceneObject().getComponent<engine::GridLayoutGroup>();
  if (!gridLayoutGroup)
    return log.error("不存在组件 " + content->sceneObject().path() + " (GridLayoutGroup)");
  originalCellSize = gridLayoutGroup->cellSize;
  // Matching the backup to the offset here keeps the first stepFrame from taking the initial value
  // for a change and starting a glide.
  finalPosOffsetBackup = finalPosOffset;
  // The early returns above leave this false, and stepFrame and onEndDrag then leave the view
  // alone.
  ready_ = true;
  rebuildPages();
}

void PageAdsorbScrollview::rebuildPages() {
  auto* c = content.get();
  auto* grid = gridLayoutGroup.get();
  if (!c || !grid) return;
  pageCount = static_cast<int>(c->sceneObject().childCount());
  pagesData.assign(static_cast<std::size_t>(pageCount), 0);
  for (int i = 0; i < pageCount; ++i) {
    float& page = pagesData[static_cast<std::size_t>(i)];
    // Five horizontal pages become 0, 0.25, 0.5, 0.75 and 1.
    if (scrollType == ScrollType::Vertical)
      page =
          finalPosOffset + (i == 0 ? 0
                                   : grid->cellSize.y * static_cast<float>(i) + grid->padding.top +
                                         grid->spacing.y * static_cast<float>(i - 1));
    else  // a single page sits at the start rather than dividing by zero
      page = pageCount > 1 ? static_cast<float>(i) / static_cast<float>(pageCount - 1) : 0;
  }
  // The children may have become fewer: with index 4 and three pages left it becomes 2, so the
  // lookup in stepFrame stays inside pagesData. With no pages it becomes 0, and stepFrame tests
  // for the empty list.
  if (currentIndex >= pageCount) currentIndex = std::max(0, pageCount - 1);
}

// An index outside the current pages is ignored. A call during a glide starts a new one from
// wherever the content is, because both start positions are read again and the timer returns to 0.
void PageAdsorbScrollview::ScrollTo(int index) {
  if (index < 0 || index >= pageCount) return;
  currentIndex = index;
  timer = 0;
  isMoving = true;
  if (auto* c = content.get()) startMovePosV2 = c->anchoredPosition();
  if (auto* view = scrollRect.get()) startMovePos = view->normalizedPosition().x;
}

void PageAdsorbScrollview::onUpdate() {
  stepFrame(static_cast<float>(snapClock().unscaledDeltaTime),
            static_cast<float>(snapClock().deltaTime));
}

void PageAdsorbScrollview::stepFrame(float unscaledDelta, float delta) {
  auto* view = scrollRect.get();
  auto* c = content.get();
  if (!ready_ || !view || !c) return;
  if (!isMoving) {
    view->stopMovement();  // the view's own inertia never runs
  } else {
    // With moveSpeed 5 the timer gains 5 per second, so a glide lasts about 0.2 seconds. Capping t
    // at 1 makes a long frame land on the page instead of past it.
    timer += unscaledDelta * moveSpeed;
    const float t = std::min(timer, 1.0f);
    const float page = pagesData.empty() ? 0 : pagesData[static_cast<std::size_t>(currentIndex)];
    if (scrollType == ScrollType::Vertical)
      c->setAnchoredPosition({startMovePosV2.x, engine::lerp(startMovePosV2.y, page, t)});
    else
      view->setNormalizedPositionOnAxis(engine::lerp(startMovePos, page, t), 0);
    // Once the timer is above 1, the step just done has used t = 1, so the content is already on
    // its page when the glide ends.
    if (timer > 1) {
      isMoving = false;
      view->stopMovement();
    }
  }
  if (!isDraging && isAutoScroll && pageCount > 0) {
    // This timer grows by delta, not by the unscaled time that drives the glide, and it stands
    // still during a drag. The modulo below leads from the last page to the first: (2 + 1) % 3 is
    // 0.
    autotimer += delta;
    if (autotimer > AutoTime) {
      autotimer = 0;
      ScrollTo((currentIndex + 1) % pageCount);
    }
  }
  // Comparing the child count on each frame picks up added or removed pages without a call from
  // outside. The rebuild alone does not move the content.
  if (static_cast<int>(c->sceneObject().childCount()) != pageCount) rebuildPages();
  // A new offset shifts the vertical pages, so the current page is approached again at its new
  // position.
  if (finalPosOffset != finalPosOffsetBackup) {
    finalPosOffsetBackup = finalPosOffset;
    rebuildPages();
    ScrollTo(currentIndex);
  }
}

void PageAdsorbScrollview::onBeginDrag(engine::PointerEventData& e) {
  isDraging = true;
  beginDragPointerPos = e.position;
}

void PageAdsorbScrollview::onEndDrag(engine::PointerEventData& e) {
  auto* view = scrollRect.get();
  auto* c = content.get();
  if (ready_ && view && c && pageCount > 0) {
    int best = 0;
    if (scrollType == ScrollType::Vertical) {
      const float a = c->anchoredPosition().y;
      // The drag direction biases the choice by distanceOffset. With pages at 0 and 100 and an
      // offset of 20, an upward drag released at 40 compares 60 - 20 with 40 + 20 and takes page
      // 1; a downward drag released at 60 compares 40 + 20 with 60 - 20 and takes page 0. An
      // offset of 0 gives the plain nearest page.
      const float s = e.position.y - beginDragPointerPos.y < 0 ? -1.0f : 1.0f;
      for (int i = 0; i < pageCount; ++i) {
        const float mine =
            std::fabs(pagesData[static_cast<std::size_t>(i)] - a) - s * distanceOffset;
        const float held =
            std::fabs(pagesData[static_cast<std::size_t>(best)] - a) + s * distanceOffset;
        if (mine < held) best = i;
      }
    } else {
      const float p = view->normalizedPosition().x;
      for (int i = 1; i < pageCount; ++i)
        if (std::fabs(pagesData[static_cast<std::size_t>(i)] - p) <
            std::fabs(pagesData[static_cast<std::size_t>(best)] - p))
          best = i;
    }
    ScrollTo(best);
  }
  isDraging = false;
  // Restarting the count gives the page a full AutoTime after a drag before the next automatic
  // turn.
  autotimer = 0;
}

// ScrollPage

void ScrollPage::findScrollView() {
  // The lookup runs only while the reference is empty. The public page calls come through here
  // too, so they do not depend on onStart having run.
  if (!scrollRect) scrollRect = sceneObject().getComponent<engine::ScrollView>();
}

void ScrollPage::onStart() {
  findScrollView();
}

// Needs scrollRect to be set; fixedStep and onEndDrag test it before calling.
float ScrollPage::position() const {
  const Vec2 p = scrollRect->normalizedPosition();
  return axis() == 0 ? p.x : p.y;
}

void ScrollPage::UpdatePages() {
  findScrollView();
  auto* view = scrollRect.get();
  engine::UIElement* c = view ? contentOf(*view) : nullptr;
  if (!c) return;
  std::size_t active = 0;
  for (std::size_t i = 0; i < c->sceneObject().childCount(); ++i)
    if (c->sceneObject().child(i).activeSelf()) ++active;
  // An unchanged count means unchanged positions, since these depend on nothing else. With no
  // active child the previous pages stay.
  if (active == 0 || active == pages.size()) return;
  // Three active children give 0, 0.5 and 1. A single one keeps the 0 assigned here, as the loop
  // would divide by zero.
  pages.assign(active, 0);
  for (std::size_t i = 0; active > 1 && i < active; ++i)
    pages[i] = static_cast<float>(i) / static_cast<float>(active - 1);
}

void ScrollPage::onFixedUpdate() {
  fixedStep(static_cast<float>(snapClock().fixedDeltaTime));
}

void ScrollPage::fixedStep(float stepDuration) {
  UpdatePages();
  auto* view = scrollRect.get();
  if (!view || isDrag || pages.size() < 2) return;
  // Each step covers a share of what is left: with smooting 4 and a step of 0.02 seconds that is 8
  // percent, so the movement slows near the page. The cap at 1 prevents overshooting on long
  // steps.
  view->setNormalizedPositionOnAxis(
      engine::lerp(position(), targetNormalizedPosition, std::min(1.0f, stepDuration * smooting)),
      axis());
}

void ScrollPage::onBeginDrag(engine::PointerEventData&) {
  isDrag = true;
}

void ScrollPage::onEndDrag(engine::PointerEventData&) {
  isDrag = false;
  findScrollView();
  auto* view = scrollRect.get();
  engine::UIElement* c = view ? contentOf(*view) : nullptr;
  if (!view || !c || pages.empty()) return;
  const float v = axis() == 0 ? view->velocity.x : view->velocity.y;
  const float length = axis() == 0 ? c->rect().width : c->rect().height;
  const float p = position();
  // Where the view's own deceleration would carry the content, in normalised units.
  float shift = 0;
  // Both values end up in divisors, hence the test. A negative velocity gives a positive shift,
  // that is, towards higher page indices, which agrees with the step chosen further down.
  if (v != 0 && length > 0) {
    const float k =
        std::pow(view->decelerationRate, static_cast<float>(snapClock().unscaledDeltaTime));
    const float a = v * k;
    const float t = v / a;
    shift = -(v * t - 0.5f * a * t * t) / length;
  }
  const int count = static_cast<int>(pages.size());
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (std::fabs(pages[static_cast<std::size_t>(i)] - p) <
        std::fabs(pages[static_cast<std::size_t>(best)] - p))
      best = i;
  // A flick counts only if the nearest page is still the current one; a drag that already reached
  // another page does not turn a second. As pages[0] is 0, pages[1] is the page spacing: with five
  // pages half of it is 0.125, so from page 1 at 0.25 a projected position of 0.39 turns the page.
  // The clamp holds the ends.
  if (best == currentPageIndex && count >= 2 && v != 0 &&
      std::fabs(p + shift - pages[static_cast<std::size_t>(best)]) > pages[1] * 0.5f)
    best = std::clamp(best + (v < 0 ? 1 : -1), 0, count - 1);
  if (best != currentPageIndex) {
    currentPageIndex = best;
    if (OnPageChanged) {
      // The copy keeps the function alive while it runs, even if the listener replaces
      // OnPageChanged.
      const PageChanged keep = OnPageChanged;
      try {
        keep(count, best);
      } catch (const engine::ScriptError& e) {
        engine::reportScriptError(e, "ScrollPage \"" + sceneObject().path() + "\" OnPageChanged");
      }
    }
  }
  targetNormalizedPosition = pages[static_cast<std::size_t>(best)];
  // Leftover velocity would otherwise move the view against the easing in fixedStep.
  view->stopMovement();
}

// Returns -1 without a scroll view and the unchanged index while there are no pages. At the last
// page the clamp keeps the index. OnPageChanged is not called; only onEndDrag does that.
int ScrollPage::MoveNext() {
  findScrollView();
  if (!scrollRect) return -1;
  if (pages.empty()) return currentPageIndex;
  currentPageIndex = std::clamp(currentPageIndex + 1, 0, static_cast<int>(pages.size()) - 1);
  targetNormalizedPosition = pages[static_cast<std::size_t>(currentPageIndex)];
  return currentPageIndex;
}

int ScrollPage::MovePrevious() {
  findScrollView();
  if (!scrollRect) return -1;
  if (pages.empty()) return currentPageIndex;
  currentPageIndex = std::clamp(currentPageIndex - 1, 0, static_cast<int>(pages.size()) - 1);
  targetNormalizedPosition = pages[static_cast<std::size_t>(currentPageIndex)];
  return currentPageIndex;
}

int ScrollPage::LocatePage(int page) {
  UpdatePages();
  if (pages.empty()) return currentPageIndex;
  currentPageIndex = std::clamp(page, 0, static_cast<int>(pages.size()) - 1);
  targetNormalizedPosition = pages[static_cast<std::size_t>(currentPageIndex)];
  // Setting the target alone would make fixedStep ease there; this task jumps to the page at the
  // end of the frame, and the equal target then holds the view in place.
  startTask(placeAtEndOfFrame(engine::Ref<ScrollPage>(this), targetNormalizedPosition));
  return currentPageIndex;
}

// The reference is checked again after the wait because the component may be gone by then. Both
// parameters are taken by value, so they live in the coroutine itself.
engine::Task ScrollPage::placeAtEndOfFrame(engine::Ref<ScrollPage> self, float position) {
  co_await engine::endOfFrame();
  if (auto* s = self.get(); s && s->scrollRect)
    s->scrollRect->setNormalizedPositionOnAxis(position, s->axis());
}

}  // namespace morvane
