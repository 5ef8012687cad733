// The helpers as scripts use them: added by name, driven through their bound members, and a
// pinch from scripted touches with two finger ids through the frame's input and end-of-frame step.
#include <gtest/gtest.h>

#include "engine/input.h"
#include "src/ui/ui_component_templates.h"
#include "tests/host/ui/ui_list_fixture.h"

namespace morvane {
namespace {

class LayoutDisplayScriptTest : public testing::UiListFixture {
 protected:
  LayoutDisplayScriptTest() {
    engine::Input::instance().clear();
    registerUiComponentTemplates();  // as the start-up command does: scripts add them by name
    lua().doString(R"(
      function box(name, parent, w, h)
        local o = Engine.SceneObject.Create(name, parent)
        local ui = o:AddComponent("UIElement")
        ui.sizeDelta = Engine.Vector2(w, h)
        return o, ui
      end
      Engine.Screen.multiTouchEnabled = true  -- the game manager starts with it off
      root = Engine.SceneObject.Create("Root")
      root:AddComponent("Canvas")
      root:AddComponent("UIElement").sizeDelta = Engine.Vector2(1080, 1920)
    )");
  }
  ~LayoutDisplayScriptTest() override { engine::Input::instance().clear(); }
};

TEST_F(LayoutDisplayScriptTest, AScriptedPinchZoomsTheContentAndCallsTheSyncFunction) {
  lua().doString(R"(
    area = box("Area", root, 1000, 1000)
    area:AddComponent("Image")
    picture, pictureUi = box("Picture", area, 400, 300)
    zoom = area:AddComponent("Zoomer")
    zoom.contentRect = pictureUi
    zoom.MAX_SCALE = 3
    zoom:SetSyncFunc(function() note(string.format("%.2f", picture.localScale.x)) end)
    Engine.Input.TouchDown(490, 960, 0)
    Engine.Input.TouchDown(590, 960, 1)
  )");
  step(2);
  for (int x : {100, 150, 200}) {
    lua().doString("Engine.Input.TouchMove(" + std::to_string(540 - x) + ", 960, 0) " +
                   "Engine.Input.TouchMove(" + std::to_string(540 + x) + ", 960, 1)");
    step();
  }
  // Every frame of the pinch: the still frame after the start, 200 / 100, then held at MAX_SCALE.
  EXPECT_EQ(calls(), "1.00,2.00,3.00,3.00");
  lua().doString("Engine.Input.TouchUp(340, 960, 0) Engine.Input.TouchUp(740, 960, 1)");
  step(2);
  clearCalls();
  lua().doString("Engine.Input.TouchDown(540, 960, 0) Engine.Input.TouchMove(700, 960, 0)");
  step(2);
  EXPECT_EQ(calls(), "");  // one finger does not zoom
}

TEST_F(LayoutDisplayScriptTest, AOneFingerPanThroughThePointerEventsStaysInsideTheBorders) {
  // A 2000 x 1000 map at the bottom-left corner of a 1000 x 800 view centred on the screen.
  lua().doString(R"(
    view, viewUi = box("View", root, 1000, 800)
    map, mapUi = box("Map", view, 2000, 1000)
    mapUi.anchorMin = Engine.Vector2(0, 0)
    mapUi.anchorMax = Engine.Vector2(0, 0)
    mapUi.pivot = Engine.Vector2(0, 0)
    mapUi.anchoredPosition = Engine.Vector2(0, 0)
    map:AddComponent("Image")
    drag = map:AddComponent("BorderDragger")
    drag.Viewport = viewUi
    function at() note(string.format("%d %d", mapUi.anchoredPosition.x, mapUi.anchoredPosition.y)) end
  )");
  step();
  lua().doString("Engine.Input.TouchDown(540, 960)");
  step();
  for (const char* to : {"440, 900", "-1000, -1000", "2000, 2000"}) {
    lua().doString(std::string("Engine.Input.TouchMove(") + to + ") at()");
    step();
  }
  lua().doString("Engine.Input.TouchUp(2000, 2000) at()");
  step();
  // Each position is read before the move queued with it applies: the first is the start, then
  // the map follows the finger, held within x -1000..0 and y -200..0.
  EXPECT_EQ(calls(), "0 0,-100 -60,-1000 -200,0 0");
}

TEST_F(LayoutDisplayScriptTest, ScriptsDriveTheDisplayHelpersThroughTheirMembers) {
  lua().doString(R"(
    area, areaUi = box("Bar", root, 300, 20)
    fill, fillUi = box("Fill", area, 300, 20)
    fillUi.anchorMin = Engine.Vector2(0, 0.5)
    fillUi.anchorMax = Engine.Vector2(0, 0.5)
    fillUi.pivot = Engine.Vector2(0, 0.5)
    bar = area:AddComponent("ProgressBar")
    bar.FillArea = areaUi
    bar.Bar = fill:AddComponent("Image")
    bar.barType = ProgressBarType.Extend
    bar.Value = 0.5
    note(tostring(fillUi.sizeDelta.x))
    bar.Value = 7
    note(tostring(fillUi.sizeDelta.x))
    EnableBatch.Batch(area, false)
    note(string.format("%.1f", bar.Bar.color.r))
    area:GetComponent("EnableBatch"):DOBatch(true)
    note(string.format("%.1f", bar.Bar.color.r))
    note(tostring(area:AddComponent("NoSuchComponent")))
  )");
  EXPECT_EQ(calls(), "150,300,0.6,1.0,nil");
}

}  // namespace
}  // namespace morvane
