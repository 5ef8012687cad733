// The engine classes the scripts use, under the global table "Engine".
#include <stdexcept>

#include "engine/assets/asset.h"
#include "engine/assets/image_info.h"
#include "engine/bundle/bundle.h"
#include "engine/bundle/bundle_open_operation.h"
#include "engine/engine_log.h"
#include "engine/preferences.h"
#include "engine/runtime.h"
#include "engine/ui/font.h"
#include "luabind/engine_values.h"
#include "luabind/luabind.h"
#include "src/scripting/callback_kinds.h"
#include "src/scripting/event_subscription.h"
#include "src/scripting/host_bindings.h"

namespace morvane {

namespace {
// Tags for classes that only have class-level members.
struct ApplicationTag {};
struct TimeTag {};
struct LogTag {};
struct PrefsTag {};
// Used by two registrations under the same Lua name: bindApplicationEvents adds the resolution
// members and bindEngineClasses the device profile values. ApplicationTag is shared in the same
// way, so tag and name must stay paired in both places.
struct ScreenTag {};
struct DeviceTag {};

// Looked up afresh on each call and not cached, so a bound function works on the runtime that is
// current when the script calls it, not the one at binding time. It returns a reference; code that
// has to cope with no runtime asks currentOrNull instead.
engine::Runtime& rt() {
  return engine::Runtime::current();
}
// Goes through rt() each time, so the reference should not be kept beyond the runtime it came
// from.
engine::Preferences& prefs() {
  return rt().preferences();
}
// A write the store refused is the calling script's error.
void stored(const engine::Status& status) {
  // The Set functions of Engine.Prefs pass their result through here; a successful status falls
  // through and the script sees nothing.
  if (!status) throw std::runtime_error(status.error());
}
// Pixel size of a sprite or texture from its image header; nothing for other kinds.
engine::ImageSize imageSize(const engine::Asset& a) {
  // The kind is checked before the bytes are read, so a text asset is never parsed as if it began
  // with an image header.
  if (a.kind() != engine::AssetKind::Sprite && a.kind() != engine::AssetKind::Texture) return {};
  // A header that cannot be read gives the same empty size as an asset of another kind, so scripts
  // cannot tell the two cases apart by size.
  return engine::readImageSize(a.bytes()).value_or(engine::ImageSize{});
}
// A listener on one of the running engine's events, kept with the script's state.
template <class... A, class F>
EventSubscription* onEngine(const luabind::LuaRef& fn, engine::UIEvent<A...>& event, F listener) {
  // The address is kept for comparison only and is never dereferenced, so holding it after the
  // runtime has gone does no harm in itself.
  engine::Runtime* owner = &rt();
  // The event belongs to the runtime, so the subscription needs a way to ask whether that runtime
  // is still the current one. With none running, currentOrNull gives null, which differs from
  // owner, and the answer is false. The function's own Lua state decides which script the
  // subscription is kept with.
  return EventSubscription::listen(
      fn.state(), event, [owner] { return engine::Runtime::currentOrNull() == owner; },
      std::move(listener));
}

// The Add functions share one shape: take a typed callback, use its bare function to find the Lua
// state, and listen with a lambda that holds its own copy of the callback and calls it if it is
// set. A new event should follow the same pattern, through onEngine when the runtime owns the
// event.
void bindApplicationEvents(luabind::Interpreter& lua) {
  using engine::LogLevel;
  using luabind::Class;
  // Registered ahead of the Add functions, which return this type. Nothing bound here finds a
  // subscription again, so a script that wants to stop listening has to keep the value it was
  // given.
  Class<EventSubscription>(lua, "Engine.EventSubscription")
      .method("Remove", [](EventSubscription& s) { s.remove(); })
      .doc("Removes the listener; its function is released")
      .property("active", &EventSubscription::active)
      .doc("True until the listener is removed");
  // The C++ type is LogLevel but scripts know it as LogType; it is the third argument of the log
  // listener below.
  luabind::Enum<LogLevel>(lua, "Engine.LogType")
      .value("Log", LogLevel::Log)
      .value("Warning", LogLevel::Warning)
      .value("Error", LogLevel::Error)
      .value("Exception", LogLevel::Exception);
  // Names the class that bindEngineClasses has already registered when it calls this function, so
  // the event members sit beside Quit and the application properties.
  Class<ApplicationTag>(lua, "Engine.Application")
      .staticMethod("AddLogMessageReceived",
                    [](kinds::LogCallback fn) {
                      // The bare function is passed only so that onEngine can find the Lua state;
                      // the lambda captures the typed callback, which knows how to convert the
                      // arguments.
                      return onEngine(fn.function(), rt().events().logMessageReceived,
                                      [fn](const std::string& message, const std::string& stack,
                                           LogLevel level) {
                                        // An empty callback is skipped instead of called; the
                                        // other listeners here make the same check.
                                        if (fn) fn(message, stack, level);
                                      });
                    })
      .doc(
          "Calls the function with (message, stack, Engine.LogType) for every engine log "
          "message, on the frame after it was logged; returns the subscription")
      .staticMethod("AddLowMemory",
                    [](kinds::LowMemoryCallback fn) {
                      return onEngine(fn.function(), rt().events().lowMemory, [fn] {
                        if (fn) fn();
                      });
                    })
      .doc("Calls the function when the device runs short of memory; returns the subscription")
      .staticMethod("AddFocusChanged",
                    [](kinds::BoolAction fn) {
                      // Gaining and losing the focus arrive through one event, so a single
                      // function handles both and tells them apart by its argument.
                      return onEngine(fn.function(), rt().events().focusChanged, [fn](bool on) {
                        if (fn) fn(on);
                      });
                    })
      .doc("Calls the function with true or false as the focus is gained or lost")
      .staticMethod("AddQuitting",
                    [](kinds::EventHandler fn) {
                      return onEngine(fn.function(), rt().events().quitting, [fn] {
                        // The event itself carries no arguments. Both are supplied here to fit the
                        // handler's two parameters: a fixed text as the first and an empty Value,
                        // which the script sees as nil, as the second.
                        if (fn) fn("Application", luabind::Value());
                      });
                    })
      .doc("Calls the handler with (\"Application\", nil) as the run ends, before the scene goes");
  // Both members go through the runtime: a size set with SetResolution comes back to scripts
  // through the resolutionChanged event, so a listener that calls SetResolution itself must take
  // care not to loop.
  Class<ScreenTag>(lua, "Engine.Screen")
      .staticMethod("SetResolution",
                    [](int width, int height) { rt().setResolution(width, height); })
      .doc("Sets the screen's size in pixels; resolution listeners hear it")
      .staticMethod("AddResolutionChanged",
                    [](kinds::IntPairAction fn) {
                      return onEngine(fn.function(), rt().events().resolutionChanged,
                                      [fn](int width, int height) {
                                        if (fn) fn(width, height);
                                      });
                    })
      .doc("Calls the function with (width, height) when the screen's size changes");
  // There are two ways to listen for glyph texture changes. The static function hears the
  // runtime's event for all fonts and is told which font it was; the method hears one font's own
  // event and passes no argument.
  Class<engine::Font>(lua, "Engine.Font")
      .property("name", [](engine::Font& f) { return f.name(); })
      .doc("The font's name")
      .staticMethod("AddTextureRebuilt",
                    [](kinds::FontAction fn) {
                      return onEngine(fn.function(), rt().events().fontTextureRebuilt,
                                      [fn](engine::Font& font) {
                                        // The event gives a reference while the callback kind
                                        // takes a pointer; taking the address hands over no
                                        // ownership.
                                        if (fn) fn(&font);
                                      });
                    })
      .doc(
          "Calls the function with each font whose glyph texture changed, on the next frame; "
          "returns the subscription")
      .method("AddTextureRebuildCallback",
              [](engine::Font& font, kinds::FontRebuildCallback fn) {
                // The event lives in the font, which may go before the subscription does, so a Ref
                // is captured to ask whether the font still exists.
                engine::Ref<engine::Font> alive(font);
                // This calls listen directly and not onEngine, because the lifetime that matters
                // is the font's, not the runtime's.
                return EventSubscription::listen(
                    fn.function().state(), font.textureRebuilt, [alive] { return alive.alive(); },
                    [fn] {
                      if (fn) fn();
                    });
              })
      .doc("Calls the function when this font's glyph texture changed; returns the subscription");
}
// Besides plain lookups this holds the one asynchronous load: the file is opened away from the
// main thread, and a frame pump polls for the result so that the Lua function is called from the
// frame loop.
void bindAssetBundle(luabind::Interpreter& lua) {
  using engine::Bundle;
  luabind::Class<Bundle>(lua, "Engine.AssetBundle")
      .property("name", [](Bundle& b) { return b.name(); })
      .doc("The bundle's file name")
      .method("Contains", [](Bundle& b, const std::string& asset) { return b.contains(asset); })
      .doc("True when the bundle lists an asset of that name (any case)")
      .method("GetAllAssetNames",
              [](Bundle& b) {
                // The names are copied out, so the script's list does not depend on the bundle
                // staying open. A bundle without assets gives an empty list.
                std::vector<std::string> names;
                for (const auto& info : b.assets()) names.push_back(info.name);
                return names;
              })
      .doc("The names of the assets the bundle lists")
      .staticMethod(
          "LoadFromFileAsync",
          [](const std::string& path, kinds::BundleActionOnce done) {
            // Opened on the bundle reader; handed over by a frame pump once it is done.
            struct Opening {
              // Owned by the shared Opening, so it lives until the pump's lambda and this call
              // have both let go.
              std::unique_ptr<engine::BundleOpenOperation> operation;
              kinds::BundleActionOnce done;
              // Kept in the shared state because the pump has to remove itself by id, and the id
              // is known only after addFramePump has returned.
              engine::Runtime::PumpId pump = 0;
            };
            // Shared between this function, which fills in the pump id after registering, and the
            // lambda, which reads it frames later. A copy captured by value would still hold the
            // initial 0.
            auto opening = std::make_shared<Opening>(Opening{Bundle::openAsync(path), done, 0});
            // The captured pointer is what keeps the operation and the callback alive once this
            // function has returned to the script.
            opening->pump = rt().addFramePump([opening] {
              // Until the operation has settled the pump stays registered and simply asks again on
              // a later frame.
              if (!opening->operation->settle()) return;
              // Removed before the script's function runs, so an error raised there cannot leave
              // the pump registered and deliver the result again.
              rt().removeFramePump(opening->pump);
              // A failed open is logged but does not return early: the script's function must
              // still be called, with nil, or it would wait for ever.
              if (!opening->operation->succeeded())
                engine::EngineLog::instance().warning("Engine.AssetBundle.LoadFromFileAsync: " +
                                                      opening->operation->error());
              auto bundle = opening->operation->takeBundle();
              // The move passes ownership to the script. If no function was given, the bundle is
              // released when this lambda ends.
              if (opening->done) opening->done(std::move(bundle));
            });
          })
      .doc(
          "Opens a bundle file beside the main thread; the function gets the bundle (the script "
          "owns it), or nil when it does not open");
}
}  // namespace

// Registers the engine's classes in one pass, starting with the value types and ending with the UI
// classes. The members bound here ask for the runtime when they are called, not while they are
// being registered. A property with one lambda only has a getter; a second lambda is its setter.
void bindEngineClasses(luabind::Interpreter& lua) {
  using luabind::Class;
  using luabind::defaults;
  // Vectors, colours and rectangles: the UI members below take and give them.
  luabind::bindEngineValues(lua);

  // Quit only places a request, so the script's code after the call still runs; Quit() is the same
  // as Quit(0). Most properties come from the start-up options or the device profile, while
  // isPaused and isFocused ask the runtime for its present state.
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
  // Comes after the registration above because it adds the event functions to the same Application
  // class.
  bindApplicationEvents(lua);
  bindAssetBundle(lua);

  // The clocks can only be read; timeScale and fixedDeltaTime can also be set. Setting timeScale
  // to -0.5 stores 0, and reading it back gives 0; 2 is stored as it is.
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
          [](double step) { rt().time().fixedDeltaTime = step; })
      .doc("Seconds per fixed step");

