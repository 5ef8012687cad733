/*
 * Switches a text field between its own text component, used while editing, and a HyperText
 * showing the same text. The HyperText is looked up on the first enable and again at start.
 * Without one, the field keeps showing its own component.
 */
#include "src/effects/hyper_input.h"

#include <string>

#include "engine/scene_object.h"
#include "engine/ui/text.h"

namespace morvane {

void HyperInput::findTextToShow() {
  if (textToShow_) return;
  if (engine::SceneObject* found = sceneObject().findChild(kTextToShowPath))
    setTextToShow(found->getComponent<HyperText>());
}

void HyperInput::onEnable() {
  InputField::onEnable();
  if (enabledOnce_) return;
  // Enabling can happen many times; the listener must be added once, or each edit would render
  // repeatedly.
  enabledOnce_ = true;
  findTextToShow();
  onEndEdit.addListener([this](const std::string&) {
    if (textToShow_) showRendered();
  });
}

void HyperInput::onStart() {
  InputField::onStart();
  // A script that builds the field before its children: they are there by the first frame.
  findTextToShow();
}

void HyperInput::showOwnText() {
  if (textComponent) textComponent->setEnabled(true);
  if (HyperText* shown = textToShow_.get()) shown->sceneObject().setActive(false);
}

void HyperInput::showRendered() {
  HyperText* shown = textToShow_.get();
  if (!shown) return;
  if (textComponent) textComponent->setEnabled(false);
  shown->sceneObject().setActive(true);
  shown->setText(text());
}

void HyperInput::AppendMsg(std::string_view appended) {
  // Without a HyperText the component stays enabled; otherwise showRendered disables it again.
  if (textComponent) textComponent->setEnabled(true);
  setText(text() + std::string(appended));
  updateLabel();
  showRendered();
}

void HyperInput::onPointerClick(engine::PointerEventData& e) {
  if (textToShow_) showOwnText();
  InputField::onPointerClick(e);
}

}  // namespace morvane
