#include "src/ui/wrap_scroll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/ui/pointer_event_data.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::PointerEventData;
using engine::UIElement;
using engine::Vec2;

// Five cards 200 wide in a 200 x 100 window (one card in view), or 100 high for a vertical one.
class WrapScrollTest : public testing::UiListFixture {
 protected:
  WrapScrollTest() {
    engine::Input::instance().clear();
    lua().doString(R"(
      function changed(go) note('item ' .. go.name) end
      function mid() note('mid') end
      function done() note('end') end
    )");
  }
  WrapScroll& carousel(WrapScrollType type = WrapScrollType::Horizontal, int count = 5) {
    const bool across = type == WrapScrollType::Horizontal;
    viewportAndContent({200, 100}, {0, 0});
    // The strip's local position 0 is its start: the content hangs from the window's pivot.
    viewport_->setPivot({0, 1});
    auto& w = viewport_->sceneObject().addComponent<WrapScroll>();
    w.content = content_;
    w.scrollType = type;
    for (int i = 0; i < count; ++i) {
      auto& card = element("Card" + std::to_string(i), across ? Vec2{200, 100} : Vec2{200, 100},
                           &content_->sceneObject());
      card.setAnchorMin({0, 1});
      card.setAnchorMax({0, 1});
      card.setPivot({0, 1});
      w.AddListItem(&card);
    }
    w.ArrangeItems();
    w.SetItemsChangeListener(lua().function("changed"));
    step();  // the carousel measures itself when it starts
    return w;
  }
  PointerEventData at(Vec2 delta) const {
    PointerEventData e;
    e.position = viewport_->localPointToWorld({100, -50});  // the window's centre
    e.delta = delta;
    return e;
  }
  void drag(WrapScroll& w, std::initializer_list<Vec2> steps) {
    auto e = at({});
    w.onBeginDrag(e);
    for (Vec2 d : steps) {
      auto s = at(d);
      w.onDrag(s);
    }
  }
  void release(WrapScroll& w) {
    auto e = at({});
    w.onEndDrag(e);
  }
  float contentX() const { return content_->sceneObject().localPosition.x; }
  float contentY() const { return content_->sceneObject().localPosition.y; }
  std::string name(const WrapScroll& w, int i) const {
    return w.m_listElts[static_cast<std::size_t>(i)]->sceneObject().name();
  }
};

TEST_F(WrapScrollTest, DragsTurnOneItemPastThirtyPercentAndSettleWithTheirDurations) {
  struct Case {
    float drag;  // content movement, in units (the window is 200 wide)
    int index;
    float seconds;  // steps x view factor (0.5) x baseSpeed (1.1 here) x ratio (0.3, slow)
  };
  const Case cases[] = {
      {-58, 0, 0.5f * 0.5f * 1.1f * 0.3f},  // 29%: back to the same card over half a step
      {-62, 1, 1 * 0.5f * 1.1f * 0.3f},     // 31% to the left: the next card
      {62, 4, 1 * 0.5f * 1.1f * 0.3f},      // to the right from the first: wraps to the last
  };
  for (const Case& c : cases) {
    clearCalls();
    auto& w = carousel();
    w.baseSpeed = 1.1f;  // settles over several 1/60 s frames
    drag(w, {{c.drag / 2, 0}, {c.drag / 2, 0}});
    EXPECT_TRUE(w.m_bDragging);
    release(w);
    EXPECT_FLOAT_EQ(w.m_timeDescendRatio, 0.3f);
    int frames = 0;
    while (w.m_bScrollTweening && frames < 100) {
      step();
      ++frames;
    }
    // The tween waits out the frame it was made in, then ends on the frame its time runs out.
    const int expected = static_cast<int>(std::ceil(c.seconds * 60));
    EXPECT_GE(frames, expected) << c.drag;
    EXPECT_LE(frames, expected + 1) << c.drag;
    EXPECT_EQ(name(w, w.m_nCurIndex), "Card" + std::to_string(c.index)) << c.drag;
    EXPECT_FLOAT_EQ(contentX(), -w.m_listElts[w.m_nCurIndex]->anchoredPosition().x);
    EXPECT_EQ(calls(), "item Card" + std::to_string(c.index));
    EXPECT_FLOAT_EQ(w.m_timeDescendRatio, 1);
  }
}

TEST_F(WrapScrollTest, AShortDragNeverStartsAndAFastReleaseTurnsAfterOneUnit) {
  auto& w = carousel();
  drag(w, {{-0.05f, 0}});  // under Move_Start
  EXPECT_FALSE(w.m_bDragging);
  release(w);
  EXPECT_FALSE(w.m_bScrollTweening);
  EXPECT_EQ(calls(), "");

  drag(w, {{-1.5f, 0}});
  auto e = at({});
  w.OnPropagateEndDrag(e, {-1000, 0});  // averaged with the drag's 0: 500 units/s
  EXPECT_FLOAT_EQ(w.m_timeDescendRatio, 1 * w.scrollSpeedRevise);
  step(5);
  EXPECT_EQ(w.m_nCurIndex, 1);
  EXPECT_EQ(calls(), "item Card1");
}

