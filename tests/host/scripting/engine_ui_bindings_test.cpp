/*
 * Drives the engine's UI, tween, audio, snapshot and layout bindings from Lua and checks the
 * results from C++. Each test runs a script that builds its own scene and leaves its findings in
 * Lua globals, which eval then reads back one expression at a time. Clicks and tweens move on only
 * when frames steps the runtime, so those tests count frames of 1/60 s exactly. The layout test
 * steps no frame and asks for its layout directly.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/runtime.h"
#include "luabind/engine_values.h"
#include "luabind/luabind.h"
#include "src/scripting/host_bindings.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

// The runtime is declared before the interpreter, so it is built first and destroyed last; scripts
// and the objects they hold never outlive the engine beneath them.
class EngineUiBindings : public ::testing::Test {
 protected:
  EngineUiBindings() {
    luabind::bindEngineValues(lua);
    bindEngineClasses(lua);
  }
  // Sees globals only, so a script must not declare as local what a test wants to read. at(0)
  // takes the first result and throws if there is none.
  luabind::Value eval(const std::string& expression) {
    return lua.doString("return " + expression, "test").at(0);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime.step();
  }
  engine::Runtime runtime;
  luabind::Interpreter lua;
};

// Every kind a script may name comes back under that name, and a lookup finds the very
// component that was added (disabled here, so a different one would show).
TEST_F(EngineUiBindings, ComponentKindsAreAddedAndFoundByName) {
  // An unknown kind and a known kind that the object lacks both give nil rather than a Lua error,
  // which would end the script before the checks.
  lua.doString(R"(
    kinds = {"UIElement", "Canvas", "CanvasScaler", "CanvasGroup", "Image", "RawImage", "Text",
             "Button", "RectMask", "AudioSource", "HorizontalLayoutGroup", "VerticalLayoutGroup",
             "GridLayoutGroup", "LayoutElement", "ContentSizeFitter", "ScrollView", "Toggle",
             "Slider", "Dropdown"}
    mismatches = {}
    for _, kind in ipairs(kinds) do
      local holder = Engine.SceneObject.Create("Holder" .. kind)
      local added = holder:AddComponent(kind)
      added.enabled = false
      local found = holder:GetComponent(kind)
      if added.typeName ~= kind or found == nil or found.typeName ~= kind or found.enabled then
        mismatches[#mismatches + 1] = kind
      end
    end
    local plain = Engine.SceneObject.Create("Plain")
    unknownAdded = plain:AddComponent("Sprocket")
    unknownFound = plain:GetComponent("Sprocket")
    missingFound = plain:GetComponent("Canvas")
  )");
  // Guards the list itself: an empty or shortened one would leave mismatches empty as well.
  EXPECT_EQ(eval("#kinds").asNumber(), 19);
  EXPECT_EQ(eval("table.concat(mismatches, ',')").asString(), "");
  EXPECT_TRUE(
      eval("unknownAdded == nil and unknownFound == nil and missingFound == nil").asBoolean());
}

// The button's centre lies 200 below the middle of the screen, at 960 - 200 = 760, which is why
// the tap and the raycast both use (540, 760).
TEST_F(EngineUiBindings, ScriptsBuildAScreenClickItAndTweenIt) {
  lua.doString(R"(
    local canvasObject = Engine.SceneObject.Create("Canvas")
    canvasObject:AddComponent("Canvas")
    local play = Engine.SceneObject.Create("Play", canvasObject)
    local image = play:AddComponent("Image")
    image.color = Engine.Color(1, 0, 0, 1)
    local ui = play:GetComponent("UIElement")
    ui.sizeDelta = Engine.Vector2(300, 100)
    ui.anchoredPosition = Engine.Vector2(0, -200)
    clicks = {}
    local button = play:AddComponent("Button")
    button:AddClickListener(function() clicks[#clicks + 1] = Engine.Time.frameCount end)
    local label = Engine.SceneObject.Create("Label", play):AddComponent("Text")
    label.text = "PLAY"
    label.fontSize = 40
    labelWidth = label.preferredWidth
    Engine.Input.Tap(540, 760)
    hit = Engine.Input.Raycast(540, 760).name
    moved = false
    Engine.Tweens.AnchorPos(ui, Engine.Vector2(100, -200), 0.5)
      :SetEase(Engine.Ease.Linear)
      :OnComplete(function() moved = true end)
    corners = ui:GetWorldCorners()
  )");
  // The label on the button is hit; the click goes up to the button that handles it.
  EXPECT_EQ(eval("hit").asString(), "Label");
  EXPECT_GT(eval("labelWidth").asNumber(), 40);
  // Half of the 300 width left of the centre, 390. The corners are read before any frame has moved
  // the tween, so they show the starting position.
  EXPECT_EQ(eval("corners[1].x").asNumber(), 540 - 150);
  // The tap made in the script is delivered by this frame; nothing is clicked while the script
  // itself runs.
  frames(1);
  EXPECT_EQ(eval("#clicks").asNumber(), 1);
  // 1 + 28 = 29 frames fall just short of the tween's 0.5 s, and the one after makes 30, so the
  // two checks around it pin the completion to a single frame.
  frames(28);  // made between frames: 30 frames of 1/60 s from the first
  EXPECT_FALSE(eval("moved").asBoolean());
  frames(1);
  EXPECT_TRUE(eval("moved").asBoolean());
  EXPECT_EQ(eval("Engine.SceneObject.Find('Play'):GetComponent('UIElement').anchoredPosition.x")
                .asNumber(),
            100);
  // A sequence with a callback, and a kill by target.
  lua.doString(R"(
    local o = Engine.SceneObject.Find("Play")
    order = {}
    Engine.Tweens.Sequence()
      :Append(Engine.Tweens.LocalMoveX(o, 0, 0.1))
      :AppendCallback(function() order[#order + 1] = "after move" end)
      :AppendInterval(0.1)
      :AppendCallback(function() order[#order + 1] = "after wait" end)
    Engine.Tweens.Scale(o, Engine.Vector3(2, 2, 2), 1)
    killed = Engine.Tweens.Kill(o)
  )");
  EXPECT_EQ(eval("killed").asNumber(), 1);  // the sequence has no target of its own
  // The move and the wait take 0.1 s each, 12 frames together; the thirteenth leaves room for
  // rounding. Both callbacks running also shows that the kill did not touch the sequence.
  frames(13);
  EXPECT_EQ(eval("table.concat(order, ',')").asString(), "after move,after wait");
}

TEST_F(EngineUiBindings, AudioStateAndSnapshotsReachScripts) {
  morvane::testing::TempDir dir;
  // Hands the temporary folder to the script as a global, so that its snapshots are written there
  // and go with the directory.
  lua.set("folder", dir.path().string());
  lua.doString(R"(
    local canvas = Engine.SceneObject.Create("Canvas")
    canvas:AddComponent("Canvas")
    Engine.SceneObject.Create("Back", canvas):AddComponent("Image")
    ok, reason = Engine.Snapshot.Write(folder .. "/shot.png")
    bad, badReason = Engine.Snapshot.Write(folder .. "/none/shot.png")
    local source = Engine.SceneObject.Create("Music"):AddComponent("AudioSource")
    source.loop = true
    playingBefore = source.isPlaying
    source:Play()  -- no clip: nothing plays
    playingWithoutClip = source.isPlaying
  )");
  EXPECT_TRUE(eval("ok").asBoolean());
  // Looks at the disk as well, since the script's ok is only what the binding reports.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "shot.png"));
  EXPECT_FALSE(eval("bad").asBoolean());
  // The folder "none" does not exist. Writing there returns false and a reason that names the
  // path, instead of raising an error that would stop the script.
  EXPECT_NE(eval("badReason").asString().find("none"), std::string::npos);
  EXPECT_FALSE(eval("playingWithoutClip").asBoolean());
}

// Apply and SetLayout are called by the script after the content is set, so the height and the
// scroll position can be read at once without waiting for a frame.
TEST_F(EngineUiBindings, ScriptsLayOutListsAndScrollThem) {
  lua.doString(R"(
    local canvas = Engine.SceneObject.Create("Canvas")
    canvas:AddComponent("Canvas")
    local view = Engine.SceneObject.Create("View", canvas)
    view:AddComponent("Image")
    view:GetComponent("UIElement").sizeDelta = Engine.Vector2(300, 300)
    local scroll = view:AddComponent("ScrollView")
    scroll.horizontal = false
    local items = Engine.SceneObject.Create("Items", view)
    local ui = items:AddComponent("UIElement")
    local column = items:AddComponent("VerticalLayoutGroup")
    column.spacing = 10
    column.childForceExpandHeight = false
    local fitter = items:AddComponent("ContentSizeFitter")
    fitter.verticalFit = 2  -- preferred size
    for i = 1, 10 do
      local row = Engine.SceneObject.Create("Row" .. i, items)
      row:AddComponent("UIElement").sizeDelta = Engine.Vector2(300, 90)
      row:AddComponent("Image")
    end
    scroll.content = ui
    fitter:Apply()
    column:SetLayout()
    height = ui.size.y
    scroll.normalizedPosition = Engine.Vector2(0, 0)
    bottom = scroll.normalizedPosition.y
  )");
  // Ten rows of 90 and the nine gaps of 10 between them, 990 in all. The spacing comes only
  // between rows, not after the last.
  EXPECT_EQ(eval("height").asNumber(), 10 * 90 + 9 * 10);
  // Vertical position 0 is the bottom end of the list. It is read back through floating-point
  // arithmetic, hence the tolerance.
  EXPECT_NEAR(eval("bottom").asNumber(), 0, 1e-5);
  // Scrolled to the bottom: the view (810 to 1110 on screen) shows the last rows; Row10 spans
  // 810-900 and Row9 910-1000, under the centre.
  EXPECT_EQ(eval("Engine.Input.Raycast(540, 960).name").asString(), "Row9");
  // Both probes lie well inside a row; a point from 900 to 910 would fall into the gap between the
  // two and hit neither.
  EXPECT_EQ(eval("Engine.Input.Raycast(540, 850).name").asString(), "Row10");
}

}  // namespace
}  // namespace morvane
