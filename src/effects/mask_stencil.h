#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/tracked.h"

namespace morvane::engine {
class Image;
class SceneObject;
class Sprite;
class UIElement;
}  // namespace morvane::engine

namespace morvane::effects {

// A stencil area (baseImage) showing a target image that sprite pieces, placed on a grid one per
// click of the component's button, erase piece by piece.
class MaskStencil : public engine::Component {
 public:
  MaskStencil() : Component(engine::FrameHooks::Update) {}
  std::string typeName() const override { return "MaskStencil"; }

  engine::Ref<engine::Image> baseImage;
  engine::Ref<engine::Image> targetImage;
  std::vector<std::shared_ptr<engine::Sprite>> maskSprites;
  std::shared_ptr<engine::Texture> lineTex;
  engine::Ref<engine::UIElement> maskContent;
  engine::Ref<engine::UIElement> lineContent;
  engine::Ref<engine::Image> staticReMask;
  // Paths below this node a template names the parts by; found on the first frame.
  std::string baseImagePath, targetImagePath, maskContentPath, lineContentPath, staticReMaskPath;
  int mask_sx = 0;
  int mask_sy = 0;
  int mask_width = 1;
  int mask_height = 1;
  engine::Vec2 line_offset{0, 0};
  float stencilID = 1;
  float writeMask = 1;
  int mask_row = 3;
  int mask_column = 3;

  float mask_scale = 0;
  float mask_spacing = 0;
  int mask_count = 0;
  std::shared_ptr<engine::Material> maskMaterial;
  std::vector<engine::Vec2> listMaskPos;
  std::vector<engine::Ref<engine::Image>> listMaskImage;
  bool updateStatic = false;
  engine::Ref<engine::SceneObject> staticParent;

  void Init(int maskSizeX, int maskSizeY, int rows, int columns);
  // Places the next piece (row and column are not used: pieces go in grid order).
  void AddMask(int spriteIndex, int row, int column);
  void SetStencil(float value, float newWriteMask);
  float Mask_Scale() const { return mask_scale; }
  // Gives the stencil writers and the target their materials (on creation, and again once a
  // template has set the images).
  void setUpMaterials();
  // The click handler: the sprite index the next piece gets.
  int nextPieceSprite() const;
  // Finds the parts named by path that are not set yet; true when one was found.
  bool resolvePaths();
  // Takes the nearest enclosing mask for staticReMask to follow (none: it stays put).
  void findStaticParent();

 protected:
  void onCreate() override { setUpMaterials(); }
  void onEnable() override;
  void onStart() override;
  void onUpdate() override;

 private:
  bool firstEnabled_ = false;
  std::vector<std::uint64_t> clickHandlers_;
};

}  // namespace morvane::effects
