#pragma once

#include <memory>
#include <string>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/render/mesh.h"

namespace morvane::engine {

class Canvas;
class UIElement;
class VertexHelper;

// Something a canvas draws: a colour, a material, a main texture and a mesh built in the
// element's own units (relative to its pivot). The mesh is built on demand: the graphic fills a
// vertex helper, then the mesh modifiers of its scene object rewrite it in component order, and
// the canvas' shader channels decide which extra channels are kept. Adding a graphic gives its
// object a UI element when it has none.
class Graphic : public Component {
 public:
  Graphic() : Component(FrameHooks::None) {}
  // For graphics that change per frame (an animated skeleton).
  explicit Graphic(FrameHooks hooks) : Component(hooks) {}
  std::string typeName() const override { return "Graphic"; }

  Color color() const { return color_; }
  void setColor(Color c) { color_ = c; }
  float alpha() const { return color_.a; }
  void setAlpha(float a) { color_.a = a; }
  bool raycastTarget = true;
  // Shared between graphics that use it, as material assets are; null draws with the default.
  std::shared_ptr<Material> material;

  // The texture this graphic samples; null draws vertex colours only.
  virtual const Texture* mainTexture() const { return nullptr; }

  UIElement& element() const;
  Canvas* canvas() const;

  // Builds the mesh as the canvas would draw it.
  Mesh buildMesh() const;
  // The mesh before mesh modifiers.
  Mesh buildBaseMesh() const;
  // Every graphic's preferred size (used by layout); the rectangle size by default.
  virtual float preferredWidth() const;
  virtual float preferredHeight() const;
  // Whether a screen point lands on it (inside the rectangle by default; images may test alpha).
  virtual bool isRaycastLocationValid(Vec2 screen) const;

 protected:
  void onCreate() override;
  // Fills the vertex helper; the default is one quad over the rectangle in the graphic's colour.
  virtual void populateMesh(VertexHelper& vh) const;

 private:
  Color color_{1, 1, 1, 1};
};

}  // namespace morvane::engine
