#pragma once

#include "engine/ui/ui_event.h"

namespace morvane::engine {

class Camera;
class Scene;

// What the end-of-frame render pass announces: once per frame the canvases are about to be
// rebuilt, then, per enabled camera, culling, rendering and the end of rendering.
struct RenderEvents {
  UIEvent<> willRenderCanvases;
  UIEvent<Camera&> preCull;
  UIEvent<Camera&> preRender;
  UIEvent<Camera&> postRender;

  bool empty() const {
    return willRenderCanvases.listenerCount() + preCull.listenerCount() +
               preRender.listenerCount() + postRender.listenerCount() ==
           0;
  }
};

// The render pass over the scene's cameras (the root canvases' cameras included). Does nothing,
// and walks nothing, while no one listens.
void raiseRenderEvents(Scene& scene, RenderEvents& events);

}  // namespace morvane::engine
