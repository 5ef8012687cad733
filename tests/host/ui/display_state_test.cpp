/*
 * Checks how UI display components turn a value into what is seen: the width, clipping or offset
 * of a progress bar, a stepped fill, greyed colours, faded alpha, the chosen segment of a selector
 * and a material's timer property. The tests build elements through the fixture, assign the
 * component's references, drive it with a setter or with step and a time in seconds, and read the
 * elements back. The last test instead instantiates a JSON template and runs frames, so the
 * components resolve their references by name and lay themselves out when they start.
 */
#include "src/ui/display_state.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/assets/texture.h"
#include "engine/ui/image.h"
#include "engine/ui/sprite.h"
#include "src/ui/ui_component_templates.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::Color;
using engine::Image;
using engine::UIElement;
using engine::Vec2;

class DisplayStateTest : public testing::UiListFixture {
 protected:
  // A 300-wide fill area with a bar (and a mask and blink) anchored at its left edge.
  ProgressBar& bar(ProgressBarType type, bool withMask = true) {
    auto& area = element("Fill", {300, 20});
    auto& barElt = element("Bar", {300, 20}, &area.sceneObject());
    auto& blink = element("Blink", {10, 20}, &area.sceneObject());
    // With anchors and pivot on the left edge, a change of width grows the element to the right,
    // and anchoredPosition().x is the distance from the left end of the fill area.
    for (UIElement* e : {&barElt, &blink}) {
      e->setAnchorMin({0, 0.5f});
      e->setAnchorMax({0, 0.5f});
      e->setPivot({0, 0.5f});
    }
    auto& image = barElt.sceneObject().addComponent<Image>();
    // A 60 pixel wide sprite with 10 pixel borders at its left and right, drawn 300 wide. The
    // UVClip ranges depend on these numbers.
    image.sprite =
        std::make_shared<engine::Sprite>("bar", std::make_shared<engine::Texture>(60, 20),
                                         engine::Rect{0, 0, 60, 20}, engine::Vec4{10, 0, 10, 0});
    blink.sceneObject().addComponent<Image>();
    auto& p = area.sceneObject().addComponent<ProgressBar>();
    p.barType = type;
    p.FillArea = &area;
    p.Bar = &image;
    p.Blink = blink.sceneObject().getComponent<Image>();
    if (withMask) {
      auto& mask = element("Mask", {300, 20}, &area.sceneObject());
      p.Mask = &mask.sceneObject().addComponent<Image>();
    }
    // Comes last because the bar's materials depend on barType: the UVClip and MaskClip tests read
    // them straight after this helper returns.
    p.prepare();
    return p;
  }
};

TEST_F(DisplayStateTest, ExtendWidensTheBarBetweenMinAndMaxAndClampsTheValue) {
  auto& p = bar(ProgressBarType::Extend);
  p.minValue = 0.1f;
  p.maxValue = 0.9f;
  // Widths are shares of the 300 wide area: 2 is held to 0.9 and gives 270, while -1 and 0 are
  // held to 0.1 and give 30.
  const struct { float value, width; } cases[] = {{0.5f, 150}, {2, 270}, {-1, 30}, {0, 30}};
  for (const auto& c : cases) {
    p.setValue(c.value);
    EXPECT_FLOAT_EQ(p.m_rtBar->size().x, c.width) << c.value;
    EXPECT_FLOAT_EQ(p.m_rtBlink->anchoredPosition().x, c.width);  // the blink sits at the end
    // Only the drawing is clamped; the stored value stays as given, for example 2 or -1.
    EXPECT_FLOAT_EQ(p.m_Value, c.value);
  }
  EXPECT_EQ(p.Bar->material, nullptr);  // the default material
}

TEST_F(DisplayStateTest, UVClipSetsTheRangeOfTheNineSlicedBar) {
  auto& p = bar(ProgressBarType::UVClip);
  ASSERT_NE(p.Bar->material, nullptr);
  EXPECT_EQ(p.Bar->material->shader(), "UI/scissor_rect");
  const auto shared = p.Bar->material;
  p.prepare();  // a bar that already has the scissor material keeps it
  EXPECT_EQ(p.Bar->material, shared);
  // The range is a share of the 60 pixel sprite, worked out through the nine slices. 0.02 of 300
  // is 6 pixels, inside the unstretched left border, so 6 / 60 = 0.1. 0.5 is 150 pixels, halfway
  // along the stretched middle: 10 + 40 * 140 / 280 = 30, so 0.5. 0.99 leaves 3 pixels of the
  // right border uncovered, so 57 / 60.
  const struct {
    float value, range;
  } cases[] = {{0.02f, 0.1f}, {0.5f, 0.5f}, {1, 1}, {0.99f, (60 - 3.0f) / 60}};
  for (const auto& c : cases) {
    p.setValue(c.value);
    EXPECT_NEAR(p.Bar->material->getFloat("_Range"), c.range, 1e-5) << c.value;
  }
}

