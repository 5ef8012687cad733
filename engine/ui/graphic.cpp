/*
 * Builds the mesh of a UI graphic from its element's rectangle and answers its default size and
 * hit test from the same element. The full mesh is the populated quad, passed through the object's
 * mesh modifiers and then stripped of vertex channels its canvas does not ask for.
 */
#include "engine/ui/graphic.h"

#include "engine/render/mesh_modifier.h"
#include "engine/render/vertex_helper.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine {

void Graphic::onCreate() {
  if (!sceneObject().getComponent<UIElement>()) sceneObject().addComponent<UIElement>();
}

// Adds the element when it is missing, so callers get a valid reference even if it was removed
// after creation.
UIElement& Graphic::element() const {
  UIElement* e = sceneObject().getComponent<UIElement>();
  if (!e) e = &sceneObject().addComponent<UIElement>();
  return *e;
}

Canvas* Graphic::canvas() const {
  return element().canvas();
}

void Graphic::populateMesh(VertexHelper& vh) const {
  const Rect r = element().rect();
  UIVertex q[4];
  // Corners run clockwise from the bottom left, and the texture coordinates below follow the same
  // order; changing one without the other would distort the image.
  const Vec2 corners[4] = {{r.x, r.y}, {r.x, r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.y}};
  const Vec4 uvs[4] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    q[i].position = {corners[i].x, corners[i].y, 0};
    q[i].color = color_;
    q[i].uv0 = uvs[i];
  }
  vh.addUIVertexQuad(q);
}

// Skips both the modifiers and the channel filter.
Mesh Graphic::buildBaseMesh() const {
  VertexHelper vh;
  populateMesh(vh);
  return vh.take();
}

Mesh Graphic::buildMesh() const {
  VertexHelper vh;
  populateMesh(vh);
  // Modifiers run in component order, each working on the result of the one before, so reordering
  // components can change the look.
  for (std::size_t i = 0; i < sceneObject().componentCount(); ++i) {
    Component& c = sceneObject().component(i);
    if (!c.enabled() || c.destroyPending()) continue;
    if (auto* modifier = dynamic_cast<MeshModifier*>(&c)) modifier->modifyMesh(vh);
  }
  Mesh mesh = vh.take();
  const Canvas* on = canvas();
  const ShaderChannels channels = on ? on->additionalShaderChannels : ShaderChannels::None;
  const bool uv1 = hasChannel(channels, ShaderChannels::TexCoord1);
  const bool uv2 = hasChannel(channels, ShaderChannels::TexCoord2);
  const bool uv3 = hasChannel(channels, ShaderChannels::TexCoord3);
  const bool normal = hasChannel(channels, ShaderChannels::Normal);
  const bool tangent = hasChannel(channels, ShaderChannels::Tangent);
  if (!(uv1 && uv2 && uv3 && normal && tangent)) {
    // Reset after the modifiers, so what a modifier wrote to uv1 is lost unless the canvas lists
    // TexCoord1. Without a canvas all five channels are reset.
    const UIVertex plain;
    for (auto& v : mesh.vertices) {
      if (!uv1) v.uv1 = plain.uv1;
      if (!uv2) v.uv2 = plain.uv2;
      if (!uv3) v.uv3 = plain.uv3;
      if (!normal) v.normal = plain.normal;
      if (!tangent) v.tangent = plain.tangent;
    }
  }
  return mesh;
}

// By default the preferred size is simply the element's current size.
float Graphic::preferredWidth() const {
  return element().size().x;
}
float Graphic::preferredHeight() const {
  return element().size().y;
}

bool Graphic::isRaycastLocationValid(Vec2 screen) const {
  return element().containsScreenPoint(screen);
}

}  // namespace morvane::engine
