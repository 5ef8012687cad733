/*
 * Keeps an input field's text as UTF-16 units and tells listeners when it changes. Typed units go
 * from type() to append(), which checks the limit and the validator, and changed() then refreshes
 * the label and notifies. setText() cuts to the limit but runs no validator. Typing and keys take
 * effect only between activate() and deactivate(), which share editing_; activate() also saves the
 * text that Escape restores.
 */
#include "engine/ui/input_field.h"

#include "engine/runtime.h"
#include "engine/scene_object.h"
#include "engine/script_error.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/utf16.h"

namespace morvane::engine {

std::string InputField::text() const {
  return utf16ToUtf8(units_);
}

void InputField::setCharacterLimit(int limit) {
  characterLimit_ = limit;
  if (!fits(units_.size())) {
    units_.resize(static_cast<std::size_t>(limit));
    changed();
  }
}

void InputField::setText(std::string_view utf8) {
  std::u16string units = utf8ToUtf16(utf8);
  if (!fits(units.size())) units.resize(static_cast<std::size_t>(characterLimit_));
  // Compared after the cut: with a limit of 3 and abc in the field, setting abcdef notifies
  // nobody.
  if (units == units_) return;
  units_ = std::move(units);
  changed();
}

std::string InputField::displayedText() const {
  if (contentType != ContentType::Password) return text();
  std::u16string masked;
  for (std::size_t i = 0; i < units_.size(); ++i) {
    // A surrogate pair is one character.
    if (isHighSurrogate(units_[i]) && i + 1 < units_.size() && isLowSurrogate(units_[i + 1])) ++i;
    masked.push_back(asteriskChar);
  }
  return utf16ToUtf8(masked);
}

void InputField::updateLabel() {
  if (textComponent) textComponent->text = displayedText();
  if (placeholder) placeholder->setEnabled(units_.empty());
}

// The label comes first, so listeners already find the new text in the text component.
void InputField::changed() {
  updateLabel();
  onValueChanged.invoke(text());
}

void InputField::activate() {
  if (editing_ || !interactable || !isActiveAndEnabled()) return;
  editing_ = true;
  atEditStart_ = units_;
  if (Runtime::currentOrNull()) EventSystem::current().setSelected(&sceneObject());
}

void InputField::deactivate() {
  if (!editing_) return;
  // Cleared before the listeners run, so one that deactivates the field again does not cause a
  // second onEndEdit.
  editing_ = false;
  onEndEdit.invoke(text());
}

char16_t InputField::validate(char16_t unit) const {
  const bool digit = unit >= u'0' && unit <= u'9';
  // Editing only appends, so a minus comes first exactly when the field is empty. Typing -1,5.2
  // into a decimal field leaves -1.52.
  switch (contentType) {
    case ContentType::Standard:
    case ContentType::Password:
      return unit;
    case ContentType::IntegerNumber:
      if (digit) return unit;
      return unit == u'-' && units_.empty() ? unit : 0;
    case ContentType::DecimalNumber:
      if (digit) return unit;
      if (unit == u'-') return units_.empty() ? unit : 0;
      // One decimal point; a comma is taken as one.
      if (unit == u'.' || unit == u',') return units_.find(u'.') == std::u16string::npos ? u'.' : 0;
      return 0;
  }
  return unit;
}

bool InputField::append(char16_t unit) {
  if (!fits(units_.size() + 1)) return false;
  if (onValidateInput) {
    int result = 0;
    try {
      result = onValidateInput(text(), static_cast<int>(units_.size()), unit);
    } catch (const ScriptError& e) {
      reportScriptError(e, "input field validation");
      // A failing script drops the unit and leaves the field editing.
      return false;
    }
    if (result <= 0 || result > 0xFFFF) return false;
    unit = static_cast<char16_t>(result);
  } else {
    unit = validate(unit);
    if (unit == 0) return false;
  }
  units_.push_back(unit);
  return true;
}

void InputField::backspace() {
  if (units_.empty()) return;
  const bool pair = units_.size() >= 2 && isLowSurrogate(units_.back()) &&
                    isHighSurrogate(units_[units_.size() - 2]);
  units_.resize(units_.size() - (pair ? 2 : 1));
  changed();
}

bool InputField::pressKey(TextKey key) {
  if (!editing_) return false;
  switch (key) {
    case TextKey::Return:
      if (lineType == LineType::MultiLineNewline) {
        if (append(u'\n')) changed();
      } else {
        // Ending first means onEndEdit comes before onSubmit, which then gets the text as the
        // onEndEdit listeners left it.
        deactivate();
        onSubmit.invoke(text());
      }
      break;
    case TextKey::Backspace:
      backspace();
      break;
    case TextKey::Escape:
      // Cancelled: the text goes back to what it was when editing began.
      if (units_ != atEditStart_) {
        // Restored before the edit ends, so onEndEdit carries the old text.
        units_ = atEditStart_;
        changed();
      }
      deactivate();
      break;
  }
  return true;
}

bool InputField::type(std::string_view utf8) {
  if (!editing_) return false;
  const std::u16string typed = utf8ToUtf16(utf8);
  bool added = false;  // not yet told to the listeners
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (!editing_) break;  // a line feed ended the edit: the rest is nobody's
    const char16_t unit = typed[i];
    const bool pairFollows =
        isHighSurrogate(unit) && i + 1 < typed.size() && isLowSurrogate(typed[i + 1]);
    // The limit takes a surrogate pair whole or not at all.
    if (pairFollows && !fits(units_.size() + 2)) {
      // Skips the second half too; with room for one unit it could otherwise go in alone.
      ++i;
      continue;
    }
    // append() is called before added is read, or a flag already set would skip it. Other units
    // below 0x20 are dropped, and so is a tab in a single-line field.
    if (unit == u'\n' || unit == u'\r')
      pressKey(TextKey::Return);
    else if (unit == u'\b')
      backspace();
    else if (unit >= 0x20 || (unit == u'\t' && lineType != LineType::SingleLine))
      added = append(unit) || added;
    // A character is one change, even when it is two units.
    if (added && !pairFollows) {
      // An emoji adds its high unit silently and reports once after the low one, even when a
      // validator drops the low one.
      added = false;
      changed();
    }
  }
  return true;
}

bool InputField::onTextInput(const TextInputEvent& e) {
  return e.key ? pressKey(*e.key) : type(e.text);
}

void InputField::onPointerClick(PointerEventData&) {
  activate();
}

// Being selected does not start editing; a click or activate() does.
void InputField::onSelect(PointerEventData&) {}

void InputField::onDeselect(PointerEventData&) {
  deactivate();
}

void InputField::onStart() {
  auto find = [&](const std::string& path) -> SceneObject* {
    return path.empty() ? nullptr : sceneObject().findChild(path);
  };
  if (!textComponent)
    if (SceneObject* o = find(textComponentPath)) textComponent = o->getComponent<Text>();
  if (!placeholder)
    if (SceneObject* o = find(placeholderPath)) placeholder = o->getComponent<Graphic>();
  // Shows text set before the start without reporting a change.
  updateLabel();
}

void InputField::onDisable() {
  deactivate();
}

void InputField::onDestroy() {
  // The script functions it holds go with it.
  onValidateInput = nullptr;
  onValueChanged.removeAllListeners();
  onEndEdit.removeAllListeners();
  onSubmit.removeAllListeners();
}

}  // namespace morvane::engine
