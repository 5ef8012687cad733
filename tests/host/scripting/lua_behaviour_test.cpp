/*
 * Checks how a Lua table bound to a scene object receives its hooks, per-frame updates and button
 * clicks, and that nothing it holds remains after destruction. Most checks bind a table, step
 * frames or press buttons, then compare the joined notes, so they pin order as well as occurrence.
 * Counts from the shared looper show whether a registration is really gone. Destruction takes
 * effect during a frame, so a step has to follow destroy() before the results are read.
 */
#include "src/scripting/lua_behaviour.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "engine/bundle/bundle_writer.h"
#include "engine/ui/button.h"
#include "src/scripting/lua_event_trigger_listener.h"
#include "src/scripting/ui_interface.h"
#include "tests/host/scripting/host_fixture.h"

namespace morvane {
namespace {

using luabind::LuaLooper;

class LuaBehaviourTest : public testing::HostFixture {
 protected:
  // A hook called with a scene object notes its name after a colon, as in "Awake:Shop", while one
  // called without an argument notes only itself, as in "Start". The assert makes a hook called
  // with the wrong self fail instead of leaving a plausible note.
  LuaBehaviourTest() {
    // A table that notes every hook it is called with.
    lua().doString(R"(
      T = {}
      for _, hook in ipairs({"Awake", "Start", "OnEnable", "OnDisable", "OnDestroy", "OnClick"}) do
        T[hook] = function(self, arg)
          assert(self == T, hook .. " called without its table")
          note(hook .. (arg and (":" .. tostring(arg.name)) or ""))
        end
      end
      function T:Update() note("Update") end
      function T:LateUpdate() note("LateUpdate") end
    )");
  }
  // The table is attached after the component exists, and Awake runs inside RegisterLuaTable, so
  // every test that binds T starts with an Awake note. Pass resume as true to tie the update
  // registration to the enabled state.
  LuaBehaviour& bind(engine::SceneObject& go, bool resume, const char* table = "T") {
    auto& b = go.addComponent<LuaBehaviour>();
    b.RegisterLuaTable(lua().table(table), resume);
    return b;
  }
  // Counts the whole looper, not one behaviour, so zero means no object in the scene is still
  // registered.
  std::size_t updates() { return lua_->GetLuaLooper()->count(LuaLooper::Phase::Update); }
  std::size_t lateUpdates() { return lua_->GetLuaLooper()->count(LuaLooper::Phase::LateUpdate); }
};

TEST_F(LuaBehaviourTest, WithoutResumeHooksRunFromTheFirstFrameAndIgnoreEnableState) {
  auto& go = runtime_.scene().create("Shop");
  auto& b = bind(go, false);
  EXPECT_EQ(calls(), "Awake:Shop");  // at binding time, with the scene object
  EXPECT_EQ(updates(), 0u);
  step();
  EXPECT_EQ(calls(), "Awake:Shop,Start,Update,LateUpdate");  // registered at Start
  EXPECT_TRUE(b.updateRegistered);
  clearCalls();
  b.setEnabled(false);
  step();
  EXPECT_EQ(calls(), "Update,LateUpdate");  // still registered, no OnDisable
  b.setEnabled(true);
  clearCalls();
  // The object still gets its updates in the frame after destroy() is called, and OnDestroy comes
  // at the end of that frame. Both registrations must be gone by then.
  go.destroy();
  step();
  EXPECT_EQ(calls(), "Update,LateUpdate,OnDestroy");
  EXPECT_EQ(updates(), 0u);
  EXPECT_EQ(lateUpdates(), 0u);
}

TEST_F(LuaBehaviourTest, WithResumeUpdatesFollowTheEnabledState) {
  auto& go = runtime_.scene().create("Lobby");
  auto& b = bind(go, true);
  EXPECT_EQ(updates(), 1u);  // registered at binding time
  EXPECT_EQ(calls(), "Awake:Lobby");
  // No OnEnable is expected for the initial state; the hook is noted only once the behaviour has
  // been disabled and enabled again.
  step();
  EXPECT_EQ(calls(), "Awake:Lobby,Start,Update,LateUpdate");
  clearCalls();
  b.setEnabled(false);
  // The registration drops inside setEnabled, not at the next frame, which is why the following
  // step adds nothing after OnDisable.
  EXPECT_EQ(updates(), 0u);
  step();
  EXPECT_EQ(calls(), "OnDisable");
  b.setEnabled(true);
  EXPECT_EQ(updates(), 1u);
  step();
  EXPECT_EQ(calls(), "OnDisable,OnEnable,Update,LateUpdate");
  // Repeated enabling does not register Update twice.
  b.setEnabled(false);
  b.setEnabled(true);
  EXPECT_EQ(updates(), 1u);
}

// An empty table counts as valid and its absent hooks are skipped, while a default-constructed
// LuaTable makes CheckValid false. Both kinds go through clicks, enabling and destruction without
// a note or a logged error.
TEST_F(LuaBehaviourTest, MissingTableFunctionsAndMissingTablesAreSkipped) {
  lua().doString("Bare = {}");
  auto& go = runtime_.scene().create("Bare");
  auto& b = bind(go, true, "Bare");
  EXPECT_TRUE(b.CheckValid());
  b.OnClick();
  b.setEnabled(false);
  b.setEnabled(true);
  auto& unbound = runtime_.scene().create("Unbound").addComponent<LuaBehaviour>();
  unbound.RegisterLuaTable({}, true);
  EXPECT_FALSE(unbound.CheckValid());
  unbound.OnClick();
  go.destroy();
  unbound.sceneObject().destroy();
  step(2);
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(updates(), 0u);
  // The first letter is left out so that both "Error" and "error" match.
  EXPECT_FALSE(log_.contains("rror"));
}

// Awake stores the object at binding time, so self.go is set before the first Update. Three frames
// give a single "tick": the registration removed during the looper's own pass must neither run
// again nor disturb that pass.
TEST_F(LuaBehaviourTest, DestroyedFromItsOwnUpdateLeavesTheDriverClean) {
  lua().doString(R"(
    Self = {}
    function Self:Update() note("tick") self.go:Destroy() end
    function Self:Awake(go) self.go = go end
  )");
  auto& go = runtime_.scene().create("Self");
  bind(go, true, "Self");
  step(3);
  EXPECT_EQ(calls(), "tick");
  EXPECT_EQ(updates(), 0u);
}

// Click wiring: replaced, stacked, with and without a table, removed, and on dead targets.
TEST_F(LuaBehaviourTest, ClickWiringFollowsItsTable) {
  auto& panel = runtime_.scene().create("Panel");
  auto& b = bind(panel, false);
  auto& ok = runtime_.scene().create("Ok", &panel);
  auto& okButton = ok.addComponent<engine::Button>();
  auto& sp = runtime_.scene().create("Sp", &panel);
  auto& spButton = sp.addComponent<engine::Button>();
  lua().doString(R"(
    function f1(go) note("f1:" .. go.name) end
    function f2(go) note("f2:" .. go.name) end
    function ft(t, go) note("ft:" .. tostring(t == T) .. ":" .. go.name) end
  )");
  // Drops the Awake:Panel note left by bind().
  clearCalls();
  auto f = [&](const char* name) { return lua().function(name); };

  // AddClick keeps one recorded wiring per object, so wiring Ok a second time detaches f1 and a
  // press reaches f2 alone.
  b.AddClick(&ok, f("f1"));
  b.AddClick(&ok, f("f2"));
  okButton.press();
  EXPECT_EQ(calls(), "f2:Ok");  // the second recorded wiring replaces the first

  clearCalls();
  // With a table given, the function receives the table first and the clicked object second. The
  // "true" in the note proves it is the same table T, not a copy.
  b.AddClick(&ok, f("ft"), lua().table("T"));
  okButton.press();
  EXPECT_EQ(calls(), "ft:true:Ok");

  clearCalls();
  // SpAddClick adds listeners without replacing earlier ones, and they run in the order added. The
  // recorded count of 1 is the wiring on Ok.
  b.SpAddClick(&sp, f("f1"));
  b.SpAddClick(&sp, f("f2"));
  spButton.press();
  EXPECT_EQ(calls(), "f1:Sp,f2:Sp");
  EXPECT_EQ(b.recordedClickCount(), 1u);  // the extra-click form is not recorded

  clearCalls();
  b.RemoveClick(&ok);
  okButton.press();
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(okButton.onClick.listenerCount(), 0u);

  // No button, no function, no object: nothing happens.
  b.AddClick(&panel, f("f1"));
  b.AddClick(&ok, luabind::LuaFunction());
  b.AddClick(nullptr, f("f1"));
  EXPECT_EQ(b.recordedClickCount(), 0u);

  // A recorded button destroyed before the behaviour.
  b.AddClick(&ok, f("f1"));
  ok.destroy();
  step();
  b.ClearClick();
  b.RemoveClick(&ok);
  EXPECT_EQ(b.recordedClickCount(), 0u);
}

// One ClearClick call has to silence both buttons, not just the last one wired, and empty the
// record.
TEST_F(LuaBehaviourTest, ClearClickDetachesEveryRecordedListener) {
  auto& panel = runtime_.scene().create("Panel");
  auto& b = bind(panel, false);
  auto& a = runtime_.scene().create("A", &panel).addComponent<engine::Button>();
  auto& c = runtime_.scene().create("C", &panel).addComponent<engine::Button>();
  lua().doString("function hit(go) note('hit:' .. go.name) end");
  b.AddClick(&a.sceneObject(), lua().function("hit"));
  b.AddClick(&c.sceneObject(), lua().function("hit"));
  clearCalls();
  b.ClearClick();
  a.press();
  c.press();
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(b.recordedClickCount(), 0u);
}

TEST_F(LuaBehaviourTest, BundleRecordsAreReleasedThroughTheResourceManager) {
  engine::BundleWriter manifest;
  // The manifest lists shop.brik with no dependencies, so the counts below come only from direct
  // loads.
  manifest.addManifest(engine::BundleManifest::fromDirect({{"shop.brik", {}}}).value());
  ASSERT_TRUE(manifest.write(dir_ / "PackageAssets").ok());
  engine::BundleWriter shop;
  shop.add("ShopPanel", engine::AssetKind::Template, R"({"name":"ShopPanel"})");
  ASSERT_TRUE(shop.write(dir_ / "shop.brik").ok());
  bool ready = false;
  res_->Initialize("PackageAssets", [&] { ready = true; });
  ASSERT_TRUE(stepUntil([&] { return ready; }));
  int served = 0;
  for (int i = 0; i < 2; ++i)
    res_->LoadPrefab("shop", "ShopPanel", [&](const ResourceManager::Assets&) { ++served; });
  ASSERT_TRUE(stepUntil([&] { return served == 2; }));
  // One more holder than the object records: the bundle must stay open with count 1.
  res_->LoadPrefab("shop", "ShopPanel", [&](const ResourceManager::Assets&) { ++served; });
  // The third load raises the count within the call itself, with no frame stepped, because the
  // bundle is already open.
  ASSERT_EQ(res_->referenceCount("shop.brik"), 3);

  auto& go = runtime_.scene().create("Shop");
  auto& b = bind(go, false);
  // Names are reduced to the last path part in lower case, so "ui/Shop.brik" is recorded as
  // "shop.brik" and "OTHER" finds "Other". An extension is kept if given but not added.
  // Registering twice counts 2, and unregistering an unknown name creates no entry.
  b.RegisterAbName("ui/Shop.brik", "PackageAssets");
  b.RegisterAbName("ui/Shop.brik", "PackageAssets");
  b.RegisterAbName("Other", "Elsewhere");
  b.UnregisterAbName("OTHER");
  b.UnregisterAbName("missing");
  EXPECT_EQ(b.dict_abNames.at("shop.brik"), 2);
  EXPECT_EQ(b.dict_abNames.at("other"), 0);  // stays at zero
  EXPECT_EQ(b.dict_manifestNames.at("shop.brik"), "PackageAssets");
  EXPECT_EQ(b.dict_abNames.count("missing"), 0u);
  // Destroying the object gives back its two recorded holds, taking the count from 3 to 1. The
  // remaining hold is then released by hand, after which the bundle has no count at all rather
  // than a count of 0.
  go.destroy();
  step();
  EXPECT_EQ(res_->referenceCount("shop.brik"), 1);
  res_->UnloadAssetBundle("shop");
  EXPECT_FALSE(res_->referenceCount("shop.brik").has_value());
}

// Every Lua reference a behaviour or a listener holds goes with it: the registry is the same
// size after a thousand objects bound, wired, ticked and destroyed.
TEST_F(LuaBehaviourTest, TheLuaRegistryDoesNotGrowOverCreateDestroyCycles) {
  lua().doString(R"(
    Cycle = {}
    Cycle.__index = Cycle
    function Cycle:Update() end
    function Cycle:LateUpdate() end
    function Cycle:FixedUpdate() end
    function make() local t = setmetatable({}, Cycle) return t end
    function clicked(go) end
  )");
  lua_State* L = lua().state();
  // Garbage is collected first so that references waiting for finalizers are not counted. lua_next
  // replaces the key with the next key and value, so only the value is popped; the last call pops
  // the key and leaves the stack as it was.
  auto registrySize = [&] {
    lua().collectGarbage();
    std::size_t n = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
      ++n;
      lua_pop(L, 1);
    }
    return n;
  };
  // Even numbers bind with resume and odd ones without, so both registration paths are covered.
  // Each round also leaves its listeners attached, because destruction alone must release them.
  auto cycle = [&](int i) {
    auto& go = runtime_.scene().create("Cycle" + std::to_string(i));
    auto& button = runtime_.scene().create("Button", &go).addComponent<engine::Button>();
    auto& b = go.addComponent<LuaBehaviour>();
    b.RegisterLuaTable(lua().call<luabind::LuaTable>("make"), i % 2 == 0);
    b.AddClick(&button.sceneObject(), lua().function("clicked"), b.luaTable);
    b.SpAddClick(&button.sceneObject(), lua().function("clicked"));
    auto* listener = LuaEventTriggerListener::Get(&go);
    listener->luaOnClick = lua().function("clicked");
    listener->luaOnPress = lua().function("clicked");
    button.press();
    step();
    go.destroy();
    step();
  };
  // Ten warm-up rounds let registry entries that are created on first use appear before the
  // baseline is taken. After that, even one reference lost per round would show up as a thousand
  // extra entries.
  for (int i = 0; i < 10; ++i) cycle(i);
  const std::size_t before = registrySize();
  for (int i = 0; i < 1000; ++i) cycle(i);
  EXPECT_EQ(registrySize(), before);
  EXPECT_EQ(updates(), 0u);
}

// Does through the script bindings what the other tests do from C++. updateRegistered is already
// true before any frame, since the table is bound with resume, and "ui/Main" is recorded as
// "main".
TEST_F(LuaBehaviourTest, BoundForScriptsUnderItsNames) {
  auto& go = runtime_.scene().create("Scripted");
  go.addComponent<engine::Button>();
  auto& b = go.addComponent<LuaBehaviour>();
  lua().set("behaviour", &b);
  lua().set("target", &go);
  lua().doString(R"(
    behaviour:RegisterLuaTable(T, true)
    behaviour:AddClick(target, function(go) note("clicked:" .. go.name) end)
    behaviour:RegisterAbName("ui/Main", "PackageAssets")
    note(tostring(behaviour:CheckValid()) .. ":" .. tostring(behaviour.updateRegistered))
  )");
  go.getComponent<engine::Button>()->press();
  EXPECT_EQ(calls(), "Awake:Scripted,true:true,clicked:Scripted");
  EXPECT_EQ(b.dict_abNames.at("main"), 1);
  // A destroyed object used from a script: a clear error, no crash.
  go.destroy();
  step();
  EXPECT_THROW(lua().doString("behaviour:ClearClick()"), luabind::LuaError);
}

TEST_F(LuaBehaviourTest, EventTriggerLongPressSuppressesTheClick) {
  auto& go = runtime_.scene().create("Ball");
  lua().set("go", &go);
  lua().doString(R"(
    local l = LuaEventTriggerListener.Get(go)
    assert(LuaEventTriggerListener.Get(go) == l, "one listener per object")
    l.onPress = function(o, down) note("press:" .. tostring(down)) end
    l.onLongPress = function(o) note("long:" .. o.name) end
    l.onClick = function(o) note("click") end
    l.onDrag = function(e) note("drag:" .. e.pointerId) end
    note(string.format("%.2f", l.durationThreshold))
  )");
  auto* l = go.getComponent<LuaEventTriggerListener>();
  ASSERT_NE(l, nullptr);
  // The pointer events are sent to the listener directly, so the test controls their order and
  // needs no input or layout.
  engine::PointerEventData e;
  e.pointerId = 3;
  l->onPointerDown(e);
  // This makes 25 frames, about 0.42 s. The long press fires during the hold, and the click sent
  // after release is then swallowed, so "click" is missing from the notes.
  step(int(0.4 * 60) + 1);  // 60 frames a second: past 0.35 s
  l->onPointerUp(e);
  l->onPointerClick(e);
  l->onDrag(e);
  EXPECT_EQ(calls(), "0.35,press:true,long:Ball,press:false,drag:3");
  // A short press clicks.
  clearCalls();
  l->onPointerDown(e);
  // Three frames are 0.05 s, well under the threshold, so the click goes through.
  step(3);
  l->onPointerUp(e);
  l->onPointerClick(e);
  EXPECT_EQ(calls(), "press:true,press:false,click");
  // Without onPress there is no press tracking and no long press.
  clearCalls();
  lua().doString("LuaEventTriggerListener.Get(go).onPress = nil");
  l->onPointerDown(e);
  // Thirty frames are half a second, long enough for a long press if the press had been tracked.
  step(30);
  EXPECT_FALSE(l->isPointerDown);
  EXPECT_EQ(calls(), "");
}

TEST_F(LuaBehaviourTest, ChildHelpersFindAddAndHide) {
  auto& parent = runtime_.scene().create("List");
  for (const char* n : {"A", "B", "C"}) runtime_.scene().create(n, &parent);
  runtime_.scene().create("Deep", parent.findChild("B"));
  // Indexes start at 0, so 1 is B. A name may be a path, as in "B/Deep"; a failed lookup returns
  // null and logs what was asked for, even when the parent itself is null.
  EXPECT_EQ(UIInterface::FindChild(&parent, 1)->name(), "B");
  EXPECT_EQ(UIInterface::FindChild(&parent, std::string("B/Deep"))->name(), "Deep");
  EXPECT_EQ(UIInterface::FindChild(&parent, 7), nullptr);
  EXPECT_TRUE(log_.contains("Can't find child by index :7"));
  EXPECT_EQ(UIInterface::FindChild(nullptr, std::string("X")), nullptr);
  EXPECT_TRUE(log_.contains("Can't find child by name: X"));
  EXPECT_EQ(UIInterface::GetChild<engine::Button>(&parent, "Nope"), nullptr);
  EXPECT_TRUE(log_.contains("Can't get correct Component by name: Nope"));

  // The template sits at 5,5,0 so that the zero position checked below proves the new child was
  // reset under its parent.
  engine::Asset row("Row", engine::AssetKind::Template,
                    R"({"name":"Row","position":[5,5,0],"children":[{"name":"Label"}]})");
  parent.child(2).setActive(false);
  // An existing child is reused and activated; past the end a new one is made and named.
  EXPECT_EQ(UIInterface::AddChildMtp(&parent, 2, &row, "Row3"), &parent.child(2));
  EXPECT_TRUE(parent.child(2).activeSelf());
  // The parent has three children, so index 3 is just past the end and a copy of the template is
  // made.
  auto* made = UIInterface::AddChildMtp(&parent, 3, &row, "Row4");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->name(), "Row4");
  EXPECT_EQ(made->parent(), &parent);
  EXPECT_EQ(made->localPosition, (engine::Vec3{0, 0, 0}));
  EXPECT_NE(made->findChild("Label"), nullptr);
  // The cast is needed to choose an overload, since a bare nullptr has no asset type.
  EXPECT_EQ(UIInterface::AddChild(&parent, static_cast<const engine::Asset*>(nullptr), "N"),
            nullptr);
  // Given a template, a lookup that finds no "Row5" makes the child under the parent instead of
  // returning null.
  EXPECT_EQ(UIInterface::FindChild(&parent, "Row5", &row)->parent(), &parent);

  // Children from the given index on are deactivated but stay in the parent, so starting at 0
  // hides the whole list.
  UIInterface::HideSpareChild(&parent, 0);
  for (std::size_t i = 0; i < parent.childCount(); ++i)
    EXPECT_FALSE(parent.child(i).activeSelf()) << i;
}

}  // namespace
}  // namespace morvane
