// HyperText, MixText and the markup stripper as scripts use them.
#include <gtest/gtest.h>

#include "src/effects/rich_text_bindings.h"
#include "src/ui/ui_component_templates.h"
#include "tests/host/scripting/host_fixture.h"

namespace morvane {
namespace {

class RichTextScriptTest : public testing::HostFixture {
 protected:
  // The script globals root and host outlive this call, and the tests add their components to
  // host.
  RichTextScriptTest() {
    registerUiComponentTemplates();
    bindRichTextClasses(lua());
    lua().doString(R"(
      root = Engine.SceneObject.Create("Root")
      root:AddComponent("Canvas")
      host = Engine.SceneObject.Create("Line", root)
      host:AddComponent("UIElement").sizeDelta = Engine.Vector2(400, 100)
    )");
  }
};

TEST_F(RichTextScriptTest, TextsReadBackAsSetAndLayOutPlaceholders) {
  // In scripts the text property gives back the tags as written, even though the component lays
  // out quad tags. PlaceHolder turns a one-digit tag into a quad whose width is the digit, and
  // hands other tags back unchanged, as with "<x>".
  lua().doString(R"(
    local mix = host:AddComponent("MixText")
    mix.fontSize = 30
    mix.text = "a<2>b"
    note(mix.text)
    note(mix:GenerateText("<1>"))
    note(mix:PlaceHolder("<3>"))
    note(mix:PlaceHolder("<x>"))
    mix:SetText("<5>")
    note(mix.text)
    note(tostring(host:GetComponent("MixText") == mix))
    note(HyperText.EmojiRegex .. " " .. HyperText.PlaceHolderRegex .. " " .. MixText.itemRegex)
    note(HyperText.sizeScale .. " " .. HyperText.normalWidth .. " " .. HyperText.bigWidth)
  )");
  EXPECT_EQ(calls(),
            "a<2>b,<quad size=30 width=1>,<quad size=30 width=3>,<x>,<5>,true,"
            "<(\\w*?)> <quad.*?> <(\\d)>,50 1.5 4");
}

TEST_F(RichTextScriptTest, CommonUtilsStripsMarkup) {
  // The raw string needs its own delimiter because the pattern "<(b)>(.+)" contains a parenthesis
  // followed by a quote, which would end a plain one. The pattern "(" does not compile, and that
  // has to reach the script as an error pcall can catch.
  lua().doString(R"lua(
    note(CommonUtils.trim_rich_string("<size=30><color=#ff00ff>hi</color></size> there"))
    note(CommonUtils.trim_rich_string("x</size>"))
    note(CommonUtils._trim_rich_string("<b>x</b>", "<(b)>(.+)", "<", "</b>"))
    local ok, err = pcall(CommonUtils._trim_rich_string, "x", "(", "<", ">")
    note(tostring(ok))
    local s = CommonUtils.rich_setting()
    note(s.pIdx .. "/" .. s.pLength .. "/" .. s.sIdx .. "/" .. s.sLength .. "/[" .. s.settingParam .. "]")
  )lua");
  EXPECT_EQ(calls(), "hi there,x</size>,x,false,0/1/0/1/[]");
}

}  // namespace
}  // namespace morvane