  // The three functions differ only in the log call they make: Log writes a script line, the other
  // two a warning or an error.
  Class<LogTag>(lua, "Engine.Log")
      .staticMethod("Log",
                    [](const std::string& m) { engine::EngineLog::instance().scriptLine(m); })
      .doc("Writes a line to the engine log")
      .staticMethod("LogWarning",
                    [](const std::string& m) { engine::EngineLog::instance().warning(m); })
      .doc("Writes a warning to the engine log")
      .staticMethod("LogError",
                    [](const std::string& m) { engine::EngineLog::instance().error(m); })
      .doc("Writes an error to the engine log");

  // The getters take a fallback that is returned while the key has no value: GetInt("level", 3)
  // gives 3 until SetInt("level", 7) has been stored, then 7. A refused write raises a Lua error
  // through stored, so a Set call that returns has been kept. Integers are passed as long long,
  // which is why the default is written 0LL.
  Class<PrefsTag>(lua, "Engine.Prefs")
      .staticMethod(
          "GetInt", [](const std::string& k, long long d) { return prefs().getInt(k, d); },
          defaults(0LL))
      .doc("A stored integer by key, or the default")
      .staticMethod("SetInt",
                    [](const std::string& k, long long v) { stored(prefs().setInt(k, v)); })
      .doc("Stores an integer under a key")
      .staticMethod(
          "GetFloat", [](const std::string& k, double d) { return prefs().getFloat(k, d); },
          defaults(0.0))
      .doc("A stored float by key, or the default")
      .staticMethod("SetFloat",
                    [](const std::string& k, double v) { stored(prefs().setFloat(k, v)); })
      .doc("Stores a float under a key")
      .staticMethod(
          "GetString",
          [](const std::string& k, const std::string& d) { return prefs().getString(k, d); },
          defaults(std::string()))
      .doc("A stored text by key, or the default")
      .staticMethod("SetString", [](const std::string& k,
                                    const std::string& v) { stored(prefs().setString(k, v)); })
      .doc("Stores a text under a key")
      .staticMethod("HasKey", [](const std::string& k) { return prefs().hasKey(k); })
      .doc("Whether a value is stored under the key")
      .staticMethod("DeleteKey", [](const std::string& k) { prefs().deleteKey(k); })
      .doc("Forgets the key's value")
      .staticMethod("DeleteAll", [] { prefs().deleteAll(); })
      .doc("Forgets every stored value")
      .staticMethod("Save", [] {})
      .doc("Does nothing: every write is stored at once");  // every write is already durable

