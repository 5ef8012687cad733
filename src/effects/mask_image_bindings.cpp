/*
 * Exposes MaskImage and FocusMask to Lua, with lambdas where the script's types differ from the
 * C++ ones.
 */
#include "src/effects/mask_image_bindings.h"

#include <string>

#include "engine/assets/asset.h"
#include "luabind/luabind.h"
#include "src/effects/mask_image.h"

namespace morvane {

namespace {
using engine::Vec2;
using engine::Vec3;
using luabind::Class;

void bindMaskImage(luabind::Interpreter& lua) {
  Class<MaskImage>(lua, "MaskImage")
      .base<engine::Component>()
      .property(
          "maskTex", [](MaskImage& m) { return m.maskTex(); },
          [](MaskImage& m, engine::Asset* texture) {
            // Only the asset's name goes into the material, and nil stores an empty name. Reading
            // the property therefore returns a string, not the asset that was written.
            m.setMaskTex(texture ? texture->name() : "");
          })
      .doc("The mask texture (\"_MaskTex\" of the material): write a texture asset, read its name");
}

// FocusTo accepts a Vec3 or a Vec2. The f_ fields are live state of the motion: assigning one
// changes no radius by itself, but the next Tick uses it while f_timer is below f_duration.
void bindFocusMask(luabind::Interpreter& lua) {
  using F = FocusMask;
  Class<F>(lua, "FocusMask")
      .base<engine::Component>()
      .method("FocusTo", &F::FocusTo)
      .method("FocusTo",
              [](F& f, Vec2 p, float startR, float targetR, float duration) {
                // A z of 0 loses nothing, as FocusTo reads only x and y.
                f.FocusTo({p.x, p.y, 0}, startR, targetR, duration);
              })
      .doc(
          "Centres the disc on a position in the layer (from its centre) and moves the radius "
          "from startR to targetR over duration seconds (0: at once)")
      .field("f_startR", &F::f_startR)
      .doc("Radius at the start of the motion")
      .field("f_targetR", &F::f_targetR)
      .doc("Radius at its end")
      .field("f_duration", &F::f_duration)
      .doc("Seconds the motion takes")
      .field("f_timer", &F::f_timer)
      .doc("Seconds of the motion run so far");
}
}  // namespace

void bindMaskImageClasses(luabind::Interpreter& lua) {
  bindMaskImage(lua);
  bindFocusMask(lua);
}

}  // namespace morvane
