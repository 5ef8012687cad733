#pragma once

#include <string_view>

#include "engine/tracked.h"
#include "engine/ui/input_field.h"
#include "src/effects/hyper_text.h"

namespace morvane {

// A text field shown, when not editing, through a HyperText (its emoji drawn): editing shows the
// field's own text component, the end of an edit or an appended message shows the HyperText
// with the field's text. The field's text component is hidden by disabling it; the HyperText by
// deactivating its object, which carries its emoji.
class HyperInput : public engine::InputField {
 public:
  std::string typeName() const override { return "HyperInput"; }

  // Where the first enable (and the first frame, for children added later) looks for the
  // HyperText when none is set.
  static constexpr std::string_view kTextToShowPath = "mask/textToShow";

  HyperText* textToShow() const { return textToShow_.get(); }
  void setTextToShow(HyperText* text) { textToShow_ = engine::Ref<HyperText>(text); }

  // Appends text to the field's text, then shows it rendered.
  void AppendMsg(std::string_view text);
  // Shows the field's own text, then starts editing as a click does.
  void onPointerClick(engine::PointerEventData& e) override;

 protected:
  void onEnable() override;
  void onStart() override;

 private:
  void findTextToShow();
  void showOwnText();
  void showRendered();

  engine::Ref<HyperText> textToShow_;
  bool enabledOnce_ = false;
};

}  // namespace morvane
