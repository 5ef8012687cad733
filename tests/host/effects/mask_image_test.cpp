// MaskImage and FocusMask on a running engine's canvas.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/assets/material.h"
#include "engine/ui/image.h"
#include "src/effects/mask_image.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane {
namespace {

using engine::Image;
using engine::SceneObject;

class MaskImageTest : public engine::testing::UITest {
 protected:
  // An image with its own material, as a template's focus layer has.
  SceneObject& imageWith(const char* shader) {
    SceneObject& o = element("Layer", {100, 100}).sceneObject();
    o.addComponent<Image>().material = std::make_shared<engine::Material>(shader);
    return o;
  }
};

TEST_F(MaskImageTest, MaskTexGoesToTheMaterial) {
  SceneObject& o = imageWith("UI/mask_image");
  const auto material = o.getComponent<Image>()->material;
  auto& mask = o.addComponent<MaskImage>();
  mask.setMaskTex("Shape");
  EXPECT_EQ(material->getTexture("_MaskTex"), "Shape");
  EXPECT_EQ(mask.maskTex(), "Shape");
  EXPECT_EQ(o.getComponent<Image>()->material, material);  // the same material, shader kept
  EXPECT_EQ(material->shader(), "UI/mask_image");

  // An image without a material gets one for the texture.
  SceneObject& plain = element("Plain", {10, 10}).sceneObject();
  plain.addComponent<Image>();
  plain.addComponent<MaskImage>().setMaskTex("Disc");
  ASSERT_NE(plain.getComponent<Image>()->material, nullptr);
  EXPECT_EQ(plain.getComponent<Image>()->material->getTexture("_MaskTex"), "Disc");
}

TEST_F(MaskImageTest, FocusLayerCoversTheScreenAndKeepsItsMaterial) {
  SceneObject& o = imageWith("UI/focus_mask");
  const auto material = o.getComponent<Image>()->material;
  auto& focus = o.addComponent<FocusMask>();
  EXPECT_EQ(o.getComponent<engine::UIElement>()->size(), (engine::Vec2{3000, 3000}));
  EXPECT_EQ(focus.mat_focus, material);
  // Centre in the layer's 0..1 units: 300 right of its centre is 0.6.
  focus.FocusTo({300, -600, 0}, 10, 50, 0);
  EXPECT_EQ(material->getVector("_Center"), (engine::Vec4{0.6f, 0.3f, 0, 0}));
}

TEST_F(MaskImageTest, FocusRadiusFollowsTheFrameTime) {
  SceneObject& o = imageWith("UI/focus_mask");
  auto& focus = o.addComponent<FocusMask>();
  const auto radius = [&] { return focus.mat_focus->getFloat("_Radius"); };
  // Frames of 0.02 s over 0.1 s from 100 to 0: a fifth of the way each frame, then held.
  focus.FocusTo({}, 100, 0, 0.1f);
  EXPECT_FLOAT_EQ(radius(), 100);
  std::vector<float> seen;
  for (int i = 0; i < 7; ++i) {
    frames(1);
    seen.push_back(radius());
  }
  const std::vector<float> expected{80, 60, 40, 20, 0, 0, 0};
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-3) << i;

  // A step past the end is clamped to the target; duration 0 jumps at once.
  focus.FocusTo({}, 0, 30, 0.05f);
  focus.Tick(0.2f);
  EXPECT_FLOAT_EQ(radius(), 30);
  focus.FocusTo({}, 30, 5, 0);
  EXPECT_FLOAT_EQ(radius(), 5);
  frames(1);
  EXPECT_FLOAT_EQ(radius(), 5);

  // Without a material there is nothing to set, and nothing fails.
  SceneObject& bare = element("Bare", {10, 10}).sceneObject();
  bare.addComponent<Image>();
  auto& none = bare.addComponent<FocusMask>();
  EXPECT_EQ(none.mat_focus, nullptr);
  EXPECT_NO_THROW(none.FocusTo({}, 1, 2, 0.1f));
  frames(1);
  EXPECT_NEAR(none.f_timer, 0.02f, 1e-6);
}

}  // namespace
}  // namespace morvane
