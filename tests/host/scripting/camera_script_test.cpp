// Engine.Camera and the render pass's events as scripts use them.
#include <gtest/gtest.h>

#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "tests/host/scripting/host_fixture.h"

namespace morvane {
namespace {

// The constructor leaves canvas as a Lua global, because each doString is its own chunk and a
// local would be gone by the time a test's script runs.
class CameraScriptTest : public testing::HostFixture {
 protected:
  CameraScriptTest() {
    lua().doString(R"(
      canvas = Engine.SceneObject.Create("Canvas"):AddComponent("Canvas")
    )");
  }
  // The host's side of the events, for counting listeners directly instead of inferring them from
  // calls.
  engine::RenderEvents& events() { return runtime_.renderEvents(); }
};

// The functions are globals because the second chunk must pass the very same values to the Remove
// calls.
TEST_F(CameraScriptTest, ListenersReceiveTheCanvasCameraEachFrameUntilRemoved) {
  lua().doString(R"(
    local cam = canvas.worldCamera
    local function tag(kind) return function(c) note(kind .. tostring(c == cam)) end end
    cull, render, post = tag("cull:"), tag("render:"), tag("post:")
    canvases = function() note("canvases") end
    Engine.Camera.AddOnPreCull(cull)
    Engine.Camera.AddOnPreCull(cull)  -- listed once
    Engine.Camera.AddOnPreRender(render)
    Engine.Camera.AddOnPostRender(post)
    Engine.Canvas.AddWillRenderCanvases(canvases)
  )");
  step();
  // Shows the order within a frame, and a single cull entry although that function was added
  // twice.
  EXPECT_EQ(calls(), "canvases,cull:true,render:true,post:true");

  clearCalls();
  lua().doString(R"(
    Engine.Camera.RemoveOnPreCull(cull)
    Engine.Camera.RemoveOnPostRender(post)
    Engine.Canvas.RemoveWillRenderCanvases(canvases)
    Engine.Camera.RemoveOnPreRender(function() end)  -- never added: nothing happens
  )");
  step();
  EXPECT_EQ(calls(), "render:true");
  // Still one: removing a function that was never added did not take render with it.
  EXPECT_EQ(events().preRender.listenerCount(), 1u);
  // The counts are unsigned, so the sum is zero only if each of the three is.
  EXPECT_EQ(events().preCull.listenerCount() + events().postRender.listenerCount() +
                events().willRenderCanvases.listenerCount(),
            0u);
}

// The failing listener is added first, so the noted width proves that the raise went on past the
// error.
TEST_F(CameraScriptTest, ScriptErrorIsLoggedAndOtherListenersStillRun) {
  lua().doString(R"(
    Engine.Camera.AddOnPreRender(function() error("boom") end)
    Engine.Camera.AddOnPreRender(function(c) note(c.pixelWidth) end)
  )");
  step();
  EXPECT_EQ(calls(), "1080");
  EXPECT_TRUE(log_.contains("boom"));
  EXPECT_TRUE(log_.contains("Engine.Camera.onPreRender"));
}

TEST_F(CameraScriptTest, ListenersGoWithTheLuaState) {
  lua().doString(R"(
    Engine.Camera.AddOnPostRender(function() note("post") end)
    Engine.Canvas.AddWillRenderCanvases(function() note("canvases") end)
  )");
  step();
  EXPECT_EQ(calls(), "canvases,post");
  lua().close();
  // No call into the closed state; the listeners drop out at their next raise.
  step();
  // Read only after the step above, since closing the state alone does not yet empty these lists.
  EXPECT_EQ(events().postRender.listenerCount(), 0u);
  EXPECT_EQ(events().willRenderCanvases.listenerCount(), 0u);
}

// The canvas camera maps world x and y straight to pixels, at depth 100 for z 0. The second camera
// sees 2 * 1920 = 3840 units over 1920 pixels, so x = 100 lands 50 pixels right of the centre, at
// 590; its depth is 0 - (-10) = 10.
TEST_F(CameraScriptTest, PointConversionsFromLua) {
  lua().doString(R"(
    local cam = canvas.worldCamera
    local s = cam:WorldToScreenPoint(Engine.Vector3(100, 200, 0))
    local w = cam:ScreenToWorldPoint(Engine.Vector3(540, 960, 100))
    note(string.format("%d/%d/%d %d/%d/%d %dx%d", s.x, s.y, s.z, w.x, w.y, w.z,
                       cam.pixelWidth, cam.pixelHeight))
    local own = Engine.SceneObject.Create("Cam"):AddComponent("Camera")
    own.position = Engine.Vector3(0, 0, -10)
    own.orthographicSize = 1920  -- two world units per pixel on a 1920-pixel screen
    local p = own:WorldToScreenPoint(Engine.Vector3(100, 0, 0))
    note(string.format("%d/%d/%d", p.x, p.y, p.z))
  )");
  EXPECT_EQ(calls(), "100/200/100 540/960/0 1080x1920,590/960/10");
}

}  // namespace
}  // namespace morvane
