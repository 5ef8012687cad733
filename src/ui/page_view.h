#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/tween/tween.h"
#include "engine/ui/button.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/ui_element.h"
#include "luabind/ref.h"
#include "src/ui/wrap_scroll.h"

namespace morvane {

// A strip of pages shown one at a time: a drag moves the strip with the finger, a fast flick
// turns one page, a slow release settles on the nearest page; with wrapping the strip is endless.
class PageView : public engine::Component,
                 public engine::BeginDragHandler,
                 public engine::DragHandler,
                 public engine::EndDragHandler {
 public:
  static constexpr double fAutoScrollTime = 0.1;
  static constexpr int NUMBER_OF_TOUCH_DELTA = 5;

  PageView() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "PageView"; }

  engine::Ref<engine::UIElement> content;
  engine::Ref<engine::UIElement> viewport;
  std::string contentPath, viewportPath;  // as templates name them
  WrapScrollType scrollType = WrapScrollType::Horizontal;
  std::vector<engine::Ref<engine::UIElement>> m_listElts;
  std::vector<engine::Ref<engine::UIElement>> m_oriItemOrder;
  bool enableDrag = true;
  bool enableWrap = false;
  bool isScrolling = false;
  engine::Vec2 m_rectViewPort;
  int m_nCurIndex = 0;
  std::deque<engine::Vec2> _touchMoveDelta;
  std::deque<float> _touchTimeDelta;
  float _prevTouchTimestamp = 0;
  engine::Ref<engine::Tween> _scrollTween;
  luabind::LuaFunction m_luaOnItemChanged;

  void AddListItem(engine::UIElement* item);
  void SetItemsChangeListener(luabind::LuaFunction func);
  void ScrollToIndex(int index, double duration = fAutoScrollTime);
  void ClearItems();
  void ArrageItems();
  int PageIndex() const;
  int PageCount() const { return static_cast<int>(m_oriItemOrder.size()); }
  void resolvePaths();

  void onBeginDrag(engine::PointerEventData& e) override;
  void onDrag(engine::PointerEventData& e) override;
  void onEndDrag(engine::PointerEventData& e) override;

 protected:
  void onStart() override;
  void onDestroy() override;

 private:
  bool horizontal() const { return scrollType == WrapScrollType::Horizontal; }
  int count() const { return static_cast<int>(m_listElts.size()); }
  void prune();
  void wrapStep(engine::Vec2 delta);
  void PopBottom();
  void PushCeil();
  void getTouchDelta(engine::Vec2 delta);
  void startMagneticScroll();
  void _scrollToIndex(int index, double duration);
  void killRunning();
};

// A book of numbered pages shown with two page elements (front and back) that swap after each
// turn; the script's page handler fills an element with a page number when asked.
class RecurPageScroll : public engine::Component,
                        public engine::DragHandler,
                        public engine::EndDragHandler {
 public:
  RecurPageScroll() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "RecurPageScroll"; }

  int pageIndex = 1;
  engine::Ref<engine::UIElement> frontPage, backPage;
  engine::Ref<engine::Button> btnPrev, btnNext;
  std::string frontPagePath, backPagePath, btnPrevPath, btnNextPath;  // as templates name them
  bool enableDrag = false;
  engine::Ref<engine::UIElement> scrollRect;
  float width = 0;
  float dragThreshold = 0;
  luabind::LuaFunction pageHandler;
  luabind::LuaFunction UISyncFunc;
  int slideDir = 0;
  int pageCount = 0;

  void InitPageScroll(luabind::LuaFunction handler, int totalPage, luabind::LuaFunction syncFunc);
  void ScrollToPage(int newIndex, bool anim);
  void ScrollPage(int dir);
  void resolvePaths();

  void onDrag(engine::PointerEventData& e) override;
  void onEndDrag(engine::PointerEventData& e) override;

 protected:
  void onStart() override;
  void onDestroy() override;

 private:
  void SyncState();
  void fill(engine::UIElement* page, int number);
  float dragDistance(const engine::PointerEventData& e) const;
  void setLocalX(engine::UIElement* page, float x);
  // Both pages glide over `seconds`: the front to frontX, the back to backX (when moveBack);
  // the front's arrival runs `done`.
  void glide(float frontX, bool moveBack, float backX, double seconds, std::function<void()> done);
  void swapAfterTurn(int newIndex);
};

}  // namespace morvane
