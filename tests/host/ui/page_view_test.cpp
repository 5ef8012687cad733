/*
 * Checks two paged views: PageView, which slides a strip of pages and settles on one, and
 * RecurPageScroll, which shows a ten-page book with two page elements. Drag handlers are called
 * directly while step() runs engine frames of 1/60 s, so drag speeds and animation lengths follow
 * from the number of steps. Lua callbacks write notes, and calls() returns them joined by commas
 * to show which page was reported or filled.
 */
#include "src/ui/page_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/input.h"
#include "engine/ui/button.h"
#include "engine/ui/pointer_event_data.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::PointerEventData;
using engine::Vec2;

// Four pages 300 x 200 in a 300 x 200 window.
class PageViewTest : public testing::UiListFixture {
 protected:
  PageViewTest() {
    engine::Input::instance().clear();
    lua().doString("function changed(go) note('page ' .. go.name) end");
  }
  // The content, the wrap flag and the pages are all set before the first step, because the layout
  // is made when the view starts. Notes from the start are cleared, so tests see only their own.
  PageView& pages(bool wrap = false) {
    viewportAndContent({300, 200}, {300, 200});
    viewport_->setPivot({0, 1});
    auto& p = viewport_->sceneObject().addComponent<PageView>();
    p.content = content_;
    p.enableWrap = wrap;
    for (int i = 0; i < 4; ++i)
      p.AddListItem(&element("Page" + std::to_string(i), {300, 200}, &content_->sceneObject()));
    p.SetItemsChangeListener(lua().function("changed"));
    step(10);  // starts: lays the pages out and shows the first
    clearCalls();
    return p;
  }
  static PointerEventData moved(float dx) {
    PointerEventData e;
    e.delta = {dx, 0};
    return e;
  }
  // The strip moves left by 300 for each page, so page 2 rests at -600.
  float x() const { return content_->anchoredPosition().x; }
};

TEST_F(PageViewTest, AFastFlickTurnsOnePageAndASlowOneSettlesOnTheNearest) {
  struct Case {
    float perFrame;  // three drag steps one frame apart, then a release that does not move
    int page;
  };
  const Case cases[] = {
      {-20, 1},  // 60 units in 0.05 s: 1200 units/s, past 1000: the next page
      {-15, 0},  // 900 units/s: back to the nearest, the first
  };
  for (const Case& c : cases) {
    auto& p = pages();
    ASSERT_EQ(p.PageCount(), 4);
    auto begin = moved(0);
    p.onBeginDrag(begin);
    for (int i = 0; i < 3; ++i) {
      // The frame before each drag gives the samples their spacing: three frames are 0.05 s, so 45
      // units make 900 units/s.
      step();
      auto e = moved(c.perFrame);
      p.onDrag(e);
    }
    EXPECT_FLOAT_EQ(x(), 3 * c.perFrame);
    auto end = moved(0);
    p.onEndDrag(end);
    EXPECT_TRUE(p.isScrolling);
    step(10);  // 0.1 s and a frame
    EXPECT_FALSE(p.isScrolling);
    EXPECT_EQ(p.PageIndex(), c.page);
    EXPECT_FLOAT_EQ(x(), -300.0f * c.page);
    // The listener is told once when the view settles, even when it returns to the page it started
    // from.
    EXPECT_EQ(calls(), "page Page" + std::to_string(c.page));
  }
}

TEST_F(PageViewTest, SamplesSpanningHalfASecondGiveNoSpeed) {
  // The two outcomes differ on purpose: a flick would turn one page to 1, while the nearest page
  // to the drag's end is 2.
  auto& p = pages();
  auto begin = moved(0);
  p.onBeginDrag(begin);
  step(31);              // 0.52 s
  auto e = moved(-600);  // measured, this would be a 1150 units/s flick to page 1
  p.onDrag(e);
  auto end = moved(0);
  p.onEndDrag(end);
  step(10);
  EXPECT_EQ(p.PageIndex(), 2);  // the page nearest to -600
}

TEST_F(PageViewTest, WrappingMovesTheLastPageToTheFrontWhenDraggedRightAtTheFirst) {
  auto& p = pages(true);
  auto begin = moved(0);
  p.onBeginDrag(begin);
  auto e = moved(40);
  p.onDrag(e);
  EXPECT_EQ(p.m_listElts.front()->sceneObject().name(), "Page3");
  // The list is in display order, so moving Page3 to the front makes the current page second in
  // it.
  EXPECT_EQ(p.m_nCurIndex, 1);
  // The strip shifts back by one page width to make up for the page put in front, so the visible
  // page stays under the finger.
  EXPECT_FLOAT_EQ(x(), 40 - 300);
  EXPECT_EQ(p.PageIndex(), 0);  // still the first page in the order added
  p.ScrollToIndex(9);           // out of range: ignored
  EXPECT_EQ(calls(), "");
}

