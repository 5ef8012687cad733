// Lua functions handed to the host go with their holder: a destroyed component, a removed
// listener, a killed tween, or the interpreter's state closing. After that the function is not
// called and its registry reference is freed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/tween/tween_manager.h"
#include "engine/ui/font.h"
#include "luabind/engine_values.h"
#include "luabind/luabind.h"
#include "src/scripting/host_bindings.h"

namespace morvane {
namespace {

class CallbackRelease : public ::testing::Test {
 protected:
  CallbackRelease() {
    luabind::bindEngineValues(lua);
    bindEngineClasses(lua);
    lua.doString("calls = 0; function counted() calls = calls + 1 end");
  }
  ~CallbackRelease() override { engine::TweenManager::instance().killAll(); }

  // Live references in the registry (freed slots hold free-list numbers).
  int registryRefs() {
    lua.collectGarbage();
    lua_State* L = lua.state();
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
      if (lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) != LUA_TNUMBER) ++count;
      lua_pop(L, 1);
    }
    return count;
  }
  int calls() { return static_cast<int>(lua.doString("return calls").at(0).asNumber()); }
  void frames(int n) {
    for (int i = 0; i < n; ++i) runtime.step();
  }

  engine::Runtime runtime;
  luabind::Interpreter lua;
};

// Each case: Lua that hands `counted` to a holder (globals keep what later steps need), what
// makes the holder call it, the release, and whether the holder is still there to trigger again.
// RAISE_LOW_MEMORY and REBUILD_FONT are triggers from the host side.
struct ReleaseCase {
  const char* name;
  const char* hand;
  const char* trigger;
  const char* release;
  bool holderStays;
};

TEST_F(CallbackRelease, AReleasedHolderNeitherCallsNorKeepsTheFunction) {
  const ReleaseCase cases[] = {
      {"button destroyed",
       "o = Engine.SceneObject.Create('B') b = o:AddComponent('Button') "
       "b:AddClickListener(counted)",
       "b:Press()", "o:Destroy()", false},
      {"toggle listener removed",
       "o = Engine.SceneObject.Create('T') t = o:AddComponent('Toggle') "
       "id = t:AddValueChangedListener(counted)",
       "t.isOn = not t.isOn", "t:RemoveValueChangedListener(id)", true},
      {"slider destroyed",
       "o = Engine.SceneObject.Create('S') s = o:AddComponent('Slider') "
       "s:AddValueChangedListener(counted)",
       "s.value = 1 - s.value", "o:Destroy()", false},
      {"application event removed", "sub = Engine.Application.AddLowMemory(counted)",
       "RAISE_LOW_MEMORY", "sub:Remove()", true},
      {"screen event removed", "sub = Engine.Screen.AddResolutionChanged(counted)",
       "Engine.Screen.SetResolution(640, 480 + calls)", "sub:Remove()", true},
      {"font callback removed",
       "f = Engine.SceneObject.Create('L'):AddComponent('Text').font "
       "sub = f:AddTextureRebuildCallback(counted)",
       "REBUILD_FONT", "sub:Remove()", true},
  };
  int size = 60;
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = registryRefs();
    lua.doString(c.hand);
    frames(1);  // a destroy and a font's rebuild complete at frame boundaries
    EXPECT_GT(registryRefs(), before) << "the holder keeps the function";
    auto trigger = [&] {
      const std::string code = c.trigger;
      if (code == "RAISE_LOW_MEMORY") {
        runtime.raiseLowMemory();
      } else if (code == "REBUILD_FONT") {
        // New glyphs at a size nothing drew before; announced at the next frame.
        auto& font = *engine::Font::fallback();
        font.glyph(U'Q', size++, engine::FontStyle::Normal);
        frames(1);
      } else {
        lua.doString(code);
      }
    };
    const int start = calls();
    trigger();
    EXPECT_EQ(calls(), start + 1) << "the holder calls the function";
    lua.doString(c.release);
    frames(1);
    if (c.holderStays) {
      trigger();
      EXPECT_EQ(calls(), start + 1) << "a released function is not called";
    }
    lua.doString("o, b, t, s, id, sub, f = nil");
    EXPECT_EQ(registryRefs(), before) << "the function's reference is freed";
  }
}

TEST_F(CallbackRelease, AKilledTweenReleasesItsGetterSetterAndCallbacks) {
  const int before = registryRefs();
  lua.doString(R"(
    value = 0
    tween = Engine.Tweens.Float(function() return value end, function(v) value = v end, 1, 10)
    tween:OnUpdate(counted)
  )");
  frames(2);
  EXPECT_GT(calls(), 0);
  EXPECT_EQ(registryRefs(), before + 3);  // getter, setter, update callback
  lua.doString("tween:Kill() tween = nil");
  frames(1);
  const int called = calls();
  frames(2);
  EXPECT_EQ(calls(), called);
  EXPECT_EQ(registryRefs(), before);
}

// Listeners on what outlives the interpreter (the runtime, the process-wide font) go with its
// state: the events stay quiet afterwards instead of calling into a closed state.
TEST_F(CallbackRelease, ClosingTheStateRemovesItsListenersFromLongerLivedEvents) {
  lua.doString(R"(
    Engine.Application.AddLowMemory(counted)
    Engine.Application.AddFocusChanged(counted)
    Engine.Application.AddLogMessageReceived(counted)
    Engine.Font.AddTextureRebuilt(counted)
    Engine.SceneObject.Create('L'):AddComponent('Text').font:AddTextureRebuildCallback(counted)
  )");
  auto& events = runtime.events();
  EXPECT_EQ(events.lowMemory.listenerCount(), 1u);
  EXPECT_EQ(engine::Font::fallback()->textureRebuilt.listenerCount(), 1u);
  lua.close();
  EXPECT_EQ(events.lowMemory.listenerCount(), 0u);
  EXPECT_EQ(events.focusChanged.listenerCount(), 0u);
  EXPECT_EQ(events.logMessageReceived.listenerCount(), 0u);
  EXPECT_EQ(events.fontTextureRebuilt.listenerCount(), 0u);
  EXPECT_EQ(engine::Font::fallback()->textureRebuilt.listenerCount(), 0u);
  runtime.raiseLowMemory();
  runtime.setFocus(false);
  engine::Font::fallback()->glyph(U'W', 97, engine::FontStyle::Bold);
  frames(2);  // nothing to call: no crash, no error
}

}  // namespace
}  // namespace morvane
