// Engine.Camera and the render pass's events scripts listen to.
#include <lua.hpp>

#include <memory>
#include <string>

#include "engine/script_error.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "luabind/luabind.h"
#include "src/scripting/callback_kinds.h"
#include "src/scripting/host_bindings.h"

namespace morvane {

namespace {
using engine::Camera;
using engine::Canvas;
using engine::UIEvent;
using engine::Vec3;
using luabind::Class;

// Listener ids by Lua function, in a table of the Lua state's registry named after the event, so
// a function is listed once, Remove finds it, and the list goes with the state.
void pushListenerTable(lua_State* L, const char* event) {
  // Leaves exactly one value on the stack, the event's table, whether found or newly made; the
  // caller has to take it off.
  lua_getfield(L, LUA_REGISTRYINDEX, event);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  // lua_setfield pops the value it stores, so a second reference is pushed for it and the first
  // stays for the caller.
  lua_pushvalue(L, -1);
  lua_setfield(L, LUA_REGISTRYINDEX, event);
}

// Removes the listener listed for the function, and lists newId (0: none) in its place.
template <class... A>
void replaceListener(UIEvent<A...>& event, const char* name, const luabind::LuaFunction& fn,
                     std::uint64_t newId) {
  lua_State* L = fn.state();
  // Without a Lua state there is no table to look in or change.
  if (L == nullptr) return;
  // The height is noted here and restored at the end, so the pushes in between need no matching
  // pops.
  const int top = lua_gettop(L);
  pushListenerTable(L, name);
  fn.push(L);
  // The function itself is the key, so a script must pass Remove the same function value it added.
  // An equal-looking function created separately is not found.
  lua_rawget(L, -2);
  // A function not listed yet gives nil here, and nothing is removed. Ids are stored as
  // lua_Number, by default a double, which holds whole numbers exactly up to 2^53.
  if (lua_isnumber(L, -1)) event.removeListener(static_cast<std::uint64_t>(lua_tonumber(L, -1)));
  lua_pop(L, 1);
  fn.push(L);
  // Storing nil deletes the key, so the table no longer keeps the function alive.
  if (newId != 0)
    lua_pushnumber(L, static_cast<lua_Number>(newId));
  else
    lua_pushnil(L);
  // The stack now holds the table, the function and the new value, which puts the table at -3.
  lua_rawset(L, -3);
  lua_settop(L, top);
}

// Adds a Lua function as a listener (once per function); `call` calls it with the event's
// arguments. A listener whose Lua state has closed removes itself at the next raise instead of
// calling into it; a script error is logged and the others still run.
template <class Call, class... A>
void addLuaListener(UIEvent<A...>& event, const char* name, const luabind::LuaFunction& fn,
                    Call call) {
  if (!fn.isFunction()) return;
  // The listener needs its own id to remove itself, but addListener returns the id only after the
  // lambda is built. Both share this cell, which is filled in by the assignment. The event is
  // captured by reference and the name as a bare pointer, so both must outlive the listener.
  auto id = std::make_shared<std::uint64_t>(0);
  *id = event.addListener([&event, fn, id, name, call](A... args) {
    if (!fn.isFunction()) {
      event.removeListener(*id);
      return;
    }
    try {
      // Only ScriptError is caught; any other exception passes on to whoever raised the event.
      call(fn, args...);
    } catch (const engine::ScriptError& e) {
      engine::reportScriptError(e, name);
    }
  });
  // Adding a function again swaps its listener: if it was listed with id 4 and now gets 9, this
  // removes 4 and stores 9, so the function is still called once per raise.
  replaceListener(event, name, fn, *id);
}

template <class... A>
void removeLuaListener(UIEvent<A...>& event, const char* name, const luabind::LuaFunction& fn) {
  // A value that is not a function must not become a table key. Removing a function that was never
  // added changes nothing.
  if (fn.isFunction()) replaceListener(event, name, fn, 0);
}

using CameraCallback = kinds::CameraCallback;
using CanvasCallback = kinds::CanvasCallback;

// The event is a template argument while its table is chosen by name, so the two must be paired
// the same way in the add and remove calls. Ids from one event's table mean nothing to another
// event.
template <UIEvent<Camera&>& (*Event)()>
void addCameraListener(const char* name, const CameraCallback& fn) {
  // The event supplies a reference, and the script is given its address, matching the Camera* in
  // CameraCallback's signature.
  addLuaListener(Event(), name, fn.function(),
                 [](const luabind::LuaFunction& f, Camera& camera) { f.call(&camera); });
}
template <UIEvent<Camera&>& (*Event)()>
void removeCameraListener(const char* name, const CameraCallback& fn) {
  removeLuaListener(Event(), name, fn.function());
}

// These are registry keys as well as the names given with script errors. Each event needs its own:
// with a shared key, adding a function to one event would look up the id it has in another and
// remove the wrong listener.
constexpr const char* kPreCull = "Engine.Camera.onPreCull";
constexpr const char* kPreRender = "Engine.Camera.onPreRender";
constexpr const char* kPostRender = "Engine.Camera.onPostRender";
constexpr const char* kWillRender = "Engine.Canvas.willRenderCanvases";

// Properties given only a getter, such as pixelWidth, have no setter for scripts to use. Each Add
// and Remove pair below uses the same event and key, which is what lets Remove find the stored id.
void bindCamera(luabind::Interpreter& lua) {
  Class<Camera>(lua, "Engine.Camera")
      .base<engine::Component>()
      .property("pixelWidth", &Camera::pixelWidth)
      .doc("Width of the camera's target (the screen) in pixels")
      .property("pixelHeight", &Camera::pixelHeight)
      .doc("Height of the camera's target (the screen) in pixels")
      .property("position", &Camera::position, &Camera::setPosition)
      .doc("World position of the view's centre (writing it stops following the screen)")
      .property("orthographicSize", &Camera::orthographicSize, &Camera::setOrthographicSize)
      .doc("Half the view's height in world units (writing it stops following the screen)")
      .property("followsScreen", &Camera::followsScreen)
      .doc("True while centred on the screen at one world unit per pixel (a canvas' camera)")
      .method("WorldToScreenPoint", &Camera::worldToScreenPoint)
      .doc("Screen pixels from the bottom-left of a world point; z is its distance in front")
      .method("ScreenToWorldPoint", &Camera::screenToWorldPoint)
      .doc("The world point at a screen point (pixels) and a distance z in front")
      .staticMethod("AddOnPreCull",
                    [](CameraCallback fn) { addCameraListener<&Camera::onPreCull>(kPreCull, fn); })
      .doc("Calls fn(camera) before each camera culls, every frame, until removed")
      .staticMethod(
          "RemoveOnPreCull",
          [](CameraCallback fn) { removeCameraListener<&Camera::onPreCull>(kPreCull, fn); })
      .doc("Stops calling fn before culling")
      .staticMethod(
          "AddOnPreRender",
          [](CameraCallback fn) { addCameraListener<&Camera::onPreRender>(kPreRender, fn); })
      .doc("Calls fn(camera) before each camera renders, every frame, until removed")
      .staticMethod(
          "RemoveOnPreRender",
          [](CameraCallback fn) { removeCameraListener<&Camera::onPreRender>(kPreRender, fn); })
      .doc("Stops calling fn before rendering")
      .staticMethod(
          "AddOnPostRender",
          [](CameraCallback fn) { addCameraListener<&Camera::onPostRender>(kPostRender, fn); })
      .doc("Calls fn(camera) after each camera has rendered, every frame, until removed")
      .staticMethod(
          "RemoveOnPostRender",
          [](CameraCallback fn) { removeCameraListener<&Camera::onPostRender>(kPostRender, fn); })
      .doc("Stops calling fn after rendering");
}

// The worldCamera getter takes the address of a reference, so reading it gives a camera even after
// nil was written; the setter passes nil on as a null pointer.
void bindCanvasCamera(luabind::Interpreter& lua) {
  Class<Canvas>(lua, "Engine.Canvas")
      .property(
          "worldCamera", [](Canvas& c) { return &c.worldCamera(); },
          [](Canvas& c, Camera* camera) { c.setWorldCamera(camera); })
      .doc("The camera the root canvas is drawn through (nil written: its own screen camera)")
      .staticMethod("AddWillRenderCanvases",
                    [](CanvasCallback fn) {
                      // This event carries no arguments, so it calls addLuaListener directly;
                      // addCameraListener accepts only events that pass a Camera.
                      addLuaListener(Canvas::willRenderCanvases(), kWillRender, fn.function(),
                                     [](const luabind::LuaFunction& f) { f.call(); });
                    })
      .doc("Calls fn() once per frame before the canvases are rebuilt for drawing, until removed")
      .staticMethod("RemoveWillRenderCanvases",
                    [](CanvasCallback fn) {
                      // Needs the key used when adding, since the listener's id is stored in that
                      // table.
                      removeLuaListener(Canvas::willRenderCanvases(), kWillRender, fn.function());
                    })
      .doc("Stops calling fn before the canvases are drawn");
}
}  // namespace

// Camera is registered before Canvas, whose worldCamera property takes and returns one.
void bindCameraClasses(luabind::Interpreter& lua) {
  bindCamera(lua);
  bindCanvasCamera(lua);
}

}  // namespace morvane