  // The values are read from the device profile at each access. The setters for sleepTimeout and
  // multiTouchEnabled write to that same profile, so what one script sets, others read.
  Class<ScreenTag>(lua, "Engine.Screen")
      .staticProperty("width", [] { return rt().profile().screen.width; })
      .doc("The screen's width in pixels (device profile)")
      .staticProperty("height", [] { return rt().profile().screen.height; })
      .doc("The screen's height in pixels (device profile)")
      .staticProperty("dpi", [] { return rt().profile().screen.dpi; })
      .doc("The screen's density in dots per inch")
      .staticProperty("orientation", [] { return rt().profile().screen.orientation; })
      .doc("The screen's orientation (device profile)")
      .staticProperty(
          "sleepTimeout", [] { return rt().profile().screen.sleepTimeout; },
          [](int t) { rt().profile().screen.sleepTimeout = t; })
      .doc("The screen's sleep time-out (-1: never sleep)")
      .staticProperty(
          "multiTouchEnabled", [] { return rt().profile().screen.multiTouch; },
          [](bool on) { rt().profile().screen.multiTouch = on; })
      .doc("Whether several touches are taken at once");

  // Getters only: scripts cannot change what the device profile says. The Lua names do not always
  // match the fields, as systemMemorySize reads systemMemoryMB.
  Class<DeviceTag>(lua, "Engine.Device")
      .staticProperty("uniqueIdentifier", [] { return rt().profile().device.uniqueIdentifier; })
      .doc("The device's unique identifier (device profile)")
      .staticProperty("model", [] { return rt().profile().device.model; })
      .doc("The device model")
      .staticProperty("operatingSystem", [] { return rt().profile().device.operatingSystem; })
      .doc("The operating system's description")
      .staticProperty("networkReachability",
                      [] { return rt().profile().device.networkReachability; })
      .doc("How the network is reached (none, carrier or local area)")
      .staticProperty("language", [] { return rt().profile().device.language; })
      .doc("The device language's name")
      .staticProperty("systemMemorySize", [] { return rt().profile().device.systemMemoryMB; })
      .doc("The device memory in megabytes");

