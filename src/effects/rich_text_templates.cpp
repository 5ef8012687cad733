#include "src/effects/rich_text_templates.h"

#include "engine/template/component_maker.h"
#include "engine/ui/ui_template_components.h"
#include "src/effects/hyper_text.h"
#include "src/effects/mix_text.h"

namespace morvane {

void registerRichTextTemplates() {
  // The template's text is the caller's text: its tags become placeholders.
  engine::ComponentMaker<HyperText> hyper("HyperText");
  engine::textFields(hyper)
      .text("emojiProtype", &HyperText::emojiProtypePath)
      .then([](HyperText& t) { t.setText(t.text); })
      .add();
  engine::ComponentMaker<MixText> mix("MixText");
  engine::textFields(mix).then([](MixText& t) { t.setText(t.text); }).add();
}

}  // namespace morvane
