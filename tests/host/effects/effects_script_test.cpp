// The effect helpers as scripts call them, bound as the start-up command binds them.
#include <gtest/gtest.h>

#include "src/effects/scratch_bindings.h"
#include "tests/host/scripting/host_fixture.h"

namespace morvane {
namespace {

class EffectsScriptTest : public testing::HostFixture {
 protected:
  EffectsScriptTest() { bindEffectClasses(lua()); }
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
  EXPECT_EQ(calls(), "2.50/5.00,5.00/7.50,15.00/10.00");
}

}  // namespace
}  // namespace morvane
