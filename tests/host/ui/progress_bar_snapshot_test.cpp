// The progress bar's four clipping modes as the snapshot renderer draws them: each bar is half
// full, so its left half is red and its right half shows the black background.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/assets/texture.h"
#include "engine/render/snapshot.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/sprite.h"
#include "src/ui/display_state.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

using engine::Color;
using engine::Image;
using engine::UIElement;
using engine::Vec2;

class ProgressBarSnapshotTest : public testing::UiListFixture {
 protected:
  static void leftAligned(UIElement& e) {
    e.setAnchorMin({0, 0.5f});
    e.setAnchorMax({0, 0.5f});
    e.setPivot({0, 0.5f});
  }
  // A 300 x 40 bar at height y; the mask comes before the bar (it writes the stencil first) or,
  // for InMaskClip, holds it and clips it.
  ProgressBar& bar(ProgressBarType type, float y) {
    auto& area = element("Fill" + std::to_string(static_cast<int>(type)), {300, 40});
    area.setAnchoredPosition({0, y});
    UIElement* mask = nullptr;
    if (type == ProgressBarType::MaskClip || type == ProgressBarType::InMaskClip) {
      mask = &element("Mask", {300, 40}, &area.sceneObject());
      // A stencil mask draws no colour; a sliding clip is centred on the area, so that its
      // local position 0 shows the whole bar.
      if (type == ProgressBarType::MaskClip) {
        leftAligned(*mask);
      } else {
        mask->sceneObject().addComponent<engine::RectMask>();
      }
      mask->sceneObject().addComponent<Image>().setColor(
          {1, 1, 1, type == ProgressBarType::MaskClip ? 1.0f : 0.0f});
    }
    auto* barParent =
        type == ProgressBarType::InMaskClip ? &mask->sceneObject() : &area.sceneObject();
    auto& barElt = element("Bar", {300, 40}, barParent);
    if (type != ProgressBarType::InMaskClip) leftAligned(barElt);
    auto& image = barElt.sceneObject().addComponent<Image>();
    auto texture = std::make_shared<engine::Texture>(60, 20);
    for (int x = 0; x < 60; ++x)
      for (int py = 0; py < 20; ++py) texture->setPixel(x, py, {1, 0, 0, 1});
    image.sprite = std::make_shared<engine::Sprite>("bar", texture, engine::Rect{0, 0, 60, 20},
                                                    engine::Vec4{10, 0, 10, 0});
    image.type = Image::Type::Sliced;
    auto& p = area.sceneObject().addComponent<ProgressBar>();
    p.barType = type;
    p.FillArea = &area;
    p.Bar = &image;
    if (mask) p.Mask = mask->sceneObject().getComponent<Image>();
    p.prepare();
    p.setValue(0.5f);
    return p;
  }
};

TEST_F(ProgressBarSnapshotTest, FourModesShowHalfABar) {
  const ProgressBarType types[] = {ProgressBarType::UVClip, ProgressBarType::MaskClip,
                                   ProgressBarType::InMaskClip, ProgressBarType::Extend};
  for (int i = 0; i < 4; ++i) bar(types[i], 300 - 150.0f * i);
  step(1);
  const engine::RenderTarget image = engine::renderCanvases();
  const auto path = std::filesystem::path(MORVANE_BINARY_DIR) / "progress_bars.png";
  std::string error;
  ASSERT_TRUE(engine::writePng(image, path.string(), error)) << error;  // for looking at
  for (int i = 0; i < 4; ++i) {
    auto* area = runtime_.scene().find("Canvas/Fill" + std::to_string(static_cast<int>(types[i])));
    ASSERT_NE(area, nullptr);
    const engine::Rect r = area->getComponent<UIElement>()->worldRect();
    const int y = static_cast<int>(r.y + r.height / 2);
    for (int x : {10, 100, 140}) {
      const Color c = image.pixel(static_cast<int>(r.x) + x, y);
      EXPECT_GT(c.r, 0.9f) << "mode " << i << " x " << x;
    }
    for (int x : {160, 200, 290}) {
      const Color c = image.pixel(static_cast<int>(r.x) + x, y);
      EXPECT_LT(c.r, 0.1f) << "mode " << i << " x " << x;
    }
  }
}

}  // namespace
}  // namespace morvane
