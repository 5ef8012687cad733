#pragma once

#include <string>

#include "engine/component.h"

namespace morvane::engine {

class SceneObject;

// Fades and gates a whole subtree: alpha multiplies every graphic's alpha below it; without
// interactable or blocksRaycasts, pointer events pass through it.
class CanvasGroup : public Component {
 public:
  CanvasGroup() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "CanvasGroup"; }

  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  bool ignoreParentGroups = false;

  // The product of the enabled groups' alphas from this object up.
  static float alphaOf(const SceneObject& object);
  // Whether every enabled group from this object up blocks raycasts.
  static bool blocksRaycastsOf(const SceneObject& object);
};

}  // namespace morvane::engine
