#pragma once

#include <memory>
#include <string>

#include "engine/template/scene_template.h"

namespace morvane {

// A plain description of a scene-object pool.
struct PoolInfo {
  std::string poolName;
  std::shared_ptr<const engine::SceneTemplate> prefab;
  int poolSize = 10;
  bool fixedSize = true;
};

}  // namespace morvane
