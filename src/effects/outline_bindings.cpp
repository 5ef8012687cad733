/*
 * Exposes the three outline components to scripts, each through a Class builder that names its
 * base and then chains members and enums. Fields are bound as bare members, so what a new value
 * changes depends on when the C++ side next reads it.
 */
#include "src/effects/outline_bindings.h"

#include "engine/ui/camera.h"
#include "luabind/luabind.h"
#include "src/effects/outline_meshes.h"

namespace morvane {

namespace {
using luabind::Class;

void bindUITextureOutline(luabind::Interpreter& lua) {
  using O = UITextureOutline;
  // OutlineWidth is read at each mesh build, but OutlineColor only by _Refresh, which is not bound
  // here, so set the colour before the first enable.
  Class<O>(lua, "UITextureOutline")
      .base<engine::Component>()
      .field("OutlineColor", &O::OutlineColor)
      .doc("Outline colour (shown after the refresh on first enable)")
      .field("OutlineWidth", &O::OutlineWidth)
      .doc("How far each triangle grows, in the graphic's local units");
}

void bindGraphicOutline(luabind::Interpreter& lua) {
  using G = GraphicOutline;
  // AssignShader reads otype on creation; writing it later changes the number and not the
  // material.
  Class<G>(lua, "GraphicOutline")
      .base<engine::Component>()
      .field("otype", &G::otype)
      .doc("Raw (0) or Out (1): which outline shader the graphic was given on creation")
      .enumeration<G::OutlineType>("OutlineType", {{"Raw", G::Raw}, {"Out", G::Out}});
}

void bindCornerLine(luabind::Interpreter& lua) {
  using L = CornerLine;
  // LineWidth is read while AddLine runs, so a new value reaches only segments added afterwards,
  // whereas LineColor is read at each mesh build. camPos has no setter because Refresh computes
  // it.
  Class<L>(lua, "CornerLine")
      .base<engine::Component>()
      .method("AddLine", &L::AddLine)
      .doc(
          "Adds a segment (p1, type1, join1, corner1, p2, type2, join2, corner2, addFlag): flag 0 "
          "starts a new set, 9999 also rebuilds the mesh")
      .method("Refresh", &L::Refresh)
      .doc("Takes the graphic's screen position from UICam and rebuilds the mesh")
      .property(
          "UICam", [](L& l) { return l.UICam.get(); },
          [](L& l, engine::Camera* camera) { l.UICam = camera; })
      .doc("The UI camera that places the graphic on the screen")
      .field("LineColor", &L::LineColor)
      .doc("Colour of every segment")
      .field("LineWidth", &L::LineWidth)
      .doc("Line thickness; the segments are LineWidth + 2 thick")
      .property("camPos", [](L& l) { return l.camPos; })
      .doc("The graphic's screen position relative to the screen centre, from the last Refresh")
      .enumeration<L::E_JOIN_TYPE>("E_JOIN_TYPE",
                                   {{"End_H", L::End_H}, {"End_V", L::End_V}, {"Join", L::Join}});
}
}  // namespace

void bindOutlineClasses(luabind::Interpreter& lua) {
  bindUITextureOutline(lua);
  bindGraphicOutline(lua);
  bindCornerLine(lua);
}

}  // namespace morvane
