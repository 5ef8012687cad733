#pragma once

#include <memory>
#include <string>

#include "engine/ui/graphic.h"
#include "engine/ui/sprite.h"

namespace morvane::engine {

// A graphic that draws a sprite (or a plain colour without one): whole (simple), nine-sliced by
// the sprite's border, or filled partly from an origin (horizontally, vertically or radially).
class Image : public Graphic {
 public:
  enum class Type { Simple, Sliced, Filled };
  enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };
  // Horizontal: Left 0, Right 1. Vertical: Bottom 0, Top 1. Radial90: BottomLeft 0, TopLeft 1,
  // TopRight 2, BottomRight 3. Radial180: Bottom 0, Left 1, Top 2, Right 3. Radial360: Bottom 0,
  // Right 1, Top 2, Left 3.
  std::string typeName() const override { return "Image"; }

  std::shared_ptr<Sprite> sprite;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Radial360;
  int fillOrigin = 0;
  bool fillClockwise = true;
  float fillAmount() const { return fillAmount_; }
  void setFillAmount(float amount);
  bool preserveAspect = false;
  // Pointer events pass through pixels whose alpha is below this (0: the rectangle counts).
  float alphaHitTestMinimumThreshold = 0;

  const Texture* mainTexture() const override;
  float preferredWidth() const override;
  float preferredHeight() const override;
  bool isRaycastLocationValid(Vec2 screen) const override;
  // Sets the rectangle to the sprite's size in pixels.
  void setNativeSize();

 protected:
  void populateMesh(VertexHelper& vh) const override;

 private:
  void simple(VertexHelper& vh) const;
  void sliced(VertexHelper& vh) const;
  void filled(VertexHelper& vh) const;
  float fillAmount_ = 1;
};

// A graphic that draws a texture (not a sprite) with a texture-coordinate rectangle.
class RawImage : public Graphic {
 public:
  std::string typeName() const override { return "RawImage"; }
  std::shared_ptr<Texture> texture;
  Rect uvRect{0, 0, 1, 1};
  const Texture* mainTexture() const override { return texture.get(); }
  float preferredWidth() const override;
  float preferredHeight() const override;

 protected:
  void populateMesh(VertexHelper& vh) const override;
};

}  // namespace morvane::engine
