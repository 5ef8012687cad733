#pragma once

#include <gtest/gtest.h>

#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_element.h"

namespace morvane::engine::testing {

// A running engine with a 1080 x 1920 screen and one root canvas at scale factor 1.
class UITest : public ::testing::Test {
 protected:
  UITest() : runtime_(options()) {
    canvasObject_ = &runtime_.scene().create("Canvas");
    canvas_ = &canvasObject_->addComponent<Canvas>();
  }
  static RuntimeOptions options() {
    RuntimeOptions o;
    o.fps = 50;  // 0.02 s frames: exact in binary fractions of tween times
    return o;
  }
  // A UI element under parent (the canvas when null) with the given layout.
  UIElement& element(const char* name, Vec2 size, Vec2 pos = {}, SceneObject* parent = nullptr) {
    SceneObject& o = runtime_.scene().create(name, parent ? parent : canvasObject_);
    auto& e = o.addComponent<UIElement>();
    e.setSizeDelta(size);
    e.setAnchoredPosition(pos);
    return e;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime_.step();
  }

  Runtime runtime_;
  SceneObject* canvasObject_;
  Canvas* canvas_;
};

}  // namespace morvane::engine::testing
