#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/input.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/pointer_event_data.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/sprite.h"
#include "src/scripting/lua_behaviour.h"
#include "src/ui/click_pointer.h"
#include "src/ui/pointer_feedback.h"
#include "src/ui/wrap_scroll.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::Input;
using engine::PointerEventData;
using engine::UIElement;
using engine::Vec2;
using engine::Vec3;

// Elements sit in the middle of the 1080 x 1920 screen unless placed.
constexpr Vec2 kCentre{540, 960};

class PointerComponentsTest : public testing::UiListFixture {
 protected:
  PointerComponentsTest() {
    Input::instance().clear();
    engine::EventSystem::current();
  }
  UIElement& imageElement(const char* name, Vec2 size) {
    UIElement& e = element(name, size);
    e.sceneObject().addComponent<engine::Image>();
    return e;
  }
  Input& input() { return Input::instance(); }
};

TEST_F(PointerComponentsTest, ClickPointerRawClicksWhenReleasedInsideItsMiddle) {
  struct Case {
    const char* name;
    Vec2 pivot;
    Vec2 release;  // from the element's centre
    int clicks;
  };
  // 200 x 100 with the default slide ratio: the middle is 100 by 50 either side of the centre.
  const Case cases[] = {
      {"99 right", {0.5f, 0.5f}, {99, 0}, 1},
      {"101 right", {0.5f, 0.5f}, {101, 0}, 0},
      {"49 up", {0.5f, 0.5f}, {0, 49}, 1},
      {"51 down", {0.5f, 0.5f}, {0, -51}, 0},
      {"pivot at a corner: still from the centre", {0, 0}, {99, 0}, 1},
      {"pivot at a corner, 101 left", {0, 0}, {-101, 0}, 0},
  };
  for (const Case& c : cases) {
    UIElement& e = imageElement("Item", {200, 100});
    e.setPivot(c.pivot);
    auto& cp = e.sceneObject().addComponent<ClickPointerRaw>();
    int clicks = 0;
    cp.onClick.addListener([&] { ++clicks; });
    step();  // measures the rectangle
    const Vec2 centre = e.localPointToWorld({e.rect().x + 100, e.rect().y + 50});
    input().touchDown(centre);
    input().touchUp(centre + c.release);
    step();
    EXPECT_EQ(clicks, c.clicks) << c.name;
    e.sceneObject().destroy();
    step();
  }
}

TEST_F(PointerComponentsTest, ZeroSizedElementsTakeNoClickAndNoHit) {
  UIElement& e = imageElement("Flat", {0, 0});
  auto& cp = e.sceneObject().addComponent<ClickPointerRaw>();
  int clicks = 0;
  cp.onClick.addListener([&] { ++clicks; });
  step();
  // Called as the event system would, at the element's own point: a middle of no size.
  PointerEventData at;
  at.position = at.pressPosition = kCentre;
  cp.onPointerDown(at);
  cp.onPointerUp(at);
  EXPECT_EQ(clicks, 0);
  UIElement& shape = element("FlatShape", {0, 0});
  auto& img = shape.sceneObject().addComponent<AlphaBtnImage>();
  lua().set("img", &img);
  lua().doString("img:SetCheckFunc(function(x, y) note(x .. ',' .. y) return true end)");
  engine::EventSystem::current().raycast(kCentre + Vec2{1, 0});
  EXPECT_EQ(calls(), "");  // off its point: not asked
}

TEST_F(PointerComponentsTest, ClickPointerRawWithAMovingFingerAllowsRestrictPixels) {
  UIElement& e = imageElement("Item", {200, 100});
  auto& cp = e.sceneObject().addComponent<ClickPointerRaw>();
  int clicks = 0;
  cp.onClick.addListener([&] { ++clicks; });
  step();
  struct Case {
    float moved;  // by the releasing finger, while the first finger moves elsewhere
    int clicks;
  };
  for (const Case c : {Case{5, 1}, Case{15, 0}}) {
    clicks = 0;
    input().touchDown({100, 100}, 0);  // the first finger, off the element
    input().touchDown(kCentre, 1);
    step();
    input().touchMove({120, 100}, 0);
    input().touchUp(kCentre + Vec2{c.moved, 0}, 1);
    step();
    EXPECT_EQ(clicks, c.clicks) << "moved " << c.moved;
    input().touchUp({120, 100}, 0);
    step();
  }
}

