/*
 * Exercises a puzzle-like stencil mask, in which button presses lay sprite pieces over an area
 * until its grid is full. The fixture wires the area, target, containers and sprites into one
 * component and sets up its materials. Init then computes the grid and hooks the button, after
 * which each press adds the next piece. The tests follow that order and check materials,
 * positions, sprite choice and restarts. The last one builds separate objects to see how a re-mask
 * image is moved by an enclosing mask.
 */
#include "src/effects/mask_stencil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/button.h"
#include "engine/ui/sprite.h"
#include "tests/host/effects/mask_fixture.h"

namespace morvane {
namespace {

using effects::MaskStencil;
using engine::Image;
using engine::Sprite;
using engine::Texture;
using engine::Vec2;

// A 300 x 300 area with a target, piece and line containers, four piece sprites of 100 x 100
// mask units and a button that places the pieces.
class MaskStencilTest : public testing::MaskFixture {
 protected:
  // The image references are assigned before setUpMaterials, which gives those images their
  // materials. The button is in place before any test calls Init, which attaches the click
  // handler.
  MaskStencilTest() {
    area_ = &image("Scratch", {300, 300});
    SceneObject& node = area_->sceneObject();
    target_ = &image("Target", {300, 300}, {}, &node);
    stencil_ = &node.addComponent<MaskStencil>();
    stencil_->baseImage = engine::Ref<Image>(*area_);
    stencil_->targetImage = engine::Ref<Image>(*target_);
    stencil_->maskContent = engine::Ref<engine::UIElement>(element("Pieces", {1, 1}, &node));
    stencil_->lineContent = engine::Ref<engine::UIElement>(element("Lines", {1, 1}, &node));
    stencil_->lineTex = std::make_shared<Texture>(8, 4);
    for (int i = 0; i < 4; ++i)
      stencil_->maskSprites.push_back(std::make_shared<Sprite>("piece" + std::to_string(i),
                                                               std::make_shared<Texture>(100, 100),
                                                               engine::Rect{0, 0, 100, 100}));
    stencil_->mask_width = 100;
    stencil_->mask_height = 100;
    stencil_->setUpMaterials();
    button_ = &node.addComponent<engine::Button>();
  }
  using SceneObject = engine::SceneObject;
  // Compares sprite pointers, not contents, so it relies on pieces sharing the very objects in
  // maskSprites. Returns -1 when none matches.
  int spriteIndexOf(const Image& piece) const {
    for (std::size_t i = 0; i < stencil_->maskSprites.size(); ++i)
      if (stencil_->maskSprites[i] == piece.sprite) return static_cast<int>(i);
    return -1;
  }