  // Width and height each call imageSize, which reads the header again, so a script that needs
  // them often should keep the numbers. For text, a string of its own is built from the asset's
  // bytes.
  Class<engine::Asset>(lua, "Engine.Asset")
      .property("name", [](engine::Asset& a) { return a.name(); })
      .doc("The asset's name in its bundle")
      .property("text", [](engine::Asset& a) { return std::string(a.text()); })
      .doc("The asset's bytes as text")
      .property("bytes", [](engine::Asset& a) { return a.bytes(); })
      .doc("The asset's bytes as a Lua string")
      .property("width", [](engine::Asset& a) { return imageSize(a).width; })
      .doc("An image asset's width in pixels (0 otherwise)")
      .property("height", [](engine::Asset& a) { return imageSize(a).height; })
      .doc("An image asset's height in pixels (0 otherwise)");

  using engine::SceneObject;
  // Scripts hold plain pointers to objects that the scene owns. The name can be assigned directly,
  // whereas the active flag and the parent are read as properties and changed through SetActive
  // and SetParent.
  Class<SceneObject>(lua, "Engine.SceneObject")
      .staticMethod(
          "Create",
          [](const std::string& name, SceneObject* parent) -> SceneObject* {
            // The scene returns a reference and keeps the object; the script gets its address. A
            // parent left out arrives as a null pointer.
            return &rt().scene().create(name, parent);
          },
          defaults(static_cast<SceneObject*>(nullptr)))
      .doc("A new scene object, under the parent when one is given")
      .staticMethod("Find",
                    [](const std::string& name) -> SceneObject* { return rt().scene().find(name); })
      .doc("The scene object of that name, or nil")
      .property(
          "name", [](SceneObject& o) { return o.name(); },
          [](SceneObject& o, const std::string& n) { o.setName(n); })
      .doc("The object's name")
      .property("activeSelf", [](SceneObject& o) { return o.activeSelf(); })
      .doc("The object's own active flag")
      .property("activeInHierarchy", [](SceneObject& o) { return o.activeInHierarchy(); })
      .doc("True when the object and all its parents are active")
      .property("childCount", [](SceneObject& o) { return o.childCount(); })
      .doc("How many children it has")
      .property("parent", [](SceneObject& o) { return o.parent(); })
      .doc("The parent object, or nil at the root")
      .property("path", [](SceneObject& o) { return o.path(); })
      .doc("The names from the root down to the object, \"/\"-separated")
      .method("SetActive", [](SceneObject& o, bool active) { o.setActive(active); })
      .doc("Activates or deactivates the object")
      .method("SetParent", [](SceneObject& o, SceneObject* parent) { o.setParent(parent); })
      .doc("Moves the object under another (nil: the scene root)")
      .method("GetChild",
              [](SceneObject& o, int i) -> SceneObject* {
                // The sign is tested before the cast, which would turn -1 into a huge unsigned
                // number. With 3 children, indexes 0 to 2 reach child(i), while 3 and -1 give nil
                // without calling it.
                return i >= 0 && static_cast<std::size_t>(i) < o.childCount() ? &o.child(i)
                                                                              : nullptr;
              })
      .doc("The child at an index from 0, or nil")
      .method("FindChild",
              [](SceneObject& o, const std::string& path) { return o.findChild(path); })
      .doc("The descendant found by a \"/\"-separated name path, or nil")
      .method("Destroy", [](SceneObject& o) { o.destroy(); })
      .doc("Destroys the object at the end of the frame");
  // Left until last, when the value types, Font, Asset and SceneObject have all been registered.
  bindEngineUiClasses(lua);
}

}  // namespace morvane
