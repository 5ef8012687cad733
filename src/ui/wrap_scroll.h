#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/ui_element.h"
#include "luabind/ref.h"

namespace morvane {

enum class WrapScrollType { Vertival = 0, Horizontal = 1 };
enum class WrapScrollAnimateType { None = 0, Golf = 1, LinearLeft = 2, LinerRight = 3 };

// A carousel: items laid end to end in a strip, one of them current and brought into view. A
// drag turns one item forward or back and the strip settles on it; with wrapping the strip is
// endless (the far-end item moves over to the near end as the strip is pulled past an end).
// The items are the scripts' UI elements; the carousel never makes or clones any.
class WrapScroll : public engine::Component,
                   public engine::BeginDragHandler,
                   public engine::DragHandler,
                   public engine::EndDragHandler {
 public:
  static constexpr float Move_Start = 0.1f;

  WrapScroll() : engine::Component(engine::FrameHooks::None) {}
  std::string typeName() const override { return "WrapScroll"; }

  engine::Ref<engine::UIElement> content;
  engine::Ref<engine::UIElement> viewport;
  std::string contentPath, viewportPath;  // as templates name them
  WrapScrollType scrollType = WrapScrollType::Horizontal;
  std::vector<engine::Ref<engine::UIElement>> m_listElts;
  bool enableDrag = true;
  bool enableWrap = true;
  float sliderRatio = 0.3f;
  float restrainedMoveRatio = 0.4f;
  float baseSpeed = 0.1f;
  float scrollSpeedRevise = 1;
  float Speed_Peak = 400;
  float m_timeDescendRatio = 1;
  engine::Vec2 m_posBegin;
  engine::Vec2 m_sizeViewPort;
  int m_nCurIndex = 0;
  engine::Ref<engine::UIElement> m_curElt;
  bool m_bScrollTweening = false;
  bool m_bHighlighting = false;
  bool m_bDragging = false;
  engine::Vec2 m_vDescendingTarget;
  engine::Vec2 m_vSpeed;
  luabind::LuaFunction m_luaOnItemChanged;
  std::vector<engine::Ref<engine::UIElement>> reservedElts;
  engine::Ref<engine::UIElement> rtWScroll;
  engine::Vec2 slidePivotSizeWScroll;
  engine::Vec2 slideSizeWScroll;
  std::vector<engine::Ref<engine::UIElement>> m_originalElmList;

  float DragDelta() const;
  // Finds content and viewport by their template paths while they are unset.
  void resolvePaths();

  void AddListItem(engine::UIElement* item);
  void InsertItem(engine::UIElement* item, int index);
  void RemoveItem(int index);
  void RemoveItem(engine::UIElement* item);
  void RemoveItem(const std::string& name);
  void ArrangeItems();
  void resortList();
  void ClearItems(bool destroy = false);
  void ResetState();
  int EltIndex(engine::UIElement* item, bool forCurrent = false) const;
  void ReserveItem(engine::UIElement* item, bool reserve);
  void ReserveItem(const std::string& name, bool reserve);
  void SetItemsChangeListener(luabind::LuaFunction func);
  void ScrollToIndex(int index, bool instant = false,
                     WrapScrollAnimateType animateType = WrapScrollAnimateType::None,
                     float duration = 2, luabind::LuaFunction scrollMidFunc = {},
                     luabind::LuaFunction scrollEndFunc = {}, float xSpeed = 0, float ySpeed = 0);
  void ScrollToItem(engine::UIElement* item, bool instant = false,
                    WrapScrollAnimateType animateType = WrapScrollAnimateType::None,
                    float duration = 2, luabind::LuaFunction scrollMidFunc = {},
                    luabind::LuaFunction scrollEndFunc = {});
  void ScrollToItem(const std::string& name, bool instant = false,
                    WrapScrollAnimateType animateType = WrapScrollAnimateType::None,
                    float duration = 2, luabind::LuaFunction scrollMidFunc = {},
                    luabind::LuaFunction scrollEndFunc = {});

  void onBeginDrag(engine::PointerEventData& e) override;
  void onDrag(engine::PointerEventData& e) override;
  void onEndDrag(engine::PointerEventData& e) override;
  void OnPropagateEndDrag(engine::PointerEventData& e, engine::Vec2 speed);

  // Internal steps, public for tests on fixed frames.
  engine::Vec2 OnScrollValueChanged(engine::Vec2 delta, bool force);
  bool MoveScroll(engine::Vec2 delta);
  engine::UIElement* PopBottom();
  engine::UIElement* PushCeil();
  void AfterScroll(engine::UIElement* item);
  void EndDrag(engine::PointerEventData& e, engine::Vec2 releaseSpeed);
  void TerminateScroll();

 protected:
  void onStart() override;
  void onDestroy() override;

 private:
  bool horizontal() const { return scrollType == WrapScrollType::Horizontal; }
  bool vertical() const { return scrollType == WrapScrollType::Vertival; }
  int count() const { return static_cast<int>(m_listElts.size()); }
  void prune();
  engine::Vec2 contentLocal() const;
  void setContentLocal(engine::Vec2 p);
  void activate(int index);
  void adopt(engine::UIElement& item);
  void removeAt(int index);
  void notifyItemChanged(engine::UIElement* item);
  engine::Vec2 firstTouchSpeed() const;
};

// A standard scroll view that calls one of three script functions on every change of its
// position, by the zone the position lies in (left, middle, right).
class ValChangedWrapScroll : public engine::ScrollView {
 public:
  std::string typeName() const override { return "ValChangedWrapScroll"; }

  engine::Vec2 valChanged;
  float LeftThreshold = 0.3f;
  float RightThreshold = 0.7f;
  int lastIndex = -1, curIndex = -1;
  luabind::LuaFunction leftFunction, midFunction, rightFunction;

  void SetLeftThreshold(float num);
  void SetRightThreshold(float num);
  void SetLeftFunction(luabind::LuaFunction func);
  void SetMidFunction(luabind::LuaFunction func);
  void SetRightFunction(luabind::LuaFunction func);
  // A script's write: recomputes the zone without calling any function.
  void SetValChanged(engine::Vec2 value);
  // One change of the position (the view's own notification calls it).
  void OnValueChanged(engine::Vec2 position);

 protected:
  void onCreate() override;
  void onDestroy() override;

 private:
  int zoneOf(engine::Vec2 position) const;
};

}  // namespace morvane
