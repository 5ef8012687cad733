#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/task.h"
#include "engine/tracked.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_element.h"

namespace morvane {

// Turns the engine scroll view on the same object into a paged view whose pages are the
// children of a grid-laid-out content: after a drag the content glides to a page; pages can
// also advance on a timer. Configured in the UI template only.
class PageAdsorbScrollview : public engine::Component,
                             public engine::BeginDragHandler,
                             public engine::EndDragHandler {
 public:
  enum class ScrollType { Horizontal = 0, Vertical = 1 };

  PageAdsorbScrollview() : engine::Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "PageAdsorbScrollview"; }

  engine::Ref<engine::ScrollView> scrollRect;
  engine::Ref<engine::UIElement> content;
  engine::Ref<engine::GridLayoutGroup> gridLayoutGroup;
  int pageCount = 0;
  std::vector<float> pagesData;
  float timer = 0;
  float startMovePos = 0;
  engine::Vec2 startMovePosV2;
  int currentIndex = 0;
  bool isMoving = false, isDraging = false;
  engine::Vec2 beginDragPointerPos;
  float autotimer = 0;
  float finalPosOffsetBackup = 0;
  engine::Vec2 originalCellSize;
  ScrollType scrollType = ScrollType::Vertical;
  float moveSpeed = 5;
  float finalPosOffset = 0;
  float distanceOffset = 0;
  bool isAutoScroll = true;
  float AutoTime = 1;

  // Glides to a page.
  void ScrollTo(int index);
  void onBeginDrag(engine::PointerEventData& e) override;
  void onEndDrag(engine::PointerEventData& e) override;
  // One frame's work with the frame's (unscaled) duration; the update runs it.
  void stepFrame(float unscaledDelta, float delta);

 protected:
  void onStart() override;
  void onUpdate() override;

 private:
  void rebuildPages();
  bool ready_ = false;  // the scroll view, its content and grid were found
};

// Pages of the engine scroll view on the same object are its content's active children, spread
// evenly over the normalised range; a flick turns one page when it would carry the content more
// than half a page away; the view eases towards its page on each fixed step.
class ScrollPage : public engine::Component,
                   public engine::BeginDragHandler,
                   public engine::EndDragHandler {
 public:
  enum class Movement { Horizontal = 0, Vertical = 1 };
  using PageChanged = std::function<void(int pageCount, int pageIndex)>;

  ScrollPage() : engine::Component(engine::FrameHooks::FixedUpdate) {}
  std::string typeName() const override { return "ScrollPage"; }

  engine::Ref<engine::ScrollView> scrollRect;
  Movement moveMent = Movement::Horizontal;
  std::vector<float> pages;
  int currentPageIndex = 0;
  float smooting = 4;
  float targetNormalizedPosition = 0;
  PageChanged OnPageChanged;
  bool isDrag = false;

  void UpdatePages();
  int MoveNext();
  int MovePrevious();
  int LocatePage(int page);
  void onBeginDrag(engine::PointerEventData& e) override;
  void onEndDrag(engine::PointerEventData& e) override;
  // One fixed step of the given length; the fixed update runs it.
  void fixedStep(float stepDuration);

 protected:
  void onStart() override;
  void onFixedUpdate() override;

 private:
  int axis() const { return moveMent == Movement::Horizontal ? 0 : 1; }
  float position() const;
  void findScrollView();
  static engine::Task placeAtEndOfFrame(engine::Ref<ScrollPage> self, float position);
};

}  // namespace morvane
