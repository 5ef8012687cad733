#include "src/effects/input_bindings.h"

#include <string>

#include "engine/engine_log.h"
#include "luabind/luabind.h"
#include "src/effects/input_filter.h"

namespace morvane {

namespace {
using effects::UIInputFieldFilterEmoji;

void bindInputFieldFilterEmoji(luabind::Interpreter& lua) {
  luabind::Class<UIInputFieldFilterEmoji>(lua, "UIInputFieldFilterEmoji")
      .base<engine::InputField>()
      .method("AddPatterns",
              [](UIInputFieldFilterEmoji& f, const std::string& pattern) {
                auto added = f.AddPatterns(pattern);
                if (!added) engine::EngineLog::instance().error(added.error());
                return added.ok();
              })
      .doc(
          "Adds a regular expression; typed units it matches become U+2610 (false and an error "
          "line naming it when it does not compile)")
      .method("ClearPatterns", &UIInputFieldFilterEmoji::ClearPatterns)
      .doc("Removes every pattern: typed text goes in unchanged")
      .property("patterns", &UIInputFieldFilterEmoji::patterns)
      .doc("The patterns, in the order added");
}
}  // namespace

void bindEffectInputClasses(luabind::Interpreter& lua) {
  bindInputFieldFilterEmoji(lua);
}

}  // namespace morvane
