#include "src/ui/page_snapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/pointer_event_data.h"
#include "engine/ui/scroll_view.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::PointerEventData;
using engine::Vec2;

class PageSnappingTest : public testing::UiListFixture {
 protected:
  PageSnappingTest() { engine::Input::instance().clear(); }
  // A scroll view over a content of `pages` children.
  engine::ScrollView& view(Vec2 viewportSize, Vec2 contentSize, int pages) {
    viewportAndContent(viewportSize, contentSize);
    auto& v = viewport_->sceneObject().addComponent<engine::ScrollView>();
    v.content = content_;
    for (int i = 0; i < pages; ++i)
      element("Page" + std::to_string(i), {100, 100}, &content_->sceneObject());
    return v;
  }
};

TEST_F(PageSnappingTest, AdsorbPagesFromTheGridAndAdvanceOnATimerThatADragRestarts) {
  view({400, 200}, {400, 900}, 4);
  auto& grid = content_->sceneObject().addComponent<engine::GridLayoutGroup>();
  grid.cellSize = {400, 200};
  grid.spacing = {0, 20};
  grid.padding.top = 10;
  auto& a = viewport_->sceneObject().addComponent<PageAdsorbScrollview>();
  step();
  EXPECT_EQ(a.pagesData, (std::vector<float>{0, 210, 430, 650}));

  content_->sceneObject().child(3).destroy();
  step(2);  // gone at the end of the first frame; three pages on the next
  ASSERT_EQ(a.pageCount, 3);
  // Frames of 0.125 s: the period of 1 s is exceeded on every ninth; a glide takes 1 / 5 s.
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) a.stepFrame(0.125f, 0.125f);
  };
  a.autotimer = 0;
  std::vector<std::string> changes;
  for (int frame = 1; frame <= 27; ++frame) {
    const int before = a.currentIndex;
    frames(1);
    if (a.currentIndex != before)
      changes.push_back(std::to_string(frame) + ":" + std::to_string(a.currentIndex));
    if (frame % 9 == 2) {  // two frames after a change the glide is over
      EXPECT_FALSE(a.isMoving);
      EXPECT_FLOAT_EQ(content_->anchoredPosition().y, a.pagesData[a.currentIndex]);
    }
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"9:1", "18:2", "27:0"}));

  frames(5);
  PointerEventData e;
  a.onBeginDrag(e);
  a.onEndDrag(e);  // nearest page: 0; the period starts again
  frames(8);
  EXPECT_EQ(a.currentIndex, 0);
  frames(1);
  EXPECT_EQ(a.currentIndex, 1);
}

TEST_F(PageSnappingTest, AdsorbLogsAMissingGridAndDoesNothing) {
  view({400, 200}, {400, 900}, 2);
  auto& a = viewport_->sceneObject().addComponent<PageAdsorbScrollview>();
  step(3);
  EXPECT_TRUE(log_.contains("不存在组件 Canvas/View/Content (GridLayoutGroup)"));
  EXPECT_EQ(a.pageCount, 0);
}

TEST_F(PageSnappingTest, ScrollPageTurnsOnAPredictedFlickOfMoreThanHalfAPage) {
  struct Case {
    float velocity;
    int page;
  };
  // At 0.05, nearest page 0; shift = -v / (2 k L) with k = 0.135^(1/60), L = 2000:
  // -400 carries it to 0.153 (more than 0.125 from page 0), -200 only to 0.102.
  const Case cases[] = {{-400, 1}, {-200, 0}, {0, 0}};
  for (const Case& c : cases) {
    auto& v = view({400, 200}, {2000, 200}, 5);
    v.vertical = false;
    auto& s = viewport_->sceneObject().addComponent<ScrollPage>();
    std::vector<std::string> changes;
    s.OnPageChanged = [&](int count, int index) {
      changes.push_back(std::to_string(count) + ":" + std::to_string(index));
    };
    step();
    s.UpdatePages();
    EXPECT_EQ(s.pages, (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    v.setNormalizedPosition({0.05f, 0});
    runtime_.time().unscaledDeltaTime = 1.0 / 60;
    PointerEventData e;
    s.onBeginDrag(e);
    v.velocity = {c.velocity, 0};
    s.onEndDrag(e);
    EXPECT_EQ(s.currentPageIndex, c.page) << c.velocity;
    EXPECT_EQ(changes, c.page ? std::vector<std::string>{"5:1"} : std::vector<std::string>{});
    EXPECT_FLOAT_EQ(s.targetNormalizedPosition, s.pages[c.page]);
    EXPECT_EQ(v.velocity, (Vec2{0, 0}));
  }
}

TEST_F(PageSnappingTest, ScrollPageLocatesAPageAtTheEndOfTheFrameAndMovesWithoutTelling) {
  auto& v = view({400, 200}, {2000, 200}, 5);
  v.vertical = false;
  auto& s = viewport_->sceneObject().addComponent<ScrollPage>();
  int told = 0;
  s.OnPageChanged = [&](int, int) { ++told; };
  step();
  EXPECT_EQ(s.LocatePage(9), 4);
  EXPECT_FLOAT_EQ(v.normalizedPosition().x, 0);
  step();
  EXPECT_FLOAT_EQ(v.normalizedPosition().x, 1);
  EXPECT_EQ(s.MovePrevious(), 3);
  EXPECT_EQ(s.MoveNext(), 4);
  EXPECT_EQ(s.MoveNext(), 4);
  EXPECT_EQ(told, 0);
  // Eases towards the target on fixed steps: a step of 0.02 s covers 8% of the way.
  s.MovePrevious();
  s.fixedStep(0.02f);
  EXPECT_NEAR(v.normalizedPosition().x, 1 + (0.75f - 1) * 0.08f, 1e-5);

  auto& lone = element("Lone", {100, 100}).sceneObject().addComponent<ScrollPage>();
  EXPECT_EQ(lone.MoveNext(), -1);
}

}  // namespace
}  // namespace morvane