TEST_F(WrapScrollTest, PullingPastTheStartWrapsOnlyWithWrappingButVerticalStripsAlwaysWrap) {
  auto& w = carousel();
  const Vec2 card0 = w.m_listElts[0]->localPointToWorld({0, 0});
  drag(w, {{30, 0}});
  EXPECT_EQ(name(w, 0), "Card4");  // the last card moved to the front
  EXPECT_EQ(w.m_nCurIndex, 1);
  EXPECT_FLOAT_EQ(contentX(), 30 - 200);
  EXPECT_FLOAT_EQ(w.DragDelta(), 30);
  const Vec2 moved = w.m_listElts[1]->localPointToWorld({0, 0});
  EXPECT_FLOAT_EQ(moved.x, card0.x + 30);  // the view follows the finger, no jump

  auto& stops = carousel();
  stops.enableWrap = false;
  drag(stops, {{30, 0}});
  EXPECT_EQ(name(stops, 0), "Card0");
  EXPECT_EQ(contentX(), 0);

  auto& column = carousel(WrapScrollType::Vertival);
  column.enableWrap = false;
  drag(column, {{0, -30}});
  EXPECT_EQ(name(column, 0), "Card4");
  EXPECT_FLOAT_EQ(contentY(), -30 + 100);
}

TEST_F(WrapScrollTest, ScrollToIndexClampsDropsCallsWhileBusyAndJumpsInstantly) {
  auto& empty = carousel(WrapScrollType::Horizontal, 0);
  empty.ScrollToIndex(0);
  EXPECT_FALSE(empty.m_bScrollTweening);

  auto& w = carousel();
  w.ScrollToIndex(99);
  EXPECT_TRUE(w.m_bScrollTweening);
  w.ScrollToIndex(1, true, WrapScrollAnimateType::None, 2, lua().function("mid"),
                  lua().function("done"));  // dropped: a scroll is running
  step(10);
  EXPECT_EQ(w.m_nCurIndex, 4);
  EXPECT_FLOAT_EQ(contentX(), -800);
  EXPECT_EQ(calls(), "item Card4");

  clearCalls();
  w.ScrollToIndex(2, true, WrapScrollAnimateType::Golf, 2, lua().function("mid"),
                  lua().function("done"));
  EXPECT_FALSE(w.m_bScrollTweening);
  EXPECT_FLOAT_EQ(contentX(), -400);
  EXPECT_EQ(calls(), "item Card2");

  EXPECT_EQ(w.EltIndex(viewport_), -1);
  EXPECT_EQ(w.EltIndex(viewport_, true), 0);
  w.RemoveItem("Card0");
  EXPECT_EQ(w.m_listElts.size(), 4u);
  EXPECT_EQ(w.m_nCurIndex, 1);  // Card2 is now second
}

TEST_F(WrapScrollTest, GolfSwingCallsMidThenEndAndLandsOnTheItem) {
  auto& w = carousel();
  w.ScrollToIndex(3, false, WrapScrollAnimateType::Golf, 0.6f, lua().function("mid"),
                  lua().function("done"));
  // Back swing (0.15 s), down (0.03 s), then mid; a wait of 0.15 s and the last 0.09 s; end.
  step(6);
  EXPECT_EQ(calls(), "item Card3");
  step(10);
  EXPECT_EQ(calls(), "item Card3,mid");
  step(30);
  EXPECT_EQ(calls(), "item Card3,mid,end");
  EXPECT_FLOAT_EQ(contentX(), -600);
  EXPECT_EQ(w.m_nCurIndex, 3);
  EXPECT_FALSE(w.m_bScrollTweening);
}

TEST_F(WrapScrollTest, ItemsDestroyedByScriptsDuringADragAreDroppedFromTheStrip) {
  auto& w = carousel();
  drag(w, {{-30, 0}});
  lua().set("card", &w.m_listElts[1]->sceneObject());
  lua().doString("card:Destroy()");
  step();  // gone at the end of the frame
  auto e = at({-40, 0});
  w.onDrag(e);
  release(w);
  step(5);
  EXPECT_EQ(w.m_listElts.size(), 4u);
  EXPECT_EQ(name(w, w.m_nCurIndex), "Card2");  // the next card, now second
  w.ScrollToIndex(3);
  step(10);  // two cards over 0.1 s
  EXPECT_EQ(name(w, 3), "Card4");
  EXPECT_FLOAT_EQ(contentX(), -600);
}

TEST_F(WrapScrollTest, TerminateScrollPicksTheItemUnderTheStrip) {
  auto& w = carousel();
  content_->sceneObject().localPosition.x = -450;  // a = -0.5 + 2.25 = 1.75: item 2
  w.TerminateScroll();
  EXPECT_EQ(w.m_nCurIndex, 2);
  EXPECT_EQ(calls(), "item Card2");
  w.m_sizeViewPort = {0, 0};  // a window of no size: the current card stays
  content_->sceneObject().localPosition.x = -50;
  w.TerminateScroll();
  EXPECT_EQ(w.m_nCurIndex, 2);
}

TEST_F(WrapScrollTest, ValueZonesCallTheirFunctionOnEveryChange) {
  viewportAndContent({200, 100}, {800, 100});
  auto& v = viewport_->sceneObject().addComponent<ValChangedWrapScroll>();
  v.vertical = false;  // the zone follows x
  lua().doString(R"(
    function left() note('left') end
    function middle() note('middle') end
    function right() note('right') end
  )");
  v.SetLeftFunction(lua().function("left"));
  v.SetMidFunction(lua().function("middle"));
  v.SetRightFunction(lua().function("right"));
  for (float x : {0.29f, 0.3f, 0.5f, 0.7f}) v.OnValueChanged({x, 0});
  EXPECT_EQ(calls(), "left,middle,middle,right");
  v.SetLeftThreshold(1.5f);
  EXPECT_FLOAT_EQ(v.LeftThreshold, 0.3f);
  v.SetValChanged({0.1f, 0});
  EXPECT_EQ(v.curIndex, -1);
  EXPECT_EQ(calls(), "left,middle,middle,right");
}

}  // namespace
}  // namespace morvane