TEST_F(PointerComponentsTest, OnlyTheFirstRectScrollInTheProcessLogsItsMoves) {
  ClickPointerRaw::changefuncregistered = false;
  auto& first = element("First", {100, 100}).sceneObject().addComponent<engine::ScrollView>();
  auto& second = element("Second", {100, 100}).sceneObject().addComponent<engine::ScrollView>();
  auto& a = element("A", {10, 10}).sceneObject().addComponent<ClickPointerRaw>();
  auto& b = element("B", {10, 10}).sceneObject().addComponent<ClickPointerRaw>();
  a.SetRectScroll(&first);
  b.SetRectScroll(&second);
  EXPECT_TRUE(ClickPointerRaw::changefuncregistered);
  EXPECT_EQ(b.rscroll.get(), &second);
  first.onValueChanged.invoke({0.5f, 0.25f});
  second.onValueChanged.invoke({1, 1});
  EXPECT_EQ(log_.messages(engine::LogLevel::Warning),
            std::vector<std::string>{"pointer scrolled (0.50, 0.25)"});
}

TEST_F(PointerComponentsTest, ClickPointerHandsADragPastTheMiddleToTheCarousel) {
  viewportAndContent({200, 100}, {0, 0});
  viewport_->setPivot({0, 1});
  auto& w = viewport_->sceneObject().addComponent<WrapScroll>();
  w.content = content_;
  w.scrollType = WrapScrollType::Horizontal;
  std::vector<UIElement*> cards;
  for (int i = 0; i < 5; ++i) {
    auto& card = element("Card" + std::to_string(i), {100, 100}, &content_->sceneObject());
    card.setAnchorMin({0, 1});
    card.setAnchorMax({0, 1});
    card.setPivot({0, 1});
    w.AddListItem(&card);
    cards.push_back(&card);
  }
  w.ArrangeItems();
  auto& cp = cards[0]->sceneObject().addComponent<ClickPointer>();
  cp.SetWrapScroll(&w);
  int clicks = 0;
  cp.onClick.addListener([&] { ++clicks; });
  step();  // both measure themselves
  ASSERT_EQ(cp.slideSize, (Vec2{50, 50}));

  PointerEventData e;
  e.position = cards[0]->localPointToWorld({50, -50});  // the card's centre
  e.pressPosition = e.position;
  cp.onPointerDown(e);
  // Measured on the card: the carousel may wrap a card round, moving the strip by a card.
  const float before = cards[0]->localPointToWorld({}).x;
  PointerEventData moved = e;
  moved.position = e.position + Vec2{60, 0};
  moved.delta = {60, 0};
  cp.onBeginDrag(moved);
  cp.onDrag(moved);
  // 60 past a middle of 50: the carousel gets 10 + 15.
  EXPECT_FLOAT_EQ(cards[0]->localPointToWorld({}).x - before, 25);
  EXPECT_TRUE(cp.invoked);
  PointerEventData up = moved;
  up.delta = {};
  cp.onPointerUp(up);
  cp.onEndDrag(up);
  cp.step();
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(cp.pressed);
  EXPECT_FALSE(cp.dragging);

  // A press that stays inside the middle clicks once, on the update after the release.
  PointerEventData tap = e;
  cp.onPointerDown(tap);
  cp.onPointerUp(tap);
  cp.step();
  cp.step();
  EXPECT_EQ(clicks, 1);
}

TEST_F(PointerComponentsTest, LuaBehaviourWiresClickPointers) {
  UIElement& e = imageElement("Daub", {100, 100});
  auto& cp = e.sceneObject().addComponent<ClickPointerRaw>();
  auto& b = host_->addComponent<LuaBehaviour>();
  lua().set("cp", &cp);
  lua().set("lb", &b);
  lua().doString(R"(
    board = {name = 'board'}
    function f1(self, p) note('f1 ' .. self.name .. ' ' .. tostring(p == cp)) end
    function f2(p) note('f2 ' .. tostring(p == cp)) end
    function f3(p) note('f3') end
  )");
  step();
  // Recorded wirings replace each other; the extra ones add up.
  lua().doString("lb:AddClickP(cp, f1, board)");
  cp.fireClick();
  EXPECT_EQ(calls(), "f1 board true");
  clearCalls();
  lua().doString("lb:AddClickP(cp, f2) lb:SpAddClickP(cp, f3)");
  cp.fireClick();
  EXPECT_EQ(calls(), "f2 true,f3");
  clearCalls();
  // RemoveClick by the pointer's object takes only the recorded one away.
  lua().doString("lb:RemoveClick(cp.sceneObject)");
  cp.fireClick();
  EXPECT_EQ(calls(), "f3");
  // Missing targets or functions do nothing.
  lua().doString("lb:AddClickP(nil, f2) lb:SpAddClickP(cp, nil)");
  EXPECT_EQ(cp.onClick.listenerCount(), 1u);
}

