/*
 * Drives a vertical list that shows many entries through a small pool of recycled views, and
 * checks which view holds which entry, where it is placed and how far the content scrolls. Each
 * view reports its fills to a Lua function, so calls() reads as view=entry in the order of the
 * fills. Most tests use rows of 100 in a window of 500, so positions turn into entry numbers by
 * dividing by 100. Tests that compare fills make a first update, clear the notes and then scroll.
 * Frames are stepped by hand.
 */
#include "src/ui/recur_wrap_scroll.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/engine_log.h"
#include "engine/input.h"
#include "engine/ui/pointer_event_data.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::Vec2;

class RecurWrapScrollTest : public testing::UiListFixture {
 protected:
  // Input is one shared instance, so touches left by an earlier test are cleared before a list can
  // see them.
  RecurWrapScrollTest() {
    engine::Input::instance().clear();
    runtime_.time().deltaTime = kFrame;
    lua().doString(R"(
      function fill(go, i) note(go.name .. '=' .. i) end
      function range(last) note('last ' .. last) end
    )");
  }
  // A vertical list in a 400 x 500 viewport of rows 400 x 100, with the fill function set.
  RecurWrapScroll& list(int count, Vec2 viewportSize = {400, 500}, float rowHeight = 100) {
    // Each call creates a new View and Content and repoints viewport_ and content_ at them.
    viewportAndContent(viewportSize, {0, 0});
    content_->setAnchorMax({1, 1});  // as wide as the viewport
    auto& l = viewport_->sceneObject().addComponent<RecurWrapScroll>();
    l.viewport = viewport_;
    l.content = content_;
    l.vertical = true;
    l.InitWithElt(rowTemplate({400, rowHeight}), count);
    // The views exist only after InitWithElt, so fills are noted only from here on; tests call
    // UpdateItemPos(false, true) to get the first ones.
    for (auto& view : l.list_recurElts) view->SetUpdateFunc(lua().function("fill"));
    return l;
  }
  // Every visible entry is shown by exactly one view, placed at its entry.
  static void expectVisibleEntriesShownOnce(const RecurWrapScroll& l) {
    // A multiset, so that two views holding the same entry count as 2 and fail. Views outside the
    // visible range may keep old entries and are not checked for position.
    std::multiset<int> shown;
    for (const auto& view : l.list_recurElts) {
      shown.insert(view->listparam);
      if (view->listparam >= l.m_minIndex && view->listparam <= l.m_maxIndex) {
        EXPECT_EQ(view->sceneObject().localPosition.y, -l.pitch() * view->listparam);
      }
    }
    for (int i = l.m_minIndex; i <= l.m_maxIndex; ++i) EXPECT_EQ(shown.count(i), 1u) << i;
  }
  // Normalized y runs from 1 at the top to 0 at the end: content y 110 of 4500 gives about 0.976.
  // The list must have something to scroll, or this divides by zero.
  void scrollTo(RecurWrapScroll& l, float contentY) {
    l.setNormalizedPosition({0, 1 - contentY / l.normalizedArea.y});
    l.endOfFrame();
  }
};

TEST_F(RecurWrapScrollTest, ViewsThatFitPlusTwoFilledForTheVisibleEntries) {
  auto& l = list(50);
  ASSERT_EQ(l.RecurCount(), 7);  // floor(500 / 100) + 2
  for (int k = 0; k < 7; ++k)
    EXPECT_EQ(l.list_recurElts[k]->sceneObject().name(), std::to_string(k + 1));
  EXPECT_EQ(content_->size().y, 5000);
  EXPECT_EQ(l.normalizedArea, (Vec2{0, 4500}));
  EXPECT_EQ(l.normalizedPosition(), (Vec2{0, 1}));

  // At the top the window spans 0 to 500, and entry 5, which starts right at 500, counts as
  // visible: six fills, with view 7 left over.
  l.UpdateItemPos(false, true);
  EXPECT_EQ(calls(), "1=0,2=1,3=2,4=3,5=4,6=5");
  clearCalls();
  // Entries 0 to 5 already have their views, so only the seventh is filled.
  l.UpdateItemPos(true, true);  // init: as many entries as views
  EXPECT_EQ(calls(), "7=6");
  expectVisibleEntriesShownOnce(l);
}

TEST_F(RecurWrapScrollTest, ScrollingOnePitchRefillsOneViewAndTheRangeListenerHearsIt) {
  auto& l = list(50);
  l.SetMaxIndexChangeFunc(lua().function("range"));
  l.UpdateItemPos(false, true);
  clearCalls();
  // The window spans 110 to 610. View 1 is reused for entry 6 because its entry 0 has left the
  // range; the listener hears the new range before the fill.
  scrollTo(l, 110);  // just over one pitch: entries 1 to 6
  EXPECT_EQ(calls(), "last 6,1=6");
  EXPECT_EQ(l.list_recurElts[0]->sceneObject().localPosition.y, -600);
  clearCalls();
  scrollTo(l, 110);  // no change of position: no update
  scrollTo(l, 150);  // same range: nothing refilled
  EXPECT_EQ(calls(), "");
  scrollTo(l, 0);  // back up: entry 0 returns in the view that showed 6
  EXPECT_EQ(calls(), "last 5,1=0");
}

