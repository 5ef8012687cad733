/*
 * Walks from the object up through its parents on each call, so a changed group needs no cache
 * invalidation.
 */
#include "engine/ui/canvas_group.h"

#include "engine/scene_object.h"

namespace morvane::engine {

float CanvasGroup::alphaOf(const SceneObject& object) {
  float alpha = 1;
  for (const SceneObject* o = &object; o; o = o->parent()) {
    if (auto* g = o->getComponent<CanvasGroup>(); g && g->enabled()) {
      alpha *= g->alpha;
      // The break comes after the multiply: 0.5 here under a parent group of 0.5 gives 0.5, not
      // 0.25.
      if (g->ignoreParentGroups) break;
    }
  }
  return alpha;
}

bool CanvasGroup::blocksRaycastsOf(const SceneObject& object) {
  for (const SceneObject* o = &object; o; o = o->parent()) {
    if (auto* g = o->getComponent<CanvasGroup>(); g && g->enabled()) {
      if (!g->blocksRaycasts) return false;
      if (g->ignoreParentGroups) break;
    }
  }
  return true;
}

}  // namespace morvane::engine