TEST_F(PointerComponentsTest, UIButtonScaleTweensFromTheScaleItHadAtCreation) {
  UIElement& e = imageElement("Btn", {100, 100});
  e.sceneObject().localScale = {2, 2, 2};
  auto& s = e.sceneObject().addComponent<UIButtonScale>();
  lua().doString("function codes(c) note(c) end");
  s.SetPointerLuaFunc(lua().function("codes"));
  input().touchDown(kCentre);
  step(30);  // 0.5 s: the 0.2 s tween is over
  EXPECT_NEAR(e.sceneObject().localScale.x, 1.9, 1e-4);
  input().touchUp(kCentre);
  step(30);
  EXPECT_NEAR(e.sceneObject().localScale.x, 2, 1e-4);
  // enter (hover 1: no change), down, up, exit.
  EXPECT_EQ(calls(), "1,2,3,4");
}

TEST_F(PointerComponentsTest, PointDownsetOffsetsTheChildrenWhilePressed) {
  UIElement& e = imageElement("Btn", {100, 100});
  auto& label = element("Label", {50, 20}, &e.sceneObject()).sceneObject();
  label.localPosition = {10, 20, 0};
  auto& d = e.sceneObject().addComponent<PointDownset>();
  d.Downset = {0, -5, 0};
  PointerEventData ev;
  d.onPointerDown(ev);
  EXPECT_EQ(label.localPosition, (Vec3{10, 15, 0}));
  d.onPointerUp(ev);
  EXPECT_EQ(label.localPosition, (Vec3{10, 20, 0}));
  d.SetForcedSet({3, 0, 0}, true);  // a forced offset wins over the press
  d.onPointerDown(ev);
  EXPECT_EQ(label.localPosition, (Vec3{13, 20, 0}));
}

TEST_F(PointerComponentsTest, AlphaBtnImageHitsWhereTheScriptSays) {
  UIElement& e = element("Shape", {200, 100});
  auto& img = e.sceneObject().addComponent<AlphaBtnImage>();
  auto texture = std::make_shared<engine::Texture>(50, 25);
  texture->setPixel(12, 12, {1, 1, 1, 1});
  img.sprite = engine::Sprite::fromTexture("shape", texture);
  auto& es = engine::EventSystem::current();
  // Without a check function nothing hits it.
  EXPECT_EQ(es.raycast(kCentre + Vec2{-50, 0}), nullptr);
  lua().set("img", &img);
  lua().doString(R"(
    img:SetCheckFunc(function(x, y) note(x .. ',' .. y) return img:GetPixelAlpha(x, y) > 0.5 end)
  )");
  // 50 left of the centre: 50 from the left and 50 up of 200 x 100, a quarter in sprite pixels.
  EXPECT_EQ(es.raycast(kCentre + Vec2{-50, 0}), &e.sceneObject());
  EXPECT_EQ(es.raycast(kCentre + Vec2{50, 0}), nullptr);
  EXPECT_EQ(es.raycast(kCentre + Vec2{150, 0}), nullptr);  // outside: not asked
  EXPECT_EQ(calls(), "12,12,37,12");

  lua().doString("img:SetAlphaData({[1] = {1, 2}, [2] = {1, 2, 3}, [5] = {4, 5, 6, 7}})");
  EXPECT_EQ(img.CFGAlpha.size(), 2u);
  EXPECT_EQ(img.CFGAlpha.at(5), (std::vector<int>{4, 5, 6, 7}));
  lua().doString("img:SetAlphaData({[9] = {1, 'x'}}) img:SetAlphaData(nil)");
  EXPECT_EQ(img.CFGAlpha.count(9), 0u);
}

}  // namespace
}  // namespace morvane
