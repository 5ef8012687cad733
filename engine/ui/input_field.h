#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/component.h"
#include "engine/input.h"
#include "engine/tracked.h"
#include "engine/ui/pointer_handlers.h"
#include "engine/ui/ui_event.h"

namespace morvane::engine {

class Graphic;
class Text;

// A single- or multi-line text field. A click starts editing (the field becomes the selected
// object); typed text and keys (Input's text queue) go to it while it edits; pressing elsewhere,
// Return on a field that does not take line feeds, or Escape ends editing. Editing appends at
// the end and Backspace removes the last character: there is no caret or selection to move.
// Text is kept as UTF-16 units, as the platform's fields count it: the character limit counts
// units and a character outside the basic multilingual plane reaches the validator as two.
// The text component shows the text (masked for passwords); the placeholder shows while empty.
class InputField : public Component,
                   public PointerClickHandler,
                   public SelectHandler,
                   public DeselectHandler,
                   public TextInputHandler {
 public:
  enum class ContentType { Standard, IntegerNumber, DecimalNumber, Password };
  enum class LineType { SingleLine, MultiLineSubmit, MultiLineNewline };
  // (text so far, index the unit goes to, the unit) -> the unit to add; 0 drops it.
  using Validator = std::function<int(const std::string&, int, int)>;

  InputField() : Component(FrameHooks::None) {}
  std::string typeName() const override { return "InputField"; }

  // Held as handles: either may go before the field (a scene torn down child first).
  Ref<Text> textComponent;
  Ref<Graphic> placeholder;
  // Paths below the object, resolved on start when the pointers are unset (templates).
  std::string textComponentPath, placeholderPath;
  ContentType contentType = ContentType::Standard;
  LineType lineType = LineType::SingleLine;
  char16_t asteriskChar = u'*';
  bool interactable = true;

  UIEvent<std::string> onValueChanged;
  UIEvent<std::string> onEndEdit;
  UIEvent<std::string> onSubmit;  // Return ended the edit
  // Called for every unit added while editing, in place of the content type's own check.
  Validator onValidateInput;

  // In UTF-16 units; 0 is no limit. A lower limit cuts the text.
  int characterLimit() const { return characterLimit_; }
  void setCharacterLimit(int limit);

  std::string text() const;
  // Sets the text (cut to the limit) and notifies onValueChanged when it changed.
  void setText(std::string_view utf8);
  const std::u16string& units() const { return units_; }
  bool isFocused() const { return editing_; }
  // What the text component shows: the text, or one asterisk per character for passwords.
  std::string displayedText() const;
  // Refreshes the text component and the placeholder from the text.
  void updateLabel();

  // Starts editing (and selects the field so that typed text reaches it).
  void activate();
  // Ends editing: onEndEdit with the text.
  void deactivate();

  // While editing: appends typed text (line feeds act as Return, '\b' as Backspace), or applies
  // a key. False when not editing.
  bool type(std::string_view utf8);
  bool pressKey(TextKey key);

  void onPointerClick(PointerEventData& e) override;
  void onSelect(PointerEventData& e) override;
  void onDeselect(PointerEventData& e) override;
  bool onTextInput(const TextInputEvent& e) override;

 protected:
  void onStart() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  // The unit after the content type's rule: 0 when it may not go in.
  char16_t validate(char16_t unit) const;
  // Validates and adds one unit; false when it did not go in. The caller notifies.
  bool append(char16_t unit);
  void backspace();
  void changed();

  // Whether `count` units fit the limit.
  bool fits(std::size_t count) const {
    return characterLimit_ <= 0 || count <= static_cast<std::size_t>(characterLimit_);
  }

  int characterLimit_ = 0;
  std::u16string units_;
  std::u16string atEditStart_;  // what Escape restores
  bool editing_ = false;
};

}  // namespace morvane::engine
