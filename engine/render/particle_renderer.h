#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/material.h"
#include "engine/assets/texture.h"
#include "engine/component.h"
#include "engine/math.h"
#include "engine/render/mesh.h"

namespace morvane::engine {

// Something drawn outside the UI's graphics, with its own material and its own place in the
// draw order: among a canvas' graphics it sorts by `sortingOrder` against the canvas' order
// (0 for graphics of a plain canvas), later on top when equal. Its object gets a UI element
// when it has none, so it follows the UI layout it sits in.
class Renderer : public Component {
 public:
  explicit Renderer(FrameHooks hooks = FrameHooks::None) : Component(hooks) {}
  std::string typeName() const override { return "Renderer"; }

  int sortingOrder = 0;
  // Owned by this renderer (as an instantiated material is); null draws without a stencil test.
  std::shared_ptr<Material> material;
  virtual const Texture* mainTexture() const { return nullptr; }
  // The mesh in world units (screen pixels under a root canvas).
  virtual Mesh buildWorldMesh() const = 0;

 protected:
  void onCreate() override;
};

// A few particles, each a square textured quad centred on its position (in the object's own
// units), in its colour. The particles are placed by whoever drives the renderer; there is no
// simulation.
class ParticleRenderer : public Renderer {
 public:
  struct Particle {
    Vec2 position;
    float size = 10;
    Color color{1, 1, 1, 1};
  };
  ParticleRenderer() { material = std::make_shared<Material>("Particles/Additive"); }
  std::string typeName() const override { return "ParticleRenderer"; }

  std::shared_ptr<Texture> texture;
  std::vector<Particle> particles;
  void addParticle(Vec2 position, float size, Color color) {
    particles.push_back({position, size, color});
  }

  const Texture* mainTexture() const override { return texture.get(); }
  Mesh buildWorldMesh() const override;
};

}  // namespace morvane::engine
