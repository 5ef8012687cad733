#include "src/app/startup_scene.h"

#include "engine/runtime.h"
#include "src/app/main_entry.h"
#include "src/services/attribution_tracker_callbacks.h"
#include "src/util/event_processor.h"

namespace morvane {

engine::SceneObject& buildStartupScene(engine::Runtime& runtime) {
  auto& host = runtime.scene().create("GameManager");
  host.keepAcrossLoads();
  createAttributionCallbacksObject(runtime.scene());
  // Work handed over from other threads runs from the first frame on.
  EventProcessor::Ensure(runtime.scene());
  auto& entry = runtime.scene().create("Main");
  entry.addComponent<Main>();
  return host;
}

}  // namespace morvane