  // Borrowed pointers into the scene, set once by the constructor.
  Image* area_ = nullptr;
  Image* target_ = nullptr;
  MaskStencil* stencil_ = nullptr;
  engine::Button* button_ = nullptr;
};

// No Init has run here, so the materials do not depend on a grid. Area and target carry the same
// reference value, 1, but different comparison settings.
TEST_F(MaskStencilTest, MaterialsOnCreationWriteTheAreaAndTestTheTarget) {
  EXPECT_EQ(area_->material->shader(), "UI/stencil_mask_bottom");
  EXPECT_EQ(prop(area_->material, "_Stencil"), 1);
  EXPECT_EQ(prop(area_->material, "_StencilComp"), 1);
  EXPECT_EQ(prop(area_->material, "_StencilOpFail"), 2);
  EXPECT_EQ(prop(area_->material, "_StencilWriteMask"), 1);
  EXPECT_EQ(prop(target_->material, "_Stencil"), 1);
  EXPECT_EQ(prop(target_->material, "_StencilComp"), 3);
  EXPECT_EQ(prop(target_->material, "_StencilOp"), 0);
  EXPECT_EQ(stencil_->maskMaterial->shader(), "UI/stencil_mask_etc1");
}

TEST_F(MaskStencilTest, ClicksPlacePiecesInGridOrderWithTheEdgeSprites) {
  stencil_->Init(100, 100, 3, 3);
  EXPECT_FLOAT_EQ(stencil_->Mask_Scale(), 1);  // 300 / 100 / 3
  EXPECT_FLOAT_EQ(stencil_->mask_spacing, 100);
  // x = 1 * (50 - 0) - 150 + 100 * column, y = 1 * (50 - 0) - 150 + 100 * (rows - row - 1).
  ASSERT_EQ(stencil_->listMaskPos.size(), 9u);
  // Cells are numbered row by row from the top left. Index 5 is row 1, column 2: x = 50 - 150 +
  // 200 = 100 and y = 50 - 150 + 100 * (3 - 1 - 1) = 0.
  EXPECT_EQ(stencil_->listMaskPos[0], (Vec2{-100, 100}));
  EXPECT_EQ(stencil_->listMaskPos[5], (Vec2{100, 0}));
  EXPECT_EQ(stencil_->listMaskPos[6], (Vec2{-100, -100}));
  SceneObject& lines = stencil_->lineContent->sceneObject();
  // Init creates one line image for each cell, named from 1 and sized from the 8 x 4 line texture.
  ASSERT_EQ(lines.childCount(), 9u);
  EXPECT_EQ(lines.child(8).name(), "line9");
  EXPECT_EQ(lines.child(8).getComponent<engine::UIElement>()->size(), (Vec2{8, 4}));
  // The sprite depends on the cell's place: 0 in the first column and 2 elsewhere in the upper
  // rows, then 3 for the bottom left corner and 1 for the rest of the bottom row.
  const int expected[] = {0, 2, 2, 0, 2, 2, 3, 1, 1};
  for (int click = 0; click < 10; ++click) button_->press();
  ASSERT_EQ(stencil_->mask_count, 9);  // the tenth click adds nothing
  SceneObject& pieces = stencil_->maskContent->sceneObject();
  ASSERT_EQ(pieces.childCount(), 9u);
  for (int i = 0; i < 9; ++i) {
    const Image& piece = *stencil_->listMaskImage[static_cast<std::size_t>(i)];
    EXPECT_EQ(spriteIndexOf(piece), expected[i]) << "piece " << i;
    EXPECT_EQ(piece.sceneObject().name(), "mask" + std::to_string(i + 1));
    EXPECT_EQ(piece.element().anchoredPosition(),
              stencil_->listMaskPos[static_cast<std::size_t>(i)]);
    EXPECT_FALSE(piece.raycastTarget);
    // The pieces share a single material, so a stencil change made there reaches all of them at
    // once.
    EXPECT_EQ(piece.material, stencil_->maskMaterial);
  }
  EXPECT_EQ(prop(stencil_->maskMaterial, "_StencilComp"), 8);
  EXPECT_EQ(prop(stencil_->maskMaterial, "_StencilOp"), 1);
}

TEST_F(MaskStencilTest, InitAgainStartsOverAndBadPieceIndicesAreIgnored) {
  stencil_->Init(100, 100, 3, 3);
  // Valid indices are 0 to 3, one for each sprite. An index past the end or below zero must leave
  // the count alone.
  stencil_->AddMask(7, 0, 0);
  stencil_->AddMask(-1, 0, 0);
  EXPECT_EQ(stencil_->mask_count, 0);
  stencil_->AddMask(1, 0, 0);
  // The first argument shifts the positions but not the scale, which still comes from mask_width.
  stencil_->Init(200, 100, 2, 2);  // a second handler joins the first
  EXPECT_EQ(stencil_->mask_count, 0);
  EXPECT_TRUE(stencil_->listMaskImage.empty());
  EXPECT_FLOAT_EQ(stencil_->Mask_Scale(), 1.5f);  // 300 / 100 / 2
  // x = 1.5 * (100 - 0) - 150 + 150 * column.
  EXPECT_EQ(stencil_->listMaskPos[1], (Vec2{150, 75}));
  button_->press();
  // Init does not remove the earlier click handler, so one press runs two handlers and each places
  // a piece.
  EXPECT_EQ(stencil_->mask_count, 2);
  // Before this frame the container may still hold the nine old lines beside the four new ones, so
  // the count is taken afterwards.
  step(1);  // the first grid's lines and piece are gone at the end of the frame
  EXPECT_EQ(stencil_->lineContent->sceneObject().childCount(), 4u);
}

TEST_F(MaskStencilTest, SetStencilRewritesEveryStencilUser) {
  Image& reMask = image("ReMask", {300, 300}, {}, &area_->sceneObject());
  stencil_->staticReMask = engine::Ref<Image>(reMask);
  // The constructor's call ran before there was a re-mask, so the setup is repeated to give it a
  // material and switch on updateStatic.
  stencil_->setUpMaterials();
  EXPECT_TRUE(stencil_->updateStatic);
  stencil_->Init(100, 100, 3, 3);
  button_->press();
  stencil_->SetStencil(5, 4);
  EXPECT_EQ(prop(area_->material, "_Stencil"), 5);
  EXPECT_EQ(prop(area_->material, "_StencilWriteMask"), 4);
  EXPECT_EQ(prop(target_->material, "_Stencil"), 5);
  EXPECT_EQ(prop(reMask.material, "_Stencil"), 5);
  // The re-mask uses the first argument as its write mask as well, whereas the area takes the
  // second, 4.
  EXPECT_EQ(prop(reMask.material, "_StencilWriteMask"), 5);
  // This piece was placed before SetStencil, so the change must reach existing pieces too.
  EXPECT_EQ(prop(stencil_->listMaskImage[0]->material, "_Stencil"), 5);
}

// The re-mask follows the nearest enclosing mask each frame; without one it stays put.
TEST_F(MaskStencilTest, TheStaticReMaskFollowsTheEnclosingMask) {
  for (bool enclosed : {true, false}) {
    SCOPED_TRACE(enclosed ? "inside a mask" : "no mask above");
    Image& frame = image("Frame", {400, 400}, {100, 50});
    // The mask has to be there before the first frame, when the search for it takes place.
    if (enclosed) maskOn(frame);
    Image& area = image("Area", {200, 200}, {-40, 30}, &frame.sceneObject());
    Image& reMask = image("ReMask", {200, 200}, {10, 10}, &area.sceneObject());
    auto& s = area.sceneObject().addComponent<MaskStencil>();
    s.staticReMask = engine::Ref<Image>(reMask);
    s.setUpMaterials();
    step(1);  // the first frame looks for the enclosing mask, then follows it
    // When the search finds no mask, updateStatic is switched off and the re-mask is left alone.
    EXPECT_EQ(s.updateStatic, enclosed);
    const Vec2 at = reMask.element().localPointToWorld({0, 0});
    const Vec2 frameCentre = frame.element().localPointToWorld({0, 0});
    const Vec2 own = area.element().localPointToWorld({10, 10});
    // Relative to the root's centre, the enclosed re-mask lands on the frame at (100, 50).
    // Otherwise it keeps its own place, (100 - 40 + 10, 50 + 30 + 10) = (70, 90).
    const Vec2 want = enclosed ? frameCentre : own;
    EXPECT_NEAR(at.x, want.x, 1e-3);
    EXPECT_NEAR(at.y, want.y, 1e-3);
    // Destroying the frame takes its children with it, and the extra step lets that finish before
    // the next case reuses the names.
    frame.sceneObject().destroy();
    step(1);
  }
}

}  // namespace
}  // namespace morvane
