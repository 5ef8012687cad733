#include "src/effects/outline_templates.h"

#include <string>

#include "engine/template/component_maker.h"
#include "src/effects/mask_image.h"
#include "src/effects/outline_meshes.h"

namespace morvane {

void registerOutlineTemplates() {
  using engine::ComponentMaker;
  static bool done = false;
  if (done) return;
  done = true;
  // A template's values stand for ones set before the first enable, so its refresh sees them.
  ComponentMaker<UITextureOutline>("UITextureOutline")
      .color("OutlineColor", [](UITextureOutline& o, engine::Color c) { o.OutlineColor = c; })
      .number("OutlineWidth", [](UITextureOutline& o, float w) { o.OutlineWidth = w; })
      .then([](UITextureOutline& o) { o._Refresh(); })
      .add();
  // Likewise otype stands for a value set before creation, so the shader follows it.
  ComponentMaker<GraphicOutline>("GraphicOutline")
      .integer("otype", [](GraphicOutline& g, int t) { g.otype = t; })
      .then([](GraphicOutline& g) { g.AssignShader(); })
      .add();
  ComponentMaker<CornerLine>("CornerLine")
      .color("LineColor", [](CornerLine& l, engine::Color c) { l.LineColor = c; })
      .number("LineWidth", [](CornerLine& l, float w) { l.LineWidth = w; })
      .add();
  ComponentMaker<MaskImage>("MaskImage")
      .field({"maskTex", engine::FieldKind::Text},
             [](MaskImage& m, const nlohmann::json& v, const auto&) {
               m.setMaskTex(v.get<std::string>());
             })
      .add();
  ComponentMaker<FocusMask>("FocusMask").add();
}

}  // namespace morvane
