// The host classes the scripts see, bound once when the interpreter is made.
#include "src/scripting/host_bindings.h"

#include <stdexcept>

#include "engine/engine_log.h"
#include "luabind/looper.h"
#include "luabind/luabind.h"
#include "src/content/content_bindings.h"
#include "src/diagnostics/diagnostics_bindings.h"
#include "src/frame/app_const.h"
#include "src/frame/base.h"
#include "src/frame/facade.h"
#include "src/frame/frame_bindings.h"
#include "src/frame/names.h"
#include "src/frame/util.h"
#include "src/network/net_manager.h"
#include "src/network/network_bindings.h"
#include "src/resources/panel_manager.h"
#include "src/resources/resource_bindings.h"
#include "src/resources/resource_manager.h"
#include "src/resources/sound_manager.h"
#include "src/resources/timer_manager.h"
#include "src/scripting/component_bindings.h"
#include "src/scripting/lua_manager.h"
#include "src/util/util_bindings.h"

namespace morvane {

namespace {
// The type and the name are paired by hand at each call, such as PanelManager with
// ManagerName::Panel, so a new getter has to give the class that is stored under that name. The
// facade is asked on every call and no pointer is kept here, so a script that asks too early gets
// nil and can simply ask again later.
template <class T>
T* manager(const char* name) {
  return AppFacade::Instance().GetManager<T>(name);
}

// Collects the Lua arguments from index `first` on as host values.
std::vector<luabind::Value> argumentsFrom(lua_State* L, int first) {
  // Stays empty when the call has fewer than `first` arguments, because the loop then never runs.
  // For CallMethod("Game", "Start", 5, "x") the stack top is 4 and `first` is 3, so the result
  // holds 5 and "x".
  std::vector<luabind::Value> args;
  for (int i = first; i <= lua_gettop(L); ++i) args.push_back(luabind::Value::fromStack(L, i));
  return args;
}

// Leaves a call's results on the Lua stack and returns how many there are, as Lua expects of a C
// function. A missing optional and an empty vector differ: the first gives the script one nil, the
// second gives it no value at all.
int pushResults(lua_State* L, const std::optional<std::vector<luabind::Value>>& results) {
  if (!results) {
    lua_pushnil(L);
    return 1;
  }
  // Pushed in order, so the first result lies deepest, which is where Lua looks for the first
  // return value.
  for (auto& value : *results) value.push(L);
  // Lua takes this many values from the top of the stack as the results and ignores the arguments
  // still lying below them. Two results return 2.
  return static_cast<int>(results->size());
}

// Morvane.Util.CallMethod(module, func, ...) and LuaManager:CallFunction(name, ...).
int callNamedLuaFunction(lua_State* L) {
  // The module name is read from index 1, so scripts must call this with a dot. A colon call would
  // put the class table there and move every argument up by one.
  std::string module = luaL_checkstring(L, 1);
  std::string func = luaL_checkstring(L, 2);
  auto args = argumentsFrom(L, 3);
  std::optional<std::vector<luabind::Value>> results;
  try {
    results = Util::CallMethod(module, func, args);
  } catch (const std::exception& e) {
    // A C++ exception from the call goes on as a Lua error with the same text, so the script can
    // catch it with pcall. lua_error does not return; the return statement only satisfies the
    // signature.
    lua_pushstring(L, e.what());
    return lua_error(L);
  }
  return pushResults(L, results);
}

// The method form of the call above: index 1 holds the object, index 2 the function name, and the
// arguments to pass on start at 3. It is a raw function because the numbers of arguments and
// results are known only when the script calls.
int callFunction(lua_State* L) {
  auto* self = luabind::detail::objectAt<LuaManager>(L, 1);
  std::string name = luaL_checkstring(L, 2);
  auto args = argumentsFrom(L, 3);
  std::optional<std::vector<luabind::Value>> results;
  try {
    // The check sits inside the try so that a wrong first argument, as from a dot call without the
    // object, reaches the script by the same route as a failure in the called function.
    if (!self) throw std::runtime_error("LuaManager:CallFunction: not a LuaManager");
    results = self->CallFunction(name, args);
  } catch (const std::exception& e) {
    lua_pushstring(L, e.what());
    return lua_error(L);
  }
  return pushResults(L, results);
}
// The configuration object for the class-level forms of its members.
AppConst& configuration() {
  // Fetched anew on each call, because the object does not exist until the configuration template
  // is loaded. Callers get a reference and need no null check of their own; the missing object is
  // reported here by an exception.
  AppConst* instance = AppConst::Instance();
  if (instance == nullptr)
    throw std::runtime_error("Morvane.AppConst: no configuration object (Instance is nil)");
  return *instance;
}

// LuaHelper.GetType(classname): the class table of the bound class of that script name, or of
// the last part of it.
int getType(lua_State* L) {
  // The view points into the Lua string at index 1. It stays valid for the whole function because
  // that argument is never popped.
  std::string_view name = luaL_checkstring(L, 1);
  const luabind::detail::ClassInfo* found = nullptr;
  for (const luabind::detail::ClassInfo* cls : luabind::detail::Registry::of(L).classes()) {
    std::string_view full = cls->name;
    auto dot = full.rfind('.');
    // A full match ends the search and replaces any short match found earlier, so a class whose
    // whole name is asked for wins wherever it stands in the list.
    if (full == name) {
      found = cls;
      break;
    }
    // A short match is only remembered and the loop goes on, in case a full match follows. "Util"
    // matches "Morvane.Util", where the dot is at 7 and the rest starts at 8. If several classes
    // end in the same part, the first in the registry's list is kept. The npos test leaves out
    // names without a dot, which the full comparison has already covered.
    if (found == nullptr && dot != std::string_view::npos && full.substr(dot + 1) == name)
      found = cls;
  }
  if (found == nullptr) {
    lua_pushnil(L);
  } else {
    // classTable is an integer key in the Lua registry, so this pushes the class table itself and
    // not a copy. What a script changes in it is seen by everyone who uses the class.
    lua_rawgeti(L, LUA_REGISTRYINDEX, found->classTable);
  }
  return 1;
}

// getType is a template argument of the wrapper, so the result is still a plain C function with no
// captured state, which is the form the raw registration below takes.
int guardedGetType(lua_State* L) {
  return luabind::detail::guarded<&getType>(L);
}

}  // namespace

// Binds each base class above the classes that name it: Engine.Component, then Morvane.Base, then
// Manager and View, then LuaManager. Keep a new class below its base. The template arguments of
// base<> state the inheritance to the binding, so they must follow the C++ declarations.
void bindHostClasses(luabind::Interpreter& lua) {
  using luabind::Class;
  using luabind::defaults;
  bindEngineClasses(lua);
  bindContentClasses(lua);

  // Bound ahead of AppConst, whose PublishMode field has this type.
  luabind::Enum<PublishMode>(lua.state(), "Morvane.PublishMode")
      .value("Release", PublishMode::Release)
      .value("Debug", PublishMode::Debug);

  Class<engine::Component>(lua, "Engine.Component")
      .property(
          "enabled", [](engine::Component& c) { return c.enabled(); },
          [](engine::Component& c, bool on) { c.setEnabled(on); })
      .doc("Whether the component is enabled; changing it sends its enable or disable hook")
      .property("sceneObject", [](engine::Component& c) { return &c.sceneObject(); })
      .doc("The scene object the component is on");
  // OnMessage ignores the object it is called on and hands everything to the static SendHostEvent,
  // so the same event sent from two components looks the same to the scripts. VarArgs gathers
  // whatever follows the status.
  Class<Base>(lua, "Morvane.Base")
      .base<engine::Component>()
      .method("OnMessage", [](Base&, const std::string& status,
                              luabind::VarArgs args) { Base::SendHostEvent(status, args.values); })
      .doc("Sends a host event: calls PGame.OnEvent(status, ...) when the scripts define it");
  // Manager and View add no members of their own. They carry the C++ inheritance over to the
  // scripts, so that LuaManager, bound on Manager below, also offers OnMessage and the component
  // properties.
  Class<Manager>(lua, "Morvane.Manager").base<Base>();
  Class<View>(lua, "Morvane.View").base<Base>();

  // Three kinds of member meet here. Fields and properties belong to the configuration object and
  // need an instance; static fields are bound by address and work without one; constants are
  // handed over as values at binding time. DebugMode and FrameworkRoot are given a getter only,
  // while LuaBundleMode is written through its setter instead of straight into a field.
  Class<AppConst>(lua, "Morvane.AppConst")
      .base<engine::Component>()
      .staticProperty("Instance", [] { return AppConst::Instance(); })
      .doc("The configuration object, or nil before the configuration template is loaded")
      .field("PublishMode", &AppConst::PublishMode)
      .doc("Release or Debug (Morvane.PublishMode)")
      .property("DebugMode", [](AppConst& c) { return c.DebugMode(); })
      .doc("True when PublishMode is Debug: no unpacking, scripts from the framework source folder")
      .field("UpdateMode", &AppConst::UpdateMode)
      .doc("A switch for the scripts")
      .field("DelayUserMode", &AppConst::DelayUserMode)
      .doc("A switch for the scripts")
      .field("UseLocalConfig", &AppConst::UseLocalConfig)
      .doc("When false, the content check also verifies the configuration folder")
      .field("KizorEnabled", &AppConst::KizorEnabled)
      .doc("The web-checkout switch the scripts read")
      .field("LuaByteMode", &AppConst::LuaByteMode)
      .doc("A switch for the scripts")
      .property(
          "LuaBundleMode", [](AppConst& c) { return c.LuaBundleMode(); },
          [](AppConst& c, bool on) { c.SetLuaBundleMode(on); })
      .doc("Scripts from Lua bundles; always true in Release")
      .field("ConfigVersion", &AppConst::ConfigVersion)
      .doc("Names the configuration folder Config_<version> on the content server")
      .field("SeperateBundleClasses", &AppConst::SeperateBundleClasses)
      .doc("The bundle classes versioned apart from the application")
      .field("SeperateBundleVersions", &AppConst::SeperateBundleVersions)
      .doc("The version of each separately versioned class, by the same index")
      .field("ConfigWebUrl", &AppConst::ConfigWebUrl)
      .doc("The address of the server configuration the scripts fetch")
      .field("ClearOldBundle", &AppConst::ClearOldBundle)
      .doc("A switch for the scripts")
      .property("FrameworkRoot", [](AppConst& c) { return c.FrameworkRoot(); })
      .doc("The framework's source root under the asset folder (read in debug mode)")
      .method("SeperateBundleVersion", &AppConst::SeperateBundleVersion)
      .doc("The version of a separately versioned bundle class (\"1\" for one not listed)")
      .method("SetSeperateBundleVersion", &AppConst::SetSeperateBundleVersion)
      .doc("Sets the version of a separately versioned bundle class")
      // The same three on the class table, answered by the configuration object.
      .staticProperty("FrameworkRoot", [] { return configuration().FrameworkRoot(); })
      .staticMethod("SeperateBundleVersion",
                    [](const std::string& bundleClass) {
                      // Throws through configuration() while there is no object, unlike Instance,
                      // which gives nil. A script that may run before the template is loaded
                      // should test Instance first.
                      return configuration().SeperateBundleVersion(bundleClass);
                    })
      .staticMethod("SetSeperateBundleVersion",
                    [](const std::string& bundleClass, const std::string& version) {
                      // Changes the same object that Instance returns, so a version set through
                      // the class table is also what the instance form reads afterwards.
                      configuration().SetSeperateBundleVersion(bundleClass, version);
                    })
      .staticField("TRY_DOWNLOAD_TIMES", &AppConst::TRY_DOWNLOAD_TIMES)
      .doc("Attempts per file download when the caller gives none (3)")
      .staticField("DDOWNLOAD_TIMEOUT", &AppConst::DDOWNLOAD_TIMEOUT)
      .doc("Seconds without download progress after which an attempt fails (10)")
      .staticField("WebUrl", &AppConst::WebUrl)
      .doc("The content server's base address")
      .staticField("UserId", &AppConst::UserId)
      .doc("The user id, for the scripts")
      .staticField("SocketAddress", &AppConst::SocketAddress)
      .doc("The game server's host name")
      .staticField("SocketPort", &AppConst::SocketPort)
      .doc("The game server's port")
      .staticField("Zone", &AppConst::Zone)
      .doc("The game server's zone")
      .staticField("GameServerDebug", &AppConst::GameServerDebug)
      .doc("The game-server client's debug switch, for the scripts")
      .constant("CONST_VALUE_PATH", std::string(AppConst::CONST_VALUE_PATH))
      .doc("The name of the configuration template")
      .constant("ExampleMode", AppConst::ExampleMode)
      .doc("Always false")
      .constant("TimerInterval", AppConst::TimerInterval)
      .doc("1")
      .constant("GameFrameRate", AppConst::GameFrameRate)
      .doc("The frame rate start-up sets")
      .constant("AppName", std::string(AppConst::AppName))
      .doc("The application's name")
      .constant("AppPrefix", std::string(AppConst::AppPrefix))
      .doc("The prefix of the application's stored names")
      .constant("ExtName", std::string(AppConst::ExtName))
      .doc("The file extension of bundle files")
      .constant("AssetDir", std::string(AppConst::AssetDir))
      .doc("The package content folder and the main manifest bundle's name");

  // Everything here is static, so scripts use the class table without creating an object. DataPath
  // and HotDataPath are bound to the variables themselves and show the new values once
  // InitDataPath has run, while StreamDataPath is worked out at each read.
  Class<Util>(lua, "Morvane.Util")
      .staticField("DataPath", &Util::DataPath)
      .doc("The writable data folder (ends with \"/\"); empty until InitDataPath")
      .staticField("HotDataPath", &Util::HotDataPath)
      .doc("This version's hot-update folder under DataPath")
      .staticProperty("StreamDataPath", [] { return Util::StreamDataPath(); })
      .doc("DataPath + \"streaming/\", the folder of every version's hot-update copy")
      .staticMethod("AppContentPath", [] { return Util::AppContentPath(); })
      .doc("The package content folder, ending with \"/\"")
      .staticMethod("InitDataPath", [] { Util::InitDataPath(); })
      .doc("Computes DataPath and HotDataPath (start-up does)")
      .staticMethod("GetFinalPath", &Util::GetFinalPath, defaults(false))
      .doc(
          "The path a content file resolves to: the hot data folder first, then the data folder "
          "and the package")
      .staticMethod("GetRelativePath", [] { return Util::GetRelativePath(); })
      .doc("The URL prefix of the writable data folder")
      .staticMethod("CheckEnvironment", [] { return Util::CheckEnvironment(); })
      .doc("Always true")
      .staticMethod("CheckRuntimeFile", [] { return Util::CheckRuntimeFile(); })
      .doc("0 on devices")
      .staticMethod("ClearMemory", [] { Util::ClearMemory(); })
      .doc("Runs a full Lua garbage collection")
      .staticMethod("Add", &replaceComponentByName)
      .doc("Destroys every component of the named kind on the object and adds a new one")
      .rawStaticMethod("CallMethod", callNamedLuaFunction)
      .doc(
          "Calls the script function module.func with the arguments; nil when there is no Lua "
          "manager or no such function");

  // The values in defaults() stand in for the last parameters when a script leaves them out:
  // RemoveLuaBundle with just a name gets "PackageAssets" for the rest. They must agree in number,
  // order and type with the end of the C++ parameter list, so change both together.
  Class<LuaManager>(lua, "Morvane.LuaManager")
      .base<Manager>()
      .method("DoFile", &LuaManager::DoFile)
      .doc("Runs a script file by name")
      .rawMethod("CallFunction", callFunction)
      .doc("Calls a script function by name with the given arguments; logs when it does not exist")
      .method("LoadLuaBundle", &LuaManager::LoadLuaBundle,
              defaults(std::string("PackageAssets"), std::string(), false))
      .doc("Opens one more Lua bundle and calls the function with its name once usable")
      .method("RemoveLuaBundle", &LuaManager::RemoveLuaBundle,
              defaults(std::string("PackageAssets")))
      .doc("Closes a Lua bundle and releases its file")
      .method("AddSingleTexts", &LuaManager::AddSingleTexts,
              defaults(kinds::AssetArrayAction(),
                       std::string("PackageAssets")))
      .doc("Loads named text assets of a bundle for DoFile, then calls the function with them")
      .method("LoadPbBuffer", &LuaManager::LoadPbBuffer)
      .doc(
          "Reads a protobuf descriptor file through the loader and calls the function with its "
          "bytes")
      .method("LuaGC", &LuaManager::LuaGC)
      .doc("Runs a full garbage collection")
      .method("GetLuaLooper", &LuaManager::GetLuaLooper)
      .doc("The looper component of the scripts, or nil before it exists")
      .method("GetLuaState", &LuaManager::GetLuaState)
      .doc("The interpreter the scripts run in");

  // Lets a script run text in the interpreter it got from GetLuaState. In Lua a chunk name that
  // starts with "=" is shown as it stands, so an error in an unnamed chunk reads "chunk:1:" and
  // not as a quoted piece of source.
  Class<luabind::Interpreter>(lua, "Morvane.LuaState")
      .method(
          "DoString",
          [](luabind::Interpreter& state, const std::string& code, const std::string& name) {
            state.doString(code, name);
          },
          defaults(std::string("=chunk")))
      .doc("Runs a chunk of Lua text (named for errors)")
      .method("LuaGC", [](luabind::Interpreter& state) { lua_gc(state.state(), LUA_GCCOLLECT, 0); })
      .doc("Runs a full garbage collection");

  bindNetworkClasses(lua);
  bindResourceClasses(lua);
  bindComponentClasses(lua);

  // LuaHelper has only static members and serves as the scripts' entry point to the managers. Each
  // getter looks its manager up at the time of the call, so binding it does not require that any
  // manager exists yet.
  Class<LuaHelperTag>(lua, "Morvane.LuaHelper")
      .staticMethod("GetPanelManager", [] { return manager<PanelManager>(ManagerName::Panel); })
      .doc("The panel manager, or nil before it exists")
      .staticMethod("GetResManager", [] { return manager<ResourceManager>(ManagerName::Resource); })
      .doc("The resource manager, or nil before it exists")
      .staticMethod("GetNetManager", [] { return manager<NetManager>(ManagerName::Network); })
      .doc("The network manager, or nil before it exists")
      .staticMethod("GetSoundManager", [] { return manager<SoundManager>(ManagerName::Sound); })
      .doc("The sound manager, or nil before it exists")
      .staticMethod("GetLuaManager", [] { return manager<LuaManager>(ManagerName::Lua); })
      .doc("The Lua manager, or nil before it exists")
      .rawStaticMethod("GetType", &guardedGetType)
      .doc("The class table of a bound class by name (\"Morvane.Util\" or \"Util\"), or nil")
      .staticMethod(
          "OnCallLuaFunc",
          [](const std::string& data, luabind::OneShot<void(luabind::Value)> func) {
            // The default is an empty OneShot, so the test covers a script that passes no
            // function. The call comes before the log line, so if the function throws, the length
            // is not logged.
            if (func) func(luabind::Value(data));
            engine::EngineLog::instance().warning("OnCallLuaFunc length:>>" +
                                                  std::to_string(data.size()));
          },
          defaults(luabind::OneShot<void(luabind::Value)>()))
      .doc("Calls the function (if given) with the data, then logs its length")
      .staticMethod(
          "OnJsonCallFunc",
          [](const std::string& data, luabind::OneShot<void(std::string)> func) {
            // Logged before the call, the other way round from OnCallLuaFunc, so the text is in
            // the log even when the function then fails. The size counts bytes, not characters.
            engine::EngineLog::instance().warning("OnJsonCallback data:>>" + data + " lenght:>>" +
                                                  std::to_string(data.size()));
            if (func) func(data);
          },
          defaults(luabind::OneShot<void(std::string)>()))
      .doc("Logs the JSON text and its length, then calls the function (if given) with it");

  bindDiagnosticsClasses(lua);
  bindFrameClasses(lua);
  bindUtilClasses(lua);
}

// The complete set of bindings for a new interpreter. LuaManager's GetLuaLooper hands out a
// looper, whose class is bound only by the second call here, so scripts that use it must start
// after this function has returned.
void bindScriptSurface(luabind::Interpreter& lua) {
  bindHostClasses(lua);
  // The looper takes its script name from this argument, so renaming it here changes the name
  // under which GetType and the scripts find it.
  luabind::LuaLooper::bind(lua, "Morvane.LuaLooper");
}

}  // namespace morvane
