/*
 * Tells the template system which fields the scratch, ray, path and key-frame components accept
 * and where each value is stored. The setters only store; acting on the values is left to the
 * components.
 */
#include "src/effects/scratch_templates.h"

#include <string>

#include "engine/template/component_maker.h"
#include "src/effects/ray_path_components.h"
#include "src/effects/scratch_components.h"

namespace morvane {

void registerScratchComponentTemplates() {
  using engine::ComponentMaker;
  // circScale takes effect only if it is stored before initScratch runs, since the surface copies
  // it there.
  ComponentMaker<ScratchReceiver>("ScratchReceiver")
      .integer("radius", [](ScratchReceiver& r, int v) { r.radius = v; })
      .number("circScale", [](ScratchReceiver& r, float v) { r.circScale = v; })
      .number("fillThreshold", [](ScratchReceiver& r, float v) { r.fillThreshold = v; })
      .add();
  ComponentMaker<ScreenScratcher>("ScreenScratcher")
      .number("lerpStep", [](ScreenScratcher& s, float v) { s.lerpStep = v; })
      .flag("isEnabled", &ScreenScratcher::isEnabled)
      .field({"receivers", engine::FieldKind::List},
             [](ScreenScratcher& s, const nlohmann::json& v,
                const engine::SceneTemplate::ComponentValues&) {
               // Entries are kept as paths, and ScreenScratcher::onStart looks up the receivers;
               // entries that are not strings are skipped without a message.
               for (const auto& item : v)
                 if (item.is_string()) s.receiverPaths.push_back(item.get<std::string>());
             })
      .add();
  ComponentMaker<ColorRay>("ColorRay")
      .number("delta_progress", [](ColorRay& r, float v) { r.phases.delta_progress = v; })
      .number("delta_stay", [](ColorRay& r, float v) { r.phases.delta_stay = v; })
      .number("delta_decress", [](ColorRay& r, float v) { r.phases.delta_decress = v; })
      .integer("m_nTag", [](ColorRay& r, int v) { r.m_nTag = v; })
      .text("m_strEventKey", &ColorRay::m_strEventKey)
      .add();
  // Templates use the name CatmullPath although the class is CatmullPathMover; the values go into
  // its path member.
  ComponentMaker<CatmullPathMover>("CatmullPath")
      .number("factor", [](CatmullPathMover& c, float v) { c.path.factor = v; })
      .number("sq_factor", [](CatmullPathMover& c, float v) { c.path.sq_factor = v; })
      .number("cat_timescale", [](CatmullPathMover& c, float v) { c.path.cat_timescale = v; })
      .add();
  ComponentMaker<AnimKeyEventer>("AnimKeyEventer").add();
}

}  // namespace morvane
