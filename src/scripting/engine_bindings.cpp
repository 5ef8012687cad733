// The engine classes the scripts use, under the global table "Engine".
#include <stdexcept>

#include "engine/assets/asset.h"
#include "engine/assets/image_info.h"
#include "engine/engine_log.h"
#include "engine/preferences.h"
#include "engine/runtime.h"
#include "luabind/engine_values.h"
#include "luabind/luabind.h"
#include "src/scripting/host_bindings.h"

namespace morvane {

namespace {
// Tags for classes that only have class-level members.
struct ApplicationTag {};
struct TimeTag {};
struct LogTag {};
struct PrefsTag {};
struct ScreenTag {};
struct DeviceTag {};

engine::Runtime& rt() {
  return engine::Runtime::current();
}
engine::Preferences& prefs() {
  return rt().preferences();
}
// A write the store refused is the calling script's error.
void stored(const engine::Status& status) {
  if (!status) throw std::runtime_error(status.error());
}
// Pixel size of a sprite or texture from its image header; nothing for other kinds.
engine::ImageSize imageSize(const engine::Asset& a) {
  if (a.kind() != engine::AssetKind::Sprite && a.kind() != engine::AssetKind::Texture) return {};
  return engine::readImageSize(a.bytes()).value_or(engine::ImageSize{});
}
}  // namespace

void bindEngineClasses(luabind::Interpreter& lua) {
  using luabind::Class;
  using luabind::defaults;
  // Vectors, colours and rectangles: the UI members below take and give them.
  luabind::bindEngineValues(lua);

  Class<ApplicationTag>(lua, "Engine.Application")
      .staticMethod(
          "Quit", [](int code) { rt().requestQuit(code); }, defaults(0))
      .doc("Ends the run at the end of the frame; the code becomes the exit status")
      .staticProperty("platform", [] { return rt().profile().device.platform; })
      .doc("The device platform from the device profile")
      .staticProperty("version", [] { return rt().options().application.version; })
      .doc("The application version from app.json")
      .staticProperty("identifier", [] { return rt().options().application.identifier; })
      .doc("The application identifier from app.json")
      .staticProperty("productName", [] { return rt().options().application.name; })
      .doc("The application name from app.json")
      .staticProperty("isPaused", [] { return rt().paused(); })
      .doc("True while the application is paused")
      .staticProperty("isFocused", [] { return rt().focused(); })
      .doc("True while the application has the focus")
      .staticProperty("persistentDataPath", [] { return rt().options().dataFolder.string(); })
      .doc("The persistent data folder (--data)")
      .staticProperty("streamingAssetsPath",
                      [] { return rt().options().application.packageFolder().string(); })
      .doc("The package folder the application ships with")
      .staticProperty("isDevLoop", [] { return rt().options().devLoop; })
      .doc("True under morvane dev: the author plays, and each saved edit reloads the scripts")
      .staticProperty(
          "targetFrameRate", [] { return rt().time().targetFrameRate; },
          [](int rate) { rt().time().targetFrameRate = rate; })
      .doc("The frame rate the scripts ask for");

  Class<TimeTag>(lua, "Engine.Time")
      .staticProperty("time", [] { return rt().time().time; })
      .doc("Scaled seconds since the start of the run, at the start of the frame")
      .staticProperty("unscaledTime", [] { return rt().time().unscaledTime; })
      .doc("Seconds since the start of the run, unaffected by timeScale")
      .staticProperty("realtimeSinceStartup", [] { return rt().time().realtimeSinceStartup; })
      .doc("Seconds since start-up")
      .staticProperty("deltaTime", [] { return rt().time().deltaTime; })
      .doc("Scaled seconds the last frame took")
      .staticProperty("unscaledDeltaTime", [] { return rt().time().unscaledDeltaTime; })
      .doc("Seconds the last frame took, unaffected by timeScale")
      .staticProperty("frameCount", [] { return rt().time().frameCount; })
      .doc("Frames run so far")
      .staticProperty(
          "timeScale", [] { return rt().time().timeScale; },
          [](double scale) { rt().time().timeScale = scale < 0 ? 0 : scale; })
      .doc("The factor scaled time runs at; negative values count as 0")
      .staticProperty(
          "fixedDeltaTime", [] { return rt().time().fixedDeltaTime; },
          [](double step) { rt().time().fixedDeltaTime = step; });

  Class<LogTag>(lua, "Engine.Log")
      .staticMethod("Log",
                    [](const std::string& m) { engine::EngineLog::instance().scriptLine(m); })
      .staticMethod("LogWarning",
                    [](const std::string& m) { engine::EngineLog::instance().warning(m); })
      .staticMethod("LogError",
                    [](const std::string& m) { engine::EngineLog::instance().error(m); });

  Class<PrefsTag>(lua, "Engine.Prefs")
      .staticMethod(
          "GetInt", [](const std::string& k, long long d) { return prefs().getInt(k, d); },
          defaults(0LL))
      .staticMethod("SetInt",
                    [](const std::string& k, long long v) { stored(prefs().setInt(k, v)); })
      .staticMethod(
          "GetFloat", [](const std::string& k, double d) { return prefs().getFloat(k, d); },
          defaults(0.0))
      .staticMethod("SetFloat",
                    [](const std::string& k, double v) { stored(prefs().setFloat(k, v)); })
      .staticMethod(
          "GetString",
          [](const std::string& k, const std::string& d) { return prefs().getString(k, d); },
          defaults(std::string()))
      .staticMethod("SetString", [](const std::string& k,
                                    const std::string& v) { stored(prefs().setString(k, v)); })
      .staticMethod("HasKey", [](const std::string& k) { return prefs().hasKey(k); })
      .staticMethod("DeleteKey", [](const std::string& k) { prefs().deleteKey(k); })
      .staticMethod("DeleteAll", [] { prefs().deleteAll(); })
      .staticMethod("Save", [] {});  // every write is already durable

  Class<ScreenTag>(lua, "Engine.Screen")
      .staticProperty("width", [] { return rt().profile().screen.width; })
      .staticProperty("height", [] { return rt().profile().screen.height; })
      .staticProperty("dpi", [] { return rt().profile().screen.dpi; })
      .staticProperty("orientation", [] { return rt().profile().screen.orientation; })
      .staticProperty(
          "sleepTimeout", [] { return rt().profile().screen.sleepTimeout; },
          [](int t) { rt().profile().screen.sleepTimeout = t; })
      .staticProperty(
          "multiTouchEnabled", [] { return rt().profile().screen.multiTouch; },
          [](bool on) { rt().profile().screen.multiTouch = on; });

  Class<DeviceTag>(lua, "Engine.Device")
      .staticProperty("uniqueIdentifier", [] { return rt().profile().device.uniqueIdentifier; })
      .staticProperty("model", [] { return rt().profile().device.model; })
      .staticProperty("operatingSystem", [] { return rt().profile().device.operatingSystem; })
      .staticProperty("networkReachability",
                      [] { return rt().profile().device.networkReachability; })
      .staticProperty("language", [] { return rt().profile().device.language; })
      .staticProperty("systemMemorySize", [] { return rt().profile().device.systemMemoryMB; });

  Class<engine::Asset>(lua, "Engine.Asset")
      .property("name", [](engine::Asset& a) { return a.name(); })
      .property("text", [](engine::Asset& a) { return std::string(a.text()); })
      .property("bytes", [](engine::Asset& a) { return a.bytes(); })
      .property("width", [](engine::Asset& a) { return imageSize(a).width; })
      .property("height", [](engine::Asset& a) { return imageSize(a).height; });

  using engine::SceneObject;
  Class<SceneObject>(lua, "Engine.SceneObject")
      .staticMethod(
          "Create",
          [](const std::string& name, SceneObject* parent) -> SceneObject* {
            return &rt().scene().create(name, parent);
          },
          defaults(static_cast<SceneObject*>(nullptr)))
      .staticMethod("Find",
                    [](const std::string& name) -> SceneObject* { return rt().scene().find(name); })
      .property(
          "name", [](SceneObject& o) { return o.name(); },
          [](SceneObject& o, const std::string& n) { o.setName(n); })
      .property("activeSelf", [](SceneObject& o) { return o.activeSelf(); })
      .property("activeInHierarchy", [](SceneObject& o) { return o.activeInHierarchy(); })
      .property("childCount", [](SceneObject& o) { return o.childCount(); })
      .property("parent", [](SceneObject& o) { return o.parent(); })
      .property("path", [](SceneObject& o) { return o.path(); })
      .method("SetActive", [](SceneObject& o, bool active) { o.setActive(active); })
      .method("SetParent", [](SceneObject& o, SceneObject* parent) { o.setParent(parent); })
      .method("GetChild",
              [](SceneObject& o, int i) -> SceneObject* {
                return i >= 0 && static_cast<std::size_t>(i) < o.childCount() ? &o.child(i)
                                                                              : nullptr;
              })
      .method("FindChild",
              [](SceneObject& o, const std::string& path) { return o.findChild(path); })
      .method("Destroy", [](SceneObject& o) { o.destroy(); });
  bindEngineUiClasses(lua);
}

}  // namespace morvane
