#pragma once

#include "engine/math.h"
#include "engine/scene_object.h"
#include "engine/tracked.h"

namespace morvane::engine {

// What a pointer handler is told: where the pointer is, how it moved, and which objects took
// its press, drag and hover.
struct PointerEventData {
  int pointerId = 0;
  Vec2 position;
  Vec2 delta;
  Vec2 pressPosition;
  double clickTime = 0;
  int clickCount = 0;
  bool eligibleForClick = false;
  bool dragging = false;
  bool useDragThreshold = true;
  Ref<SceneObject> pointerEnter;     // the object hovered
  Ref<SceneObject> pointerPress;     // the object that took the press
  Ref<SceneObject> rawPointerPress;  // the object hit at the press
  Ref<SceneObject> lastPress;
  Ref<SceneObject> pointerDrag;     // the object that takes the drag
  Ref<SceneObject> currentRaycast;  // the object under the pointer now
  Ref<SceneObject> pressRaycast;    // the object under the pointer at the press
  bool used = false;
};

}  // namespace morvane::engine