TEST_F(RecurWrapScrollTest, DragsAndFlicksBothWaysAndJumpsKeepThePoolFixed) {
  auto& l = list(1000);
  l.UpdateItemPos(false, true);
  auto frame = [&] {
    l.stepFrame(kFrame);
    l.endOfFrame();
    EXPECT_EQ(l.RecurCount(), 7);
    expectVisibleEntriesShownOnce(l);
  };
  auto flick = [&](float dy) {
    engine::PointerEventData e;
    l.onInitializePotentialDrag(e);
    for (int i = 0; i < 4; ++i) {
      e.delta = {0, dy};
      l.onDrag(e);
      frame();
    }
    l.onEndDrag(e);
  };
  // Each flick drags 4 x 150 = 600 and then gets 100 frames, 2 s, to coast; three drag 1800, or 18
  // rows.
  for (int round = 0; round < 3; ++round) {
    flick(150);  // the content moves up: entries further down come in
    for (int i = 0; i < 100; ++i) frame();
  }
  const int far = l.m_maxIndex;
  EXPECT_GT(far, 20);  // 18 from the drags alone
  for (int round = 0; round < 2; ++round) {
    flick(-120);
    for (int i = 0; i < 100; ++i) frame();
  }
  EXPECT_LT(l.m_maxIndex, far);
  clearCalls();
  // The jump takes effect without a frame: 400 x 100 = 40000, so the window ends at 40500, in
  // entry 405.
  l.ScrollToIndex(400);
  EXPECT_EQ(l.m_minIndex, 400);
  EXPECT_EQ(l.m_maxIndex, 405);
  expectVisibleEntriesShownOnce(l);
  // 0.3 s is 15 frames of 0.02 s, so 20 frames see the move finished.
  l.ScrollToIndex(0, 0.3f);
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(l.m_minIndex, 0);
  EXPECT_EQ(l.normalizedPosition().y, 1);
}

TEST_F(RecurWrapScrollTest, ScrollToIndexTargetsPitchesAndIgnoresIndexesPastEitherEnd) {
  auto& l = list(50);
  l.ScrollToIndex(2.5f);
  EXPECT_FLOAT_EQ(l.normalizedPosition().y, 1 - 250.0f / 4500);
  EXPECT_NEAR(content_->anchoredPosition().y, 250, 1e-3);
  // Indexes run from 0 to 49, so 50 is already past the end; a refused index leaves the position
  // at 250.
  for (float bad : {50.0f, 51.0f, -0.5f}) {
    l.ScrollToIndex(bad);
    EXPECT_FLOAT_EQ(l.normalizedPosition().y, 1 - 250.0f / 4500) << bad;
  }
  // Entry 49 starts at 4900, but the content can move only 4500.
  l.ScrollToIndex(49);  // clamped to the end
  EXPECT_EQ(l.normalizedPosition().y, 0);
}

TEST_F(RecurWrapScrollTest, AnAttachedObjectFollowsTheLastEntryAndLengthensTheContent) {
  auto& l = list(4);  // 400 long in a 500 window: no scrolling yet
  // Set after the list was measured: the content keeps its 400 and gains the footer's 150 and one
  // spacing, while the footer's position uses the new pitch of 110.
  l.fSpacing = 10;
  EXPECT_FALSE(l.needScroll);
  engine::SceneObject* footer = l.AttachElt(*rowTemplate({400, 150}));
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->localPosition.y, -(110.0f * 4));  // after 4 pitches of 100 + 10
  EXPECT_EQ(content_->size().y, 400 + 150 + 10);
  EXPECT_TRUE(l.needScroll);
  EXPECT_EQ(l.normalizedArea.y, 60);
}

TEST_F(RecurWrapScrollTest, ReachMonitorFiresOnceWhenTheCentrePassesTheEntry) {
  auto& l = list(50);
  lua().doString("reached = 0 function onReach() reached = reached + 1 end");
  l.StartReachIndexChangeMonitor(lua().function("onReach"), 3, 1);
  auto reached = [&] { return lua().doString("return reached")[0].asNumber(); };
  // The centre (content y + 250) passes the end of entry 3 (400) at content y 150.
  for (float y : {100.0f, 149.0f}) scrollTo(l, y);
  EXPECT_EQ(reached(), 0);
  scrollTo(l, 151);
  EXPECT_EQ(reached(), 1);
  // Goes back to the top and passes the entry again, with the centre at 550; the monitor was
  // disarmed when it fired, so the count stays 1.
  for (float y : {0.0f, 300.0f}) scrollTo(l, y);
  EXPECT_EQ(reached(), 1);
  EXPECT_EQ(l.indexTarget, -1);
}

