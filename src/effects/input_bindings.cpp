/*
 * Makes the two effect text fields usable from Lua as classes derived from the engine's
 * InputField. Most members map straight to C++, while small lambdas adapt what a script can pass
 * or receive: a Status becomes a boolean plus a log line, and a missing click event becomes a
 * default one. InputField has to be bound before these, as both name it as their base.
 */
#include "src/effects/input_bindings.h"

#include <string>

#include "engine/engine_log.h"
#include "luabind/luabind.h"
#include "src/effects/hyper_input.h"
#include "src/effects/input_filter.h"

namespace morvane {

namespace {
using effects::UIInputFieldFilterEmoji;

void bindInputFieldFilterEmoji(luabind::Interpreter& lua) {
  luabind::Class<UIInputFieldFilterEmoji>(lua, "UIInputFieldFilterEmoji")
      .base<engine::InputField>()
      .method("AddPatterns",
              [](UIInputFieldFilterEmoji& f, const std::string& pattern) {
                // The script gets only a boolean, so the message of a failure is logged here
                // before the Status is dropped. The pattern list is unchanged in that case.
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
void bindHyperInput(luabind::Interpreter& lua) {
  luabind::Class<HyperInput>(lua, "HyperInput")
      .base<engine::InputField>()
      .method("AppendMsg", &HyperInput::AppendMsg)
      .doc("Appends text to the field's text and shows it rendered in textToShow")
      .method(
          "OnPointerClick",
          [](HyperInput& h, engine::PointerEventData* e) {
            // Takes the place of the event when the script passes none, because onPointerClick
            // needs an object to refer to.
            engine::PointerEventData none;
            h.onPointerClick(e ? *e : none);
          },
          luabind::defaults(static_cast<engine::PointerEventData*>(nullptr)))
      .doc("Shows the field's own text and starts editing, as a click does")
      .property("textToShow", &HyperInput::textToShow, &HyperInput::setTextToShow)
      .doc("The HyperText that shows the text when not editing (found at mask/textToShow)");
}
}  // namespace

void bindEffectInputClasses(luabind::Interpreter& lua) {
  bindInputFieldFilterEmoji(lua);
  bindHyperInput(lua);
}

}  // namespace morvane
