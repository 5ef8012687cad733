// The emoji filter on a text field, and the field's script callbacks, as scripts use them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/input_field.h"
#include "src/effects/effect_bindings.h"
#include "src/effects/input_filter.h"
#include "src/ui/ui_component_templates.h"
#include "tests/host/scripting/host_fixture.h"

namespace morvane {
namespace {

using effects::UIInputFieldFilterEmoji;

// U+2610 in UTF-8.
const std::string kBox = "\xE2\x98\x90";

// Each test gets a fresh script state with the templates and effect classes already registered, so
// both the C++ bodies and the Lua snippets can create the components by name.
class InputFilterTest : public testing::HostFixture {
 protected:
  InputFilterTest() {
    registerUiComponentTemplates();
    bindEffectClasses(lua());
  }
  // Every call makes another object with its own filter, so patterns added or cleared in one case
  // do not reach the next. The scene owns the component, and callers only borrow the reference.
  UIInputFieldFilterEmoji& newFilter() {
    auto& o = runtime_.scene().create("Chat");
    return o.addComponent<UIInputFieldFilterEmoji>();
  }
  // The text is emptied before editing starts, so the result holds only what this call typed after
  // filtering.
  static std::string typeInto(UIInputFieldFilterEmoji& f, const std::string& text) {
    f.setText("");
    f.activate();
    f.type(text);
    f.deactivate();
    return f.text();
  }
};

TEST_F(InputFilterTest, ReplacesMatchedUnitsWithBallotBoxes) {
  struct Case {
    const char* what;
    // These join the patterns the filter starts with, unless clear is set as well.
    std::vector<std::string> added;  // patterns added before typing
    bool clear;                      // patterns cleared before adding
    std::string typed;
    std::string expected;
  };
  // Matching works on UTF-16 units, one box per matched unit. U+1F600 is the pair D83D DE00, so
  // one typed character gives two boxes, while U+2702 is a single unit and gives one.
  const Case cases[] = {
      {"a character outside the BMP is two surrogate units",
       {},
       false,
       "a\xF0\x9F\x98\x80z",
       "a" + kBox + kBox + "z"},
      {"first dingbat of the range", {}, false, "\xE2\x9C\x82", kBox},  // U+2702
      {"last dingbat of the range", {}, false, "\xE2\x9E\xB0", kBox},   // U+27B0
      {"just outside the range",
       {},
       false,
       "\xE2\x9C\x81\xE2\x9E\xB1",  // U+2701 U+27B1
       "\xE2\x9C\x81\xE2\x9E\xB1"},
      {"plain and accented letters", {}, false, "h\xC3\xA9llo", "h\xC3\xA9llo"},
      {"cleared: everything goes in",
       {},
       true,
       "\xF0\x9F\x98\x80\xE2\x9C\x82",
       "\xF0\x9F\x98\x80\xE2\x9C\x82"},
      {"an added pattern", {"[0-9]"}, false, "a1", "a" + kBox},
      {"an added pattern written with \\u", {"\\u00e9"}, true, "h\xC3\xA9", "h" + kBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto& f = newFilter();
    if (c.clear) f.ClearPatterns();
    for (const auto& p : c.added) ASSERT_TRUE(f.AddPatterns(p).ok()) << p;
    EXPECT_EQ(typeInto(f, c.typed), c.expected);
  }
}

TEST_F(InputFilterTest, APatternThatDoesNotCompileIsRefusedNamingIt) {
  auto& f = newFilter();
  // The character class is never closed, so the pattern cannot compile. The failure comes back in
  // the result instead of being thrown.
  auto added = f.AddPatterns("[a-");
  ASSERT_FALSE(added.ok());
  EXPECT_NE(
      added.error().find("UIInputFieldFilterEmoji.AddPatterns: bad regular expression \"[a-\""),
      std::string::npos)
      << added.error();
  // Only the two starting patterns remain, so a refused pattern leaves the list as it was.
  EXPECT_EQ(f.patterns(), (std::vector<std::string>{"\\p{Cs}", "[\\u2702-\\u27B0]"}));
  // From a script: false and an error line, the filter goes on.
  lua().doString(R"(
    local f = Engine.SceneObject.Create("Chat2"):AddComponent("UIInputFieldFilterEmoji")
    note(tostring(f:AddPatterns("(")))
    note(tostring(#f.patterns))
    f:ClearPatterns()
    note(tostring(#f.patterns))
  )");
  // The refused "(" gives false, the two starting patterns are still counted, and clearing leaves
  // none.
  EXPECT_EQ(calls(), "false,2,0");
  EXPECT_TRUE(log_.contains("bad regular expression \"(\""));
}

TEST_F(InputFilterTest, ScriptValidatorAndListenersHearTheField) {
  lua().doString(R"(
    local o = Engine.SceneObject.Create("Name")
    field = o:AddComponent("InputField")
    field.onValidateInput = function(text, index, unit)
      note(text .. "@" .. index .. ":" .. unit)
      if unit == string.byte("!") then return 0 end
      return unit
    end
    field:AddValueChangedListener(function(t) note("changed " .. t) end)
    field:AddEndEditListener(function(t) note("end " .. t) end)
    field:ActivateInputField()
    Engine.Input.TypeText("a!b")
    Engine.Input.PressKey("Return")
  )");
  step();
  // The validator sees the text before the unit goes in. "!" is 33 and is answered with 0, so it
  // is dropped without a change event, and "b" is offered at index 1 again. Return then ends the
  // edit with "ab".
  EXPECT_EQ(calls(), "@0:97,changed a,a@1:33,a@1:98,changed ab,end ab");
  clearCalls();
  // A validator that raises: logged with its traceback, the unit dropped, the field goes on.
  lua().doString(R"(
    field.onValidateInput = function(_, _, unit)
      if unit == string.byte("?") then error("no questions") end
      return unit
    end
    note(tostring(field.onValidateInput("", 0, 66)))  -- read back, it is the script's function
    field:ActivateInputField()
    Engine.Input.TypeText("?c")
  )");
  step();
  // 66 comes from calling the validator directly. The "?" leaves no change event, and "c" is
  // appended to the "ab" kept from the first edit.
  EXPECT_EQ(calls(), "66,changed abc");
  EXPECT_TRUE(log_.contains("no questions"));
  // Editing ends before the calls are cleared, so its notes stay out of the lifetime check below.
  lua().doString("field:DeactivateInputField()");
  clearCalls();
  // The field holds its validator until it goes.
  lua().doString(R"(
    held = setmetatable({}, {__mode = "v"})
    local fn = function(_, _, unit) return unit end
    held[1] = fn
    field.onValidateInput = fn
    fn = nil
    collectgarbage() collectgarbage()
    note(tostring(held[1] ~= nil))
    field.sceneObject:Destroy()
    field = nil
  )");
  // The frame runs between Destroy and the second collection, so the field has gone by then. The
  // weak table does not keep the function alive, so its entry empties once the field lets go.
  step();
  lua().doString(R"(collectgarbage() collectgarbage() note(tostring(held[1] ~= nil)))");
  EXPECT_EQ(calls(), "true,false");
  // The key name used above is "Return"; an unknown name raises a script error, which leaves
  // doString as a C++ exception.
  EXPECT_THROW(lua().doString("Engine.Input.PressKey('Enter')"), std::exception);
}

}  // namespace
}  // namespace morvane