TEST_F(DisplayStateTest, MaskClipGivesStencilMaterialsAndWidensTheMask) {
  auto& p = bar(ProgressBarType::MaskClip);
  const auto& barMat = *p.Bar->material;
  const auto& maskMat = *p.Mask->material;
  EXPECT_EQ(maskMat.shader(), "UI/stencil_mask");
  EXPECT_EQ(barMat.getFloat("_Stencil"), 248);
  EXPECT_EQ(barMat.getFloat("_StencilComp"), 3);
  EXPECT_EQ(maskMat.getFloat("_StencilComp"), 1);
  EXPECT_EQ(maskMat.getFloat("_StencilOp"), 2);
  EXPECT_EQ(maskMat.getFloat("_StencilOpFail"), 2);
  p.setValue(0.25f);
  // A quarter of 300 is 75. The mask alone is resized; the bar keeps its full width, so its
  // picture is cut off rather than squeezed.
  EXPECT_FLOAT_EQ(p.m_rtMask->size().x, 75);
  EXPECT_FLOAT_EQ(p.m_rtBar->size().x, 300);
}

TEST_F(DisplayStateTest, InMaskClipSlidesTheMaskAndHoldsTheBarInPlace) {
  auto& p = bar(ProgressBarType::InMaskClip);
  p.setValue(0.25f);
  // The mask shifts left by the empty part, 300 * (1 - 0.25) = 225, and the bar gets the opposite
  // offset, so the two sum to zero.
  EXPECT_FLOAT_EQ(p.m_rtMask->sceneObject().localPosition.x, -225);
  EXPECT_FLOAT_EQ(p.m_rtBar->sceneObject().localPosition.x, 225);
}

TEST_F(DisplayStateTest, ModesWithoutTheirMaskOrSpriteDoNothing) {
  for (auto type : {ProgressBarType::MaskClip, ProgressBarType::InMaskClip}) {
    auto& p = bar(type, false);
    const Vec2 size = p.m_rtBar->size();
    const engine::Vec3 at = p.m_rtBar->sceneObject().localPosition;
    p.setValue(0.5f);
    EXPECT_EQ(p.m_rtBar->size(), size);
    EXPECT_EQ(p.m_rtBar->sceneObject().localPosition, at);
  }
  auto& p = bar(ProgressBarType::UVClip);
  p.Bar->sprite = nullptr;
  p.setValue(0.5f);
  // The sprite's width and borders are needed to work out a range, so without a sprite the
  // property is not written at all, by prepare or by setValue.
  EXPECT_FALSE(p.Bar->material->hasProperty("_Range"));
  ProgressBar& bare = element("Bare", {10, 10}).sceneObject().addComponent<ProgressBar>();
  bare.setValue(0.5f);  // no fill area, no bar
  EXPECT_FLOAT_EQ(bare.m_Value, 0.5f);
}

TEST_F(DisplayStateTest, ProgressSettingFillsBySteps) {
  auto& e = element("Steps", {100, 10});
  auto& image = e.sceneObject().addComponent<Image>();
  auto& s = e.sceneObject().addComponent<ProgressSetting>();
  s.settings = {0.2f, 0.6f, 1};
  // The argument is an index into settings, so 1 picks 0.6. No reference is assigned: the fill
  // goes to the Image on the same object.
  s.SetProgress(1);
  EXPECT_FLOAT_EQ(image.fillAmount(), 0.6f);
  s.SetProgress(3);  // outside: ignored
  s.SetProgress(-1);
  EXPECT_FLOAT_EQ(image.fillAmount(), 0.6f);
}