TEST_F(RecurWrapScrollTest, ShortEmptyAndZeroSizedListsStayQuiet) {
  struct Case {
    const char* what;
    int count;
    Vec2 viewport;
    float top;
    bool needScroll;
    int views;
    const char* fills;
  };
  // The pool depends on the viewport, not the count: floor(500 / 100) + 2 = 7 and floor(0 / 100) +
  // 2 = 2. An excess of 0.1 does not turn scrolling on.
  const Case cases[] = {
      {"empty", 0, {400, 500}, 0, false, 7, ""},
      {"shorter than the viewport", 3, {400, 500}, 0, false, 7, "1=0,2=1,3=2"},
      {"exactly the viewport + 0.1", 5, {400, 500}, 0.1f, false, 7, "1=0,2=1,3=2,4=3,5=4"},
      {"zero-sized viewport", 20, {400, 0}, 0, true, 2, "1=0"},
  };
  for (const Case& c : cases) {
    clearCalls();
    viewportAndContent(c.viewport, {0, 0});
    content_->setAnchorMax({1, 1});
    auto& l = viewport_->sceneObject().addComponent<RecurWrapScroll>();
    l.viewport = viewport_;
    l.content = content_;
    l.vertical = true;
    // The offset must be set before InitWithElt, as needScroll is checked right after it.
    l.fTopOffset = c.top;
    l.InitWithElt(rowTemplate({400, 100}), c.count);
    for (auto& view : l.list_recurElts) view->SetUpdateFunc(lua().function("fill"));
    EXPECT_EQ(l.needScroll, c.needScroll) << c.what;
    EXPECT_EQ(l.RecurCount(), c.views) << c.what;
    l.UpdateItemPos(false, true);
    EXPECT_EQ(calls(), c.fills) << c.what;
    const Vec2 before = content_->anchoredPosition();
    engine::PointerEventData e;
    l.onInitializePotentialDrag(e);
    e.delta = {0, 80};
    l.onDrag(e);
    l.onEndDrag(e);
    for (int i = 0; i < 30; ++i) l.stepFrame(kFrame);
    // The count is one past the last index, so this jump is ignored, even for the empty list.
    l.ScrollToIndex(static_cast<float>(c.count));
    if (!c.needScroll) {
      EXPECT_EQ(content_->anchoredPosition(), before) << c.what;
    }
  }
}

TEST_F(RecurWrapScrollTest, AFillThatRaisesIsLoggedWithItsTracebackAndTheListStaysConsistent) {
  // Replaces the fixture's fill before list() looks it up. It raises before the note, so view 3 is
  // absent from calls().
  lua().doString(R"(
    function fill(go, i)
      if i == 2 then error('no room ' .. i) end
      note(go.name .. '=' .. i)
    end
  )");
  std::string stacks;
  // The listener writes to a local string, so it is removed before that string goes away.
  const auto id = engine::EngineLog::instance().addListener(
      [&](std::string_view, std::string_view stack, engine::LogLevel) { stacks += stack; });
  auto& l = list(50);
  l.UpdateItemPos(false, true);
  engine::EngineLog::instance().removeListener(id);
  EXPECT_EQ(calls(), "1=0,2=1,4=3,5=4,6=5");
  EXPECT_TRUE(log_.contains("no room 2"));
  EXPECT_NE(stacks.find("traceback"), std::string::npos) << stacks;
  EXPECT_TRUE(log_.contains("RecurWrapScrollItem \"Canvas/View/Content/3\" fill function"));
  EXPECT_EQ(l.list_recurElts[2]->listparam, 2);
  clearCalls();
  // Only entry 6 is filled: view 3 still holds entry 2, so the failed fill is not tried again.
  scrollTo(l, 110);
  EXPECT_EQ(calls(), "1=6");
  expectVisibleEntriesShownOnce(l);
}

TEST_F(RecurWrapScrollTest, ViewsDestroyedByScriptsAreSkippedThenMadeAgain) {
  auto& l = list(50);
  l.UpdateItemPos(false, true);
  lua().set("view", &l.list_recurElts[2]->sceneObject());
  lua().doString("view:Destroy()");
  step();  // destruction happens at the end of the frame
  clearCalls();
  // Six views are left, enough for the six entries visible at 100.
  for (float y : {100.0f, 250.0f, 420.0f}) scrollTo(l, y);
  EXPECT_NE(calls(), "");
  // Brings the pool back to seven, with the new view under the destroyed one's name.
  l.ResetNormalArea();
  EXPECT_EQ(l.RecurCount(), 7);
  EXPECT_NE(content_->sceneObject().findChild("3"), nullptr);
}

}  // namespace
}  // namespace morvane
