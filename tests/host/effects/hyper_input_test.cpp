// The rich-text input: the field's own text while editing, its HyperText otherwise.
#include <gtest/gtest.h>

#include <string>

#include "engine/input.h"
#include "engine/template/scene_template.h"
#include "engine/ui/image.h"
#include "engine/ui/text.h"
#include "src/effects/hyper_input.h"
#include "src/effects/hyper_text.h"
#include "src/ui/ui_component_templates.h"
#include "tests/engine/ui/ui_fixture.h"

namespace morvane {
namespace {

using engine::Input;
using engine::TextKey;

// A 600 x 100 input in the middle of the screen with its own text below it and, when asked, a
// HyperText at mask/textToShow.
class HyperInputTest : public engine::testing::UITest {
 protected:
  // Input is a singleton that outlives a test, so what an earlier test left in it is cleared
  // before the field is built.
  HyperInput& makeInput(bool withRichText) {
    Input::instance().clear();
    engine::UIElement& e = element("Input", {600, 100});
    e.sceneObject().addComponent<engine::Image>();
    auto& input = e.sceneObject().addComponent<HyperInput>();
    auto& own = element("Text", {600, 100}, {}, &e.sceneObject()).sceneObject();
    input.textComponent = &own.addComponent<engine::Text>();
    // Keeps the text from catching the click, so a tap lands on the input's own Image. The
    // HyperText below is set the same way, as it covers the same area.
    input.textComponent->raycastTarget = false;
    if (withRichText) {
      auto& mask = element("mask", {600, 100}, {}, &e.sceneObject()).sceneObject();
      auto& shown = element("textToShow", {600, 100}, {}, &mask).sceneObject();
      rich_ = &shown.addComponent<HyperText>();
      rich_->raycastTarget = false;
    }
    // The children are added after HyperInput itself, and the tests read textToShow() straight
    // after this frame.
    frames(1);
    return input;
  }
  void tap() {
    // The middle of the screen, well inside the 600 x 100 input, which spans 240 to 840 across and
    // 910 to 1010 in height.
    Input::instance().tap({540, 960});
    frames(1);
  }
  // "own" or "rich": which of the two shows the text.
  std::string showing(const HyperInput& input) const {
    // The two are hidden by different means: the own text by disabling its component, the
    // HyperText by deactivating its object or a parent such as mask. Showing both at once, or
    // neither, is reported as a separate answer so that it fails the comparison.
    const bool own = input.textComponent->enabled();
    const bool rich = rich_ && rich_->sceneObject().activeInHierarchy();
    return own && !rich ? "own" : rich && !own ? "rich" : "both or neither";
  }

  // Stays null for an input built without rich text; showing() then looks at the own text alone.
  HyperText* rich_ = nullptr;
};

TEST_F(HyperInputTest, EditingShowsTheOwnTextAndTheEndShowsTheRenderedOne) {
  HyperInput& input = makeInput(true);
  ASSERT_EQ(input.textToShow(), rich_) << "found at mask/textToShow on the first enable";
  struct Step {
    const char* what;
    const char* typed;  // "<Return>" / "<Escape>" are keys; "+..." is AppendMsg; "tap"
    const char* showing;
    const char* richText;  // what the HyperText was given ("" while never set)
    bool editing;
  };
  // The steps act on one input and build on each other, so their order matters. The rich text
  // keeps its last value while the user edits again, which is why the fourth step still expects
  // "hi <smile>".
  const Step steps[] = {
      {"a click edits in the own text", "tap", "own", "", true},
      {"typing stays there", "hi <smile>", "own", "", true},
      {"the end of the edit renders", "<Return>", "rich", "hi <smile>", false},
      {"the next click edits again", "tap", "own", "hi <smile>", true},
      {"Escape ends it too", "<Escape>", "rich", "hi <smile>", false},
      {"an appended message renders", "+ <laugh>", "rich", "hi <smile> <laugh>", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const std::string typed = s.typed;
    if (typed == "tap") {
      tap();
    } else if (typed == "<Return>") {
      Input::instance().pressKey(TextKey::Return);
    } else if (typed == "<Escape>") {
      Input::instance().pressKey(TextKey::Escape);
    } else if (typed[0] == '+') {
      // Drops just the plus sign. The space after it is part of the message, so "hi <smile>"
      // becomes "hi <smile> <laugh>".
      input.AppendMsg(typed.substr(1));
    } else {
      Input::instance().typeText(typed);
    }
    // Taps, keys and typed text are handled during a frame, so the state is checked after one has
    // run.
    frames(1);
    EXPECT_EQ(showing(input), s.showing);
    EXPECT_EQ(rich_->getText(), s.richText);
    EXPECT_EQ(input.isFocused(), s.editing);
  }
  EXPECT_EQ(input.text(), "hi <smile> <laugh>");
  EXPECT_EQ(input.textComponent->text, "hi <smile> <laugh>");
}

TEST_F(HyperInputTest, WithoutAHyperTextItIsAPlainField) {
  HyperInput& input = makeInput(false);
  EXPECT_EQ(input.textToShow(), nullptr);
  tap();
  // The newline ends the edit and does not become part of the text, as the "plain!" expected below
  // shows.
  Input::instance().typeText("plain\n");
  frames(1);
  input.AppendMsg("!");
  EXPECT_TRUE(input.textComponent->enabled());
  EXPECT_EQ(input.textComponent->text, "plain!");
}

TEST_F(HyperInputTest, ATemplateBuildsItWithItsFieldsAndTheRenderedText) {
  registerUiComponentTemplates();
  auto parsed = engine::SceneTemplate::parse(R"({
    "name": "Chat", "rect": {"size": [600, 100]},
    "components": [{"type": "Image"},
                   {"type": "HyperInput", "fields": {"textComponent": "Text", "characterLimit": 4,
                    "lineType": "MultiLineSubmit", "text": "hello"}}],
    "children": [
      {"name": "Text", "rect": {"size": [600, 100]}, "components": [{"type": "Text"}]},
      {"name": "mask", "rect": {"size": [600, 100]},
       "children": [{"name": "textToShow", "rect": {"size": [600, 100]},
                     "components": [{"type": "HyperText"}]}]}]})",
                                             "test");
  ASSERT_TRUE(parsed) << parsed.error();
  engine::SceneObject& chat = parsed.value().instantiate(runtime_.scene(), canvasObject_);
  frames(1);
  auto* input = chat.getComponent<HyperInput>();
  ASSERT_NE(input, nullptr);
  // The template names no field for the HyperText; it has to be found by its place at
  // mask/textToShow. textComponent, by contrast, is given in the fields as a path to a child.
  EXPECT_EQ(input->textToShow(), chat.findChild("mask/textToShow")->getComponent<HyperText>());
  EXPECT_EQ(input->textComponent.get(), chat.findChild("Text")->getComponent<engine::Text>());
  EXPECT_EQ(input->lineType, engine::InputField::LineType::MultiLineSubmit);
  EXPECT_EQ(input->text(), "hell") << "cut to the limit";
  EXPECT_EQ(input->textComponent->text, "hell");
}

}  // namespace
}  // namespace morvane