TEST_F(DisplayStateTest, EnableBatchGreysASubtreeAndRestoresItsColours) {
  auto& root = element("Widget", {100, 100});
  auto& white = root.sceneObject().addComponent<Image>();
  auto& red = element("Red", {10, 10}, &root.sceneObject()).sceneObject().addComponent<Image>();
  red.setColor({1, 0, 0, 0.5f});
  auto& grey = element("Grey", {10, 10}, &root.sceneObject()).sceneObject().addComponent<Image>();
  grey.setColor({0.6f, 0.6f, 0.6f, 1});
  auto& hidden = element("Hidden", {10, 10}, &root.sceneObject());
  auto& hiddenImage = hidden.sceneObject().addComponent<Image>();
  hidden.sceneObject().setActive(false);

  // Enabling a subtree that was never disabled has no colours to restore, so it must not add a
  // component; the disabling call below is what adds one.
  EnableBatch::Batch(&root.sceneObject(), true);  // no component: nothing happens
  EXPECT_EQ(root.sceneObject().getComponent<EnableBatch>(), nullptr);
  EnableBatch::Batch(&root.sceneObject(), false);
  auto* batch = root.sceneObject().getComponent<EnableBatch>();
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(white.color(), (Color{0.6f, 0.6f, 0.6f, 1}));
  EXPECT_EQ(red.color(), (Color{0.05f, 0.05f, 0.05f, 0.5f}));
  EXPECT_EQ(grey.color(), (Color{0.6f, 0.6f, 0.6f, 1}));
  EXPECT_EQ(hiddenImage.color(), (Color{0.6f, 0.6f, 0.6f, 1}));  // inactive ones too
  // Created after the colours were recorded, so the restore below has no entry for it and gives
  // white instead of its blue.
  auto& late = element("Late", {10, 10}, &root.sceneObject()).sceneObject().addComponent<Image>();
  late.setColor({0, 0, 1, 1});
  EnableBatch::Batch(&root.sceneObject(), true);
  EXPECT_EQ(white.color(), (Color{1, 1, 1, 1}));
  EXPECT_EQ(red.color(), (Color{1, 0, 0, 0.5f}));
  EXPECT_EQ(late.color(), (Color{1, 1, 1, 1}));  // not recorded: white
  batch->DOBatch(false);
  EXPECT_EQ(late.color(), EnableBatch::s_gray);
  EnableBatch::Batch(nullptr, false);  // no object: nothing
}

TEST_F(DisplayStateTest, AlphaGroupSetsAndFadesFromTheAlphaLastSet) {
  auto& root = element("Group", {100, 100});
  auto& a = root.sceneObject().addComponent<Image>();
  auto& b = element("B", {10, 10}, &root.sceneObject()).sceneObject().addComponent<Image>();
  b.setColor({0.2f, 0.4f, 0.6f, 1});
  auto& g = root.sceneObject().addComponent<UIAlphaGroup>();
  g.SetAlpha(0.8f);
  EXPECT_FLOAT_EQ(a.alpha(), 0.8f);
  EXPECT_EQ(b.color(), (Color{0.2f, 0.4f, 0.6f, 0.8f}));
  // Runs from 0.8 to 0 in 0.5 s. After 0.3 s it is 0.6 of the way: 0.8 - 0.48 = 0.32.
  g.Fade(0, 0.5f);
  for (int i = 0; i < 6; ++i) g.step(0.05f);  // 0.3 s of frames
  EXPECT_FLOAT_EQ(a.alpha(), 0.8f - 0.8f * 0.6f);
  // These frames cover the remaining 0.2 s and may run past it; the alpha must stop at the target.
  for (int i = 0; i < 13; ++i) g.step(kFrame);
  EXPECT_NEAR(a.alpha(), 0, 1e-6);
  EXPECT_FALSE(g.in_anim);
  g.step(kFrame);  // stopped
  EXPECT_NEAR(b.alpha(), 0, 1e-6);
  g.Fade(1, 1);  // starts again from the alpha last given to SetAlpha
  // Half of the 1 s fade from 0.8 to 1 gives 0.9. Starting from the visible alpha of 0 would give
  // 0.5.
  g.step(0.5f);
  EXPECT_FLOAT_EQ(a.alpha(), 0.9f);
}

TEST_F(DisplayStateTest, ToggleSilderHidesTheSelectedSegmentUnderTheMarker) {
  auto& root = element("Selector", {300, 50});
  auto& plate = root.sceneObject().addComponent<Image>();
  auto& t = root.sceneObject().addComponent<ToggleSilder>();
  for (int i = 0; i < 3; ++i) {
    auto& seg = element("Seg" + std::to_string(i), {100, 50}, &root.sceneObject());
    seg.sceneObject().localPosition = {-100.0f + 100 * i, 0, 0};
    t.listToggles.emplace_back(&seg.sceneObject());
  }
  auto& mark = element("Mark", {100, 50}, &root.sceneObject()).sceneObject();
  // Distinct y and z values show that the marker takes only the x of the selected segment.
  mark.localPosition = {0, 7, 3};
  t.toggleMark = &mark;
  t.imgPlate = &plate;
  t.plateColorToggles = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  // Index 2 is the segment at x 100. The same index picks the plate colour, and the segment itself
  // is switched off because the marker takes its place.
  t.setValue(2);
  EXPECT_EQ(t.value(), 2);
  EXPECT_EQ(mark.localPosition, (engine::Vec3{100, 7, 3}));
  EXPECT_EQ(plate.color(), (Color{0, 0, 1, 1}));
  EXPECT_TRUE(t.listToggles[0]->activeSelf());
  EXPECT_FALSE(t.listToggles[2]->activeSelf());
  for (int bad : {3, -1}) {
    t.setValue(bad);  // ignored
    EXPECT_EQ(t.value(), 2);
  }
  t.toggleValue = 0;  // a plain write does not lay out
  EXPECT_FALSE(t.listToggles[2]->activeSelf());
}

