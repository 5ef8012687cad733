#pragma once

#include <memory>
#include <string>

#include "engine/assets/material.h"
#include "engine/ui/image.h"
#include "src/effects/stencil_mask.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane::testing {

// A root canvas with the process-wide mask state cleared before and after each test.
class MaskFixture : public UiListFixture {
 protected:
  MaskFixture() { effects::MaskShared::instance().reset(); }
  ~MaskFixture() override { effects::MaskShared::instance().reset(); }

  engine::Image& image(const std::string& name, engine::Vec2 size, engine::Vec2 position = {},
                       engine::SceneObject* parent = nullptr, engine::Color color = {1, 1, 1, 1}) {
    engine::UIElement& e = element(name, size, parent);
    e.setAnchoredPosition(position);
    auto& img = e.sceneObject().addComponent<engine::Image>();
    img.setColor(color);
    return img;
  }
  static effects::UIEffectMask& maskOn(engine::Image& graphic) {
    return graphic.sceneObject().addComponent<effects::UIEffectMask>();
  }
  // A float of a material; NaN when the material or the property is missing.
  static float prop(const std::shared_ptr<engine::Material>& m, const std::string& name) {
    return m && m->hasProperty(name) ? m->getFloat(name) : std::numeric_limits<float>::quiet_NaN();
  }
};

}  // namespace morvane::testing