// Ten pages in a 640-wide book.
class RecurPageScrollTest : public testing::UiListFixture {
 protected:
  RecurPageScrollTest() {
    engine::Input::instance().clear();
    lua().doString(R"(
      function fill(go, n) note(go.name .. '=' .. n) end
      function sync(n) note('sync ' .. n) end
    )");
  }
  // Page A starts in front and B behind it. One frame runs before InitPageScroll, which fills both
  // at once with pages 1 and 2.
  RecurPageScroll& book() {
    auto& own = element("Book", {640, 400});
    auto& r = own.sceneObject().addComponent<RecurPageScroll>();
    r.frontPage = &element("A", {640, 400}, &own.sceneObject());
    r.backPage = &element("B", {640, 400}, &own.sceneObject());
    auto& next = element("Next", {50, 50}, &own.sceneObject());
    r.btnNext = &next.sceneObject().addComponent<engine::Button>();
    step();
    r.InitPageScroll(lua().function("fill"), 10, lua().function("sync"));
    return r;
  }
  // The distance is given by the press and current positions; delta stays unset.
  PointerEventData dragTo(float dx) const {
    PointerEventData e;
    e.pressPosition = {540, 960};  // the book's centre on the 1080 x 1920 screen
    e.position = {540 + dx, 960};
    return e;
  }
  // Dragging is disabled while a page turns, so this counts the length of the animation. The cap
  // of 200 ends the loop if input never comes back.
  int framesUntilInput(RecurPageScroll& r) {
    int frames = 0;
    while (!r.enableDrag && frames < 200) {
      step();
      ++frames;
    }
    return frames;
  }
};

TEST_F(RecurPageScrollTest, TurnsStopAtTheLastPageAndTheNextButtonGoes) {
  auto& r = book();
  EXPECT_EQ(calls(), "A=1,B=2");
  // A quarter of the book's width of 640.
  EXPECT_FLOAT_EQ(r.dragThreshold, 160);
  r.ScrollToPage(9, false);
  r.ScrollPage(1);
  const int frames = framesUntilInput(r);  // 0.3 s: 18 frames of 1/60 s
  EXPECT_GE(frames, 18);
  EXPECT_LE(frames, 19);
  EXPECT_EQ(r.pageIndex, 10);
  EXPECT_FALSE(r.btnNext->sceneObject().activeSelf());
  clearCalls();
  // There is no page after 10, so no animation starts, input stays enabled and nothing is filled
  // or synced.
  r.ScrollPage(1);
  EXPECT_TRUE(r.enableDrag);
  EXPECT_EQ(calls(), "");
  r.ScrollToPage(11, true);
  EXPECT_EQ(calls(), "");
}

TEST_F(RecurPageScrollTest, AQuarterWidthTurnsAndLessSnapsBackOverDistanceOver2560) {
  struct Case {
    float drag;
    int page;
  };
  // The threshold is inclusive: 160 turns the page and 159 does not.
  const Case cases[] = {{-159, 1}, {-160, 2}, {-640, 2}};
  for (const Case& c : cases) {
    auto& r = book();
    auto e = dragTo(c.drag);
    r.onDrag(e);
    EXPECT_FLOAT_EQ(r.frontPage->sceneObject().localPosition.x, c.drag);
    EXPECT_FLOAT_EQ(r.backPage->sceneObject().localPosition.x, c.drag + 640);
    r.onEndDrag(e);
    const int frames = framesUntilInput(r);
    // The time follows the distance dragged, not the distance left: 159 gives 3.73, so 4 frames,
    // and 640 gives 15 although the page is already a full width across.
    const int expected = static_cast<int>(std::ceil(std::fabs(c.drag) / 2560 * 60));
    EXPECT_GE(frames, expected) << c.drag;
    EXPECT_LE(frames, expected + 1) << c.drag;
    EXPECT_EQ(r.pageIndex, c.page) << c.drag;
    // After a turn or a snap back alike, the page in front rests at the origin.
    EXPECT_FLOAT_EQ(r.frontPage->sceneObject().localPosition.x, 0) << c.drag;
  }
}

}  // namespace
}  // namespace morvane
