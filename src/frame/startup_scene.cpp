/*
 * Creates the start-up host object in the runtime's scene and keeps it across scene loads.
 */
#include "src/frame/startup_scene.h"

#include "engine/runtime.h"

namespace morvane {

engine::SceneObject& buildStartupScene(engine::Runtime& runtime) {
  auto& host = runtime.scene().create("GameManager");
  host.keepAcrossLoads();
  return host;
}

}  // namespace morvane
