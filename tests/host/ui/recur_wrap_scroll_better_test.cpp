#include "src/ui/recur_wrap_scroll_better.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/input.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::Vec2;

class RecurWrapScrollBetterTest : public testing::UiListFixture {
 protected:
  RecurWrapScrollBetterTest() {
    engine::Input::instance().clear();
    lua().doString(R"(
      function fill(go, i, key) note(go.name .. '=' .. i .. ':' .. key) end
      function range(last, first) note('range ' .. first .. '-' .. last) end
    )");
  }
  // Vertical, viewport 400 x 500, spacing 10, top 5, bottom 7: a header kind (60 high, one
  // cached view) and a row kind (100 high) that fills the viewport.
  RecurWrapScrollBetter& list() {
    viewportAndContent({400, 500}, {0, 0});
    content_->setAnchorMax({1, 1});
    auto& l = viewport_->sceneObject().addComponent<RecurWrapScrollBetter>();
    l.viewport = viewport_;
    l.content = content_;
    l.vertical = true;
    l.fSpacing = 10;
    l.fTopOffset = 5;
    l.fBottomOffset = 7;
    l.Init();
    l.AddRecurElt(rowTemplate({400, 60}), "header", false, 1);
    l.AddRecurElt(rowTemplate({400, 100}), "row");
    for (auto& view : l.list_recurElts) view->SetUpdateFunc(lua().function("fill"));
    return l;
  }
  static void entries(RecurWrapScrollBetter& l, int rows) {
    l.AddListElt("header", true);
    for (int i = 1; i <= rows; ++i) l.AddListElt("row", false, i == rows);
  }
};

TEST_F(RecurWrapScrollBetterTest, EntriesStartAfterTheOffsetsAndOneSpacingEach) {
  auto& l = list();
  EXPECT_EQ(l.dict_recurElts["header"].size(), 1u);
  EXPECT_EQ(l.dict_recurElts["row"].size(), 6u);  // floor(500 / 110) + 2
  EXPECT_EQ(l.list_recurElts[1]->sceneObject().name(), "Row_1");
  l.SetMaxIndexChangeFunc(lua().function("range"));
  entries(l, 20);
  // header: 5 + 10 .. 75; rows: each previous end + 10, 100 long; the last end adds 7.
  struct Expected {
    int index;
    float start, end;
  };
  const Expected expected[] = {{0, 15, 75}, {1, 85, 185}, {2, 195, 295}, {20, 2175, 2282}};
  for (const auto& e : expected) {
    EXPECT_FLOAT_EQ(l.list_settings[e.index].SPos.y, e.start) << e.index;
    EXPECT_FLOAT_EQ(l.list_settings[e.index].EPos.y, e.end) << e.index;
  }
  EXPECT_EQ(content_->size().y, 2282);
  EXPECT_TRUE(l.needScroll);
  // Visible at the top: entries 0 to 4 (entry 4 ends at 515, past the viewport's 500).
  EXPECT_EQ(calls(), "range 0-4,Row_1=0:header,Row_1=1:row,Row_2=2:row,Row_3=3:row,Row_4=4:row");
  EXPECT_EQ(
      l.list_recurElts[1]->sceneObject().getComponent<engine::UIElement>()->anchoredPosition(),
      (Vec2{0, -85}));
}

TEST_F(RecurWrapScrollBetterTest, ScrollingRefillsByKindAndRestartingHidesEveryView) {
  auto& l = list();
  entries(l, 20);
  clearCalls();
  l.ScrollToIndex(2.5f);  // entry 2 starts at 195: half a row further is 245
  EXPECT_NEAR(content_->anchoredPosition().y, 245, 1e-3);
  // Entries 2 (ends at 295, past 245) to 7 (6 ends at 735, 7 at 845, past 245 + 500); the row
  // views outside that range are taken in creation order.
  EXPECT_EQ(l.m_minIndex, 2);
  EXPECT_EQ(l.m_maxIndex, 7);
  EXPECT_EQ(calls(), "Row_1=5:row,Row_5=6:row,Row_6=7:row");
  l.ScrollToIndex(21);  // past the end: nothing
  EXPECT_NEAR(content_->anchoredPosition().y, 245, 1e-3);

  l.AddListElt("row", true, true);
  for (const auto& view : l.list_recurElts) {
    if (view->listparam_str == "row" && view->listparam == 0) continue;  // the new entry 0
    EXPECT_EQ(view->listparam, -1);
    EXPECT_FALSE(view->sceneObject().activeSelf());
  }
  EXPECT_FALSE(l.needScroll);  // 5 + 10 + 100 + 7 fits in 500
}

TEST_F(RecurWrapScrollBetterTest, ScrollsAsSoonAsTheContentIsLongerAndToleratesOddInput) {
  auto& l = list();
  l.AddListEltCustom("row", {400, 500 - 5 - 10 - 7 + 0.1f}, true, true);
  EXPECT_TRUE(l.needScroll);  // 500.1 against 500: no margin
  l.AddListElt("nobody", false, true);
  EXPECT_TRUE(log_.contains("unknown kind \"nobody\""));
  l.StartReachIndexChangeMonitor(lua().function("fill"), 40, 1);  // past the last entry
  l.setNormalizedPosition({0, 0.5f});
  EXPECT_EQ(l.indexTarget, 41);
  EXPECT_EQ(l.RecurItem(99), nullptr);
  l.Clear();
  EXPECT_EQ(l.RecurCount(), 0);
  l.ResetNormalArea(true);
}

}  // namespace
}  // namespace morvane
