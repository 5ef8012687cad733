#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/scene_object.h"
#include "engine/template/scene_template.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_element.h"
#include "src/ui/ui_bindings.h"
#include "tests/host/scripting/host_fixture.h"

namespace morvane::testing {

// The host fixture with a root canvas and the UI components bound for scripts. Frames of the
// components' motion are stepped by hand with kFrame, so positions do not depend on the clock.
class UiListFixture : public HostFixture {
 protected:
  static constexpr float kFrame = 0.02f;

  UiListFixture() {
    canvas_ = &runtime_.scene().create("Canvas");
    canvas_->addComponent<engine::Canvas>();
    bindUiComponentClasses(lua());
  }

  engine::UIElement& element(const std::string& name, engine::Vec2 size,
                             engine::SceneObject* parent = nullptr) {
    auto& o = runtime_.scene().create(name, parent ? parent : canvas_);
    auto& e = o.addComponent<engine::UIElement>();
    e.setSizeDelta(size);
    return e;
  }
  // A viewport of the given size with a content anchored at its top-left corner.
  void viewportAndContent(engine::Vec2 viewportSize, engine::Vec2 contentSize) {
    viewport_ = &element("View", viewportSize);
    content_ = &element("Content", contentSize, &viewport_->sceneObject());
    content_->setAnchorMin({0, 1});
    content_->setAnchorMax({0, 1});
    content_->setPivot({0, 1});
    content_->setAnchoredPosition({0, 0});
  }
  static std::shared_ptr<const engine::SceneTemplate> rowTemplate(engine::Vec2 size) {
    const std::string json = R"({"name": "Row", "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1],
        "pivot": [0, 1], "size": [)" +
                             std::to_string(size.x) + ", " + std::to_string(size.y) + "]}}";
    auto parsed = engine::SceneTemplate::parse(json, "test row");
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return std::make_shared<const engine::SceneTemplate>(std::move(parsed).value());
  }

  engine::SceneObject* canvas_ = nullptr;
  engine::UIElement* viewport_ = nullptr;
  engine::UIElement* content_ = nullptr;
};

}  // namespace morvane::testing
