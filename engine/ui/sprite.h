#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/assets/texture.h"
#include "engine/math.h"
#include "engine/tracked.h"

namespace morvane::engine {

// A rectangle of a texture drawn by images: its pixel rectangle in the texture, the 9-slice
// border (left, bottom, right, top, in pixels), pivot and pixels per unit.
class Sprite : public Tracked {
 public:
  Sprite(std::string name, std::shared_ptr<Texture> texture, Rect rect, Vec4 border = {},
         Vec2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100)
      : name_(std::move(name)),
        texture_(std::move(texture)),
        rect_(rect),
        border_(border),
        pivot_(pivot),
        pixelsPerUnit_(pixelsPerUnit) {}
  // The whole texture as one sprite.
  static std::shared_ptr<Sprite> fromTexture(std::string name, std::shared_ptr<Texture> texture) {
    const Rect r{0, 0, static_cast<float>(texture ? texture->width() : 0),
                 static_cast<float>(texture ? texture->height() : 0)};
    return std::make_shared<Sprite>(std::move(name), std::move(texture), r);
  }
  // The whole of a PNG/JPEG image as one sprite; null when the bytes do not decode.
  static std::shared_ptr<Sprite> fromImage(std::string name, std::string_view bytes) {
    auto texture = std::make_shared<Texture>(0, 0);
    if (!texture->loadImage(bytes)) return nullptr;
    return fromTexture(std::move(name), std::move(texture));
  }

  const std::string& name() const { return name_; }
  const std::shared_ptr<Texture>& texture() const { return texture_; }
  Rect rect() const { return rect_; }
  Vec4 border() const { return border_; }
  Vec2 pivot() const { return pivot_; }
  float pixelsPerUnit() const { return pixelsPerUnit_; }
  // Texture coordinates of the rectangle: (xMin, yMin, xMax, yMax), 0 to 1.
  Vec4 uvRect() const {
    const float w = texture_ && texture_->width() > 0 ? static_cast<float>(texture_->width()) : 1;
    const float h = texture_ && texture_->height() > 0 ? static_cast<float>(texture_->height()) : 1;
    return {rect_.x / w, rect_.y / h, rect_.xMax() / w, rect_.yMax() / h};
  }

 private:
  std::string name_;
  std::shared_ptr<Texture> texture_;
  Rect rect_;
  Vec4 border_;
  Vec2 pivot_;
  float pixelsPerUnit_;
};

}  // namespace morvane::engine
