/*
 * Tests text editing in an InputField by feeding taps, text and keys to the Input singleton and
 * letting a frame deliver them. Input is queued first and takes effect in the next frame, so each
 * test follows it with frames() before looking at the field. A tap gives the field focus; typed
 * text then passes the content rule or the validator and the character limit, and ending the edit
 * calls the listeners, which record into the fixture. The last test does without the fixture and
 * takes its input from a device profile's timeline.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/device_profile.h"
#include "engine/engine_log.h"
#include "engine/input.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane::engine::testing {
namespace {

// A 400 x 100 field in the middle of the screen (540, 960), its text and placeholder below it.
class InputFieldTest : public UITest {
 protected:
  InputFieldTest() {
    // Input is shared by the whole process, so whatever an earlier test left queued has to go
    // first.
    Input::instance().clear();
    UIElement& e = element("Field", {400, 100});
    e.sceneObject().addComponent<Image>();
    field_ = &e.sceneObject().addComponent<InputField>();
    UIElement& t = element("Text", {400, 100}, {}, &e.sceneObject());
    // Not a raycast target: the text covers the whole field, and the tap is meant for the field
    // below it.
    t.sceneObject().addComponent<Text>().raycastTarget = false;
    UIElement& p = element("Placeholder", {400, 100}, {}, &e.sceneObject());
    p.sceneObject().addComponent<Text>().raycastTarget = false;
    // The children are given by name; the frame run at the end of the constructor lets the field
    // find them, so that the tests can use textComponent and placeholder straight away.
    field_->textComponentPath = "Text";
    field_->placeholderPath = "Placeholder";
    field_->onEndEdit.addListener([this](std::string s) { ended_.push_back(s); });
    field_->onSubmit.addListener([this](std::string s) { submitted_.push_back(s); });
    frames(1);
  }
  // Editing ends when the scene goes: nobody records it then.
  ~InputFieldTest() override {
    // The two vectors are destroyed before the base class part with the scene, so a listener
    // called at that point would write into dead objects.
    field_->onEndEdit.removeAllListeners();
    field_->onSubmit.removeAllListeners();
  }
  // Leaves the field focused if it accepts the tap: the press is only queued here and the frame
  // delivers it.
  void tapField() {
    Input::instance().tap({540, 960});
    frames(1);
  }

  InputField* field_;
  std::vector<std::string> ended_, submitted_;
};

TEST_F(InputFieldTest, EditingRules) {
  using CT = InputField::ContentType;
  using LT = InputField::LineType;
  struct Case {
    const char* what;
    // An integer takes a minus only at the front: "-12a3-.4" gives "-1234". A decimal takes one
    // separator, and a comma is stored as a point: "3,5" gives "3.5", while in "1.2.5,x-" the
    // second point and the comma are dropped, leaving "1.25".
    CT content = CT::Standard;
    LT line = LT::SingleLine;
    // Counted in UTF-16 units, 0 meaning no limit. U+1F600 takes two units: with limit 4, "ab"
    // plus the pair fills the field and z is refused; with limit 3 the pair does not fit after
    // "ab", but the z that follows still does, giving "abz".
    int limit = 0;
    // The text before the tap, which is also what Escape goes back to.
    const char* start = "";
    std::vector<std::string> typed;  // "<Return>", "<Backspace>", "<Escape>" are keys
    const char* text;
    // What the text component displays. A password shows one asterisk per character and not per
    // unit, so "pw" and one emoji make three.
    const char* shown;
    bool focused;
    // Texts passed to onEndEdit and, below, to onSubmit. Return on a single line calls both;
    // Escape ends the edit without submitting.
    std::vector<std::string> ended;
    std::vector<std::string> submitted;
  };
  const Case cases[] = {
      {"typing appends",
       CT::Standard,
       LT::SingleLine,
       0,
       "",
       {"ab", "c"},
       "abc",
       "abc",
       true,
       {},
       {}},
      {"backspace removes the last",
       CT::Standard,
       LT::SingleLine,
       0,
       "",
       {"abc", "<Backspace>"},
       "ab",
       "ab",
       true,
       {},
       {}},
      {"backspace in the text",
       CT::Standard,
       LT::SingleLine,
       0,
       "",
       {"abc\bd"},
       "abd",
       "abd",
       true,
       {},
       {}},
      {"backspace takes a whole surrogate pair",
       CT::Standard,
       LT::SingleLine,
       0,
       "",
       {"a\xF0\x9F\x98\x80", "<Backspace>"},
       "a",
       "a",
       true,
       {},
       {}},
      {"backspace on empty",
       CT::Standard,
       LT::SingleLine,
       0,
       "",
       {"<Backspace>"},
       "",
       "",
       true,
       {},
       {}},
      {"limit counts units; a pair goes in whole or not",
       CT::Standard,
       LT::SingleLine,
       4,
       "",
       {"ab\xF0\x9F\x98\x80z", "\xF0\x9F\x98\x80"},
       "ab\xF0\x9F\x98\x80",
       "ab\xF0\x9F\x98\x80",
       true,
       {},
       {}},
      {"a pair that does not fit is left out",
       CT::Standard,
       LT::SingleLine,
       3,
       "",
       {"ab\xF0\x9F\x98\x80z"},
       "abz",
       "abz",
       true,
       {},
       {}},
      {"a lower limit cuts the text",
       CT::Standard,
       LT::SingleLine,
       3,
       "abcdef",
       {},
       "abc",
       "abc",
       true,
       {},
       {}},
      {"limit", CT::Standard, LT::SingleLine, 3, "", {"abcdef"}, "abc", "abc", true, {}, {}},
      {"integer",
       CT::IntegerNumber,
       LT::SingleLine,
       0,
       "",
       {"-12a3-.4"},
       "-1234",
       "-1234",
       true,
       {},
       {}},
      {"decimal",
       CT::DecimalNumber,
       LT::SingleLine,
       0,
       "",
       {"1.2.5,x-"},
       "1.25",
       "1.25",
       true,
       {},
       {}},
      {"decimal comma",
       CT::DecimalNumber,
       LT::SingleLine,
       0,
       "",
       {"3,5"},
       "3.5",
       "3.5",
       true,
       {},
       {}},
      {"password masks each character",
       CT::Password,
       LT::SingleLine,
       0,
       "",
       {"pw\xF0\x9F\x98\x80"},
       "pw\xF0\x9F\x98\x80",
       "***",
       true,
       {},
       {}},
      {"single line: a line feed ends editing",
       CT::Standard,
       LT::SingleLine,
       0,
       "",
       {"ab\ncd"},
       "ab",
       "ab",
       false,
       {"ab"},
       {"ab"}},
      {"single line: Return ends editing",
       CT::Standard,
       LT::SingleLine,
       0,
       "",
       {"ab", "<Return>"},
       "ab",
       "ab",
       false,
       {"ab"},
       {"ab"}},
      {"multi-line submit: Return ends editing",
       CT::Standard,
       LT::MultiLineSubmit,
       0,
       "",
       {"ab", "<Return>"},
       "ab",
       "ab",
       false,
       {"ab"},
       {"ab"}},
      {"multi-line: a line feed goes in",
       CT::Standard,
       LT::MultiLineNewline,
       0,
       "",
       {"ab\ncd", "<Return>"},
       "ab\ncd\n",
       "ab\ncd\n",
       true,
       {},
       {}},
      {"escape restores the text",
       CT::Standard,
       LT::SingleLine,
       0,
       "x",
       {"yz", "<Escape>"},
       "x",
       "x",
       false,
       {"x"},
       {}},
      {"control characters dropped",
       CT::Standard,
       LT::SingleLine,
       0,
       "",
       {"a\tb\x01"},
       "ab",
       "ab",
       true,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    field_->contentType = c.content;
    field_->lineType = c.line;
    // The limit is lifted while the start text goes in, so that "abcdef" is stored whole and it is
    // the later call with 3 that has to cut it to "abc".
    field_->setCharacterLimit(0);
    field_->setText(c.start);
    field_->setCharacterLimit(c.limit);
    // Also drops anything recorded by the setup above or by deactivate() at the end of the
    // previous case.
    ended_.clear();
    submitted_.clear();
    tapField();
    ASSERT_TRUE(field_->isFocused());
    // The whole sequence is queued before a single frame runs, so the cases also rely on text and
    // keys being handled in the order they were sent.
    for (const std::string& t : c.typed) {
      if (t == "<Return>")
        Input::instance().pressKey(TextKey::Return);
      else if (t == "<Backspace>")
        Input::instance().pressKey(TextKey::Backspace);
      else if (t == "<Escape>")
        Input::instance().pressKey(TextKey::Escape);
      else
        Input::instance().typeText(t);
    }
    frames(1);
    EXPECT_EQ(field_->text(), c.text);
    EXPECT_EQ(field_->textComponent->text, c.shown);
    EXPECT_EQ(field_->isFocused(), c.focused);
    EXPECT_EQ(ended_, c.ended);
    EXPECT_EQ(submitted_, c.submitted);
    // Some cases leave the field focused. Ending the edit here makes the next tap start a new one,
    // with its own text for Escape to restore.
    field_->deactivate();
    field_->setText("");
  }
}

TEST_F(InputFieldTest, PlaceholderShowsWhileEmpty) {
  EXPECT_TRUE(field_->placeholder->enabled());
  tapField();
  Input::instance().typeText("a");
  frames(1);
  EXPECT_FALSE(field_->placeholder->enabled());
  Input::instance().pressKey(TextKey::Backspace);
  frames(1);
  // Shown again although the edit goes on: being empty decides, not having focus.
  EXPECT_TRUE(field_->placeholder->enabled());
}

TEST_F(InputFieldTest, ValidatorSeesEveryUtf16UnitAndDecidesWhatGoesIn) {
  struct Call {
    std::string text;
    int index;
    int unit;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
  // The result is the unit to insert: 0 drops it, another value replaces it. So x vanishes, a
  // becomes A, and the rest passes unchanged.
  field_->onValidateInput = [&](const std::string& text, int index, int unit) {
    calls.push_back({text, index, unit});
    return unit == 'x' ? 0 : unit == 'a' ? 'A' : unit;
  };
  tapField();
  Input::instance().typeText("ax\xF0\x9F\x98\x80");  // U+1F600: D83D DE00
  frames(1);
  // The index is the insert position in UTF-16 units. It stays at 1 after the dropped x, and the
  // low half of the pair gets 2 because the high half is already in the text.
  const std::vector<Call> expected{{"", 0, 'a'},
                                   {"A", 1, 'x'},
                                   {"A", 1, 0xD83D},
                                   // the high half alone reads as U+FFFD
                                   {"A\xEF\xBF\xBD", 2, 0xDE00}};
  EXPECT_EQ(calls, expected);
  // Once both halves are in, they read as one character again instead of two replacement
  // characters.
  EXPECT_EQ(field_->text(), "A\xF0\x9F\x98\x80");
  // The validator replaces the content type's own rule.
  field_->contentType = InputField::ContentType::IntegerNumber;
  // Not a digit, so the integer rule alone would have refused it.
  Input::instance().typeText("b");
  frames(1);
  EXPECT_EQ(field_->text(),
            "A\xF0\x9F\x98\x80"
            "b");
}

TEST_F(InputFieldTest, TypingWithNoFieldEditingIsIgnoredWithALogLine) {
  std::vector<std::string> lines;
  const auto id = EngineLog::instance().addListener(
      [&](std::string_view m, std::string_view, LogLevel) { lines.emplace_back(m); });
  Input::instance().typeText("lost");
  Input::instance().pressKey(TextKey::Return);
  frames(1);
  // Once edited and ended, the still selected field takes nothing either.
  tapField();
  // The line feed ends the edit in the middle of the string, so "late" finds no field being
  // edited.
  Input::instance().typeText("ok\nlate");
  frames(1);
  EngineLog::instance().removeListener(id);
  EXPECT_EQ(field_->text(), "ok");
  int ignored = 0;
  // Compares the whole message, so that unrelated log lines do not count.
  for (const auto& l : lines)
    ignored += l == "text input: no text field is being edited; ignored" ? 1 : 0;
  EXPECT_EQ(ignored, 2);
}

TEST_F(InputFieldTest, PressingElsewhereEndsEditing) {
  UIElement& other = element("Other", {100, 100}, {0, 400});
  other.sceneObject().addComponent<Image>();
  tapField();
  Input::instance().typeText("hi");
  frames(1);
  // The other element is centred 400 above the screen centre: 960 + 400 = 1360.
  Input::instance().tap({540, 1360});
  frames(1);
  EXPECT_FALSE(field_->isFocused());
  EXPECT_EQ(ended_, (std::vector<std::string>{"hi"}));
  // Losing focus ends the edit but is no submit.
  EXPECT_TRUE(submitted_.empty());
}

TEST_F(InputFieldTest, TheTextComponentMayGoFirst) {
  tapField();
  field_->textComponent->sceneObject().destroy();
  frames(1);
  // The reference turns empty once its target is destroyed, and the field keeps the text itself,
  // so typing goes on without a display.
  EXPECT_FALSE(field_->textComponent);
  Input::instance().typeText("still");
  frames(1);
  EXPECT_EQ(field_->text(), "still");
}

TEST_F(InputFieldTest, NotInteractableTakesNoClick) {
  field_->interactable = false;
  tapField();
  EXPECT_FALSE(field_->isFocused());
}

// Each event time lies halfway between two frames of 0.1 s, so every event gets a frame of its own
// and rounding cannot move it to another. "hey" loses its last letter to Backspace, and Return
// ends the edit with "he".
TEST(InputFieldTimelineTest, ProfileTapsTheFieldAndTypes) {
  RuntimeOptions options;
  options.fps = 10;
  options.profile = DeviceProfile::parse(R"({"timeline": [
      {"at": 0.15, "event": "tap", "x": 540, "y": 960},
      {"at": 0.25, "event": "type", "text": "hey"},
      {"at": 0.35, "event": "key", "key": "Backspace"},
      {"at": 0.45, "event": "key", "key": "Return"}]})",
                                         "test profile")
                        .value();
  Runtime runtime(options);
  // Clears what other tests left in the queue; the profile's timeline still plays afterwards.
  Input::instance().clear();
  SceneObject& canvas = runtime.scene().create("Canvas");
  canvas.addComponent<Canvas>();
  SceneObject& o = runtime.scene().create("Field", &canvas);
  // No position is set, so the field sits at the centre of the screen, where the timeline taps.
  o.addComponent<UIElement>().setSizeDelta({400, 100});
  o.addComponent<Image>();
  // Has no text or placeholder component: editing works without them.
  auto& field = o.addComponent<InputField>();
  std::vector<std::string> ended;
  field.onEndEdit.addListener([&](std::string s) { ended.push_back(s); });
  // Six steps reach 0.6 s, past the last event at 0.45.
  for (int i = 0; i < 6; ++i) runtime.step();
  EXPECT_EQ(ended, (std::vector<std::string>{"he"}));
}

}  // namespace
}  // namespace morvane::engine::testing
