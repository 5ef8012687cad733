/*
 * Registers the UI effect classes with one script interpreter by calling each group's own binding
 * function in turn, so a new group needs its call added here.
 */
#include "src/effects/effect_bindings.h"

#include "src/effects/input_bindings.h"
#include "src/effects/mask_bindings.h"
#include "src/effects/mask_image_bindings.h"
#include "src/effects/outline_bindings.h"
#include "src/effects/rich_text_bindings.h"
#include "src/effects/scratch_bindings.h"

namespace morvane {

void bindEffectClasses(luabind::Interpreter& lua) {
  bindScratchClasses(lua);
  bindMaskClasses(lua);
  bindOutlineClasses(lua);
  bindMaskImageClasses(lua);
  bindRichTextClasses(lua);
  bindEffectInputClasses(lua);
}

}  // namespace morvane
