// The effect helpers as scripts call them, bound as the start-up command binds them.
#include <gtest/gtest.h>

#include "src/effects/effect_bindings.h"
#include "src/effects/outline_templates.h"
#include "tests/host/scripting/host_fixture.h"

namespace morvane {
namespace {

class EffectsScriptTest : public testing::HostFixture {
 protected:
  // Templates and bindings have to be in place before a test's script runs, since the scripts use
  // the classes by name and add the components by name.
  EffectsScriptTest() {
    registerOutlineTemplates();
    bindEffectClasses(lua());
  }
};

TEST_F(EffectsScriptTest, BezierPicksTheCurveByArgumentCount) {
  lua().doString(R"(
    local V = Engine.Vector3
    local a, b, c, d = V(0, 0, 0), V(10, 20, 0), V(20, 0, 0), V(30, 20, 0)
    for _, p in ipairs({Bezier.BezierCurve(a, b, 0.25), Bezier.BezierCurve(a, b, c, 0.25),
                        Bezier.BezierCurve(a, b, c, d, 0.5)}) do
      note(string.format("%.2f/%.2f", p.x, p.y))
    end
  )");
  // The last argument is the position t. Two points give a straight line: a quarter of (10, 20) is
  // 2.5/5. Three give a quadratic: x = 0.375 * 10 + 0.0625 * 20 = 5, y = 0.375 * 20 = 7.5. Four
  // give a cubic: at 0.5 the weights are 1/8, 3/8, 3/8, 1/8, so x = 15 and y = 7.5 + 2.5 = 10.
  EXPECT_EQ(calls(), "2.50/5.00,5.00/7.50,15.00/10.00");
}

TEST_F(EffectsScriptTest, OutlineAndFocusComponentsAsScriptsAddThem) {
  lua().doString(R"(
    local root = Engine.SceneObject.Create("Canvas")
    local canvas = root:AddComponent("Canvas")
    local o = Engine.SceneObject.Create("Graphic", root)
    o:AddComponent("Image")
    local line = o:AddComponent("CornerLine")
    local J = CornerLine.E_JOIN_TYPE
    note(J.End_H .. J.End_V .. J.Join .. GraphicOutline.OutlineType.Out)
    note(tostring(line.UICam == nil))
    line.UICam = canvas.worldCamera
    note(tostring(line.UICam == canvas.worldCamera))
    line:AddLine(Engine.Vector3(0, 0, 0), J.End_V, Engine.Vector3(), Engine.Vector2(),
                 Engine.Vector3(100, 0, 0), J.End_V, Engine.Vector3(), Engine.Vector2(), 0)
    note(line.LineWidth)
    local focus = o:AddComponent("FocusMask")
    focus:FocusTo(Engine.Vector2(0, 0), 10, 20, 0.5)
    note(focus.f_duration .. "/" .. focus.f_startR)
    focus:FocusTo(Engine.Vector3(0, 0, 0), 1, 2, 0)
    note(focus.f_duration .. "/" .. focus.f_targetR)
    note(o:AddComponent("GraphicOutline").otype)
    note(o:AddComponent("UITextureOutline").OutlineWidth)
  )");
  // The notes in order, joined by commas. "0121" is four enum values run together. FocusTo is
  // called with a Vector2 and then a Vector3, so both must be accepted.
  EXPECT_EQ(calls(), "0121,true,true,4,0.5/10,0/2,0,0");
}

}  // namespace
}  // namespace morvane
