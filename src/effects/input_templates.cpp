/*
 * Registers both text fields as template types with the engine's shared input field settings and
 * no others, so patterns and textToShow are not set through these registrations.
 */
#include "src/effects/input_templates.h"

#include "engine/template/component_maker.h"
#include "engine/ui/ui_template_components.h"
#include "src/effects/hyper_input.h"
#include "src/effects/input_filter.h"

namespace morvane {

void registerEffectInputTemplates() {
  using effects::UIInputFieldFilterEmoji;
  engine::ComponentMaker<UIInputFieldFilterEmoji> filter("UIInputFieldFilterEmoji");
  engine::inputFieldFields(filter).add();
  engine::ComponentMaker<HyperInput> hyper("HyperInput");
  engine::inputFieldFields(hyper).add();
}

}  // namespace morvane