TEST_F(DisplayStateTest, TimerAdditiveFeedsTheSharedMaterial) {
  auto& e = element("Shine", {10, 10});
  auto& image = e.sceneObject().addComponent<Image>();
  auto& other = element("Other", {10, 10}).sceneObject().addComponent<Image>();
  // The material has to be on the Image before the component is added, since input_mat is checked
  // right afterwards without a frame in between.
  image.material = std::make_shared<engine::Material>("UI/shine");
  other.material = image.material;
  auto& t = e.sceneObject().addComponent<UITimerAdditive>();
  ASSERT_EQ(t.input_mat, image.material);
  t.step(5);
  t.step(5);
  EXPECT_FLOAT_EQ(other.material->getFloat("_InputTimer"), 0.5f);  // 10 s of 20
  t.SetTimer(2);                                                   // not manual: ignored
  EXPECT_FLOAT_EQ(other.material->getFloat("_InputTimer"), 0.5f);
  t.manual = true;
  t.step(5);
  // Sets the time outright: 2 of 20 is 0.1, whatever time has been stepped before.
  t.SetTimer(2);
  EXPECT_FLOAT_EQ(image.material->getFloat("_InputTimer"), 0.1f);
  t.setEnabled(false);
  t.setEnabled(true);
  EXPECT_EQ(t.input_timer, 0);  // restarts when enabled
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// Template-made components name elements that the template builds after them (their children):
// they are found when the components start.
TEST_F(DisplayStateTest, TemplateMadeComponentsFindTheirChildrenAtStart) {
  registerUiComponentTemplates();
  auto parsed = engine::SceneTemplate::parse(R"({"name": "Panel", "rect": {"size": [300, 40]},
    "components": [
      {"type": "ProgressBar", "fields": {"FillArea": "Area", "Bar": "Area/Bar",
                                          "barType": "Extend", "Value": 0.25}},
      {"type": "ToggleSilder", "fields": {"listToggles": ["A", "B"], "toggleMark": "Mark",
                                           "Value": 1}},
      {"type": "EnPreferredLayout", "fields": {"childElts": ["A", "B"], "spacing": 400}},
      {"type": "EnableBatch", "fields": {"m_bEnabled": false}}],
    "children": [
      {"name": "Area", "rect": {"size": [300, 40]},
       "children": [{"name": "Bar", "rect": {"anchorMin": [0, 0.5], "anchorMax": [0, 0.5],
                     "pivot": [0, 0.5], "size": [300, 40]},
                     "components": [{"type": "Image"}]}]},
      {"name": "A", "rect": {"size": [10, 10]}, "components": [{"type": "Image"}]},
      {"name": "B", "rect": {"anchoredPosition": [50, 0], "size": [10, 10]}},
      {"name": "Mark", "rect": {"size": [10, 10]}}]})",
                                             "test panel");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  engine::SceneObject& panel = parsed.value().instantiate(runtime_.scene(), canvas_);
  step(2);
  auto* bar = panel.findChild("Area/Bar")->getComponent<UIElement>();
  // A Value of 0.25 of the 300 wide Area gives 75; the Panel growing to 410 does not change that.
  EXPECT_FLOAT_EQ(bar->size().x, 75);
  EXPECT_TRUE(panel.findChild("A")->activeSelf());
  // Value 1 selects B, so B is hidden and the marker moves to its x of 50.
  EXPECT_FALSE(panel.findChild("B")->activeSelf());
  EXPECT_FLOAT_EQ(panel.findChild("Mark")->localPosition.x, 50);
  EXPECT_FLOAT_EQ(panel.getComponent<UIElement>()->size().x, 10 + 400);  // B inactive: no width
  EXPECT_EQ(panel.findChild("A")->getComponent<Image>()->color(), EnableBatch::s_gray);
}

}  // namespace
}  // namespace morvane
