/*
 * Runs the interpreter's life from creation to Close. onCreate builds the loader and the
 * interpreter, binds the host surface and hooks the loader into require. InitStart then sets the
 * search paths, waits for the listed bundles in bundle mode, runs the entry script and attaches
 * the per-frame looper. Later script calls and bundle requests go through the same loader and
 * interpreter, which Close releases in a fixed order.
 */
#include "src/scripting/lua_manager.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "engine/engine_log.h"
#include "engine/text_case.h"
#include "luabind/looper.h"
#include "luabind/lua_error.h"
#include "luabind/lua_tasks.h"
#include "src/content/manifest.h"
#include "src/diagnostics/log_writer.h"
#include "src/frame/app_const.h"
#include "src/frame/facade.h"
#include "src/frame/util.h"
#include "src/resources/resource_manager.h"
#include "src/scripting/host_bindings.h"
#include "src/scripting/lua_const.h"

namespace morvane {

namespace {
constexpr const char* kPackageAssets = "PackageAssets";

// package.loaders entry: require("Logic/Game") reads through the host's loader.
int searchWithLoader(lua_State* L) {
  auto* loader = static_cast<LuaLoader*>(lua_touserdata(L, lua_upvalueindex(1)));
  std::string name = luaL_checkstring(L, 1);
  // require names may use dots as folder separators.
  std::string path = name;
  // Only a name with neither a slash nor ".lua" is converted: "Logic.Game" becomes "Logic/Game",
  // while "Main.lua" keeps its dot.
  if (path.find('/') == std::string::npos && path.find(".lua") == std::string::npos)
    for (auto& c : path)
      if (c == '.') c = '/';
  auto bytes = loader ? loader->ReadFile(path) : std::nullopt;
  if (!bytes) {
    // A returned string tells require that this searcher found nothing; it goes on to the next one
    // and puts the text in its final error.
    lua_pushstring(L, ("\n\tno file '" + path + "' in the host's loader").c_str());
    return 1;
  }
  // The "@" marks the chunk name as a file name, so Lua messages show the path. A syntax error
  // ends the require instead of falling through to the next searcher.
  if (luaL_loadbuffer(L, bytes->data(), bytes->size(), ("@" + path).c_str()) != 0)
    return lua_error(L);
  return 1;
}

// print() goes to the engine log, so script output lands in the log files like any message, and
// on the console as the script's own line.
int printToEngineLog(lua_State* L) {
  std::string line;
  int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  for (int i = 1; i <= n; ++i) {
    // tostring stays on top of the stack between rounds; the call uses up this copy, and popping
    // its result brings tostring back to the top.
    lua_pushvalue(L, -1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    std::size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    if (i > 1) line += '\t';
    if (text) line.append(text, size);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  engine::EngineLog::instance().scriptLine(line);
  return 0;
}
}  // namespace

LuaManager::LuaManager() = default;

LuaManager::LuaManager(SurfaceBinder bindAbove) : bindAbove_(bindAbove) {}

LuaManager::~LuaManager() = default;

void LuaManager::onCreate() {
  LuaConst::Init();
  auto* config = AppConst::Instance();
  loader_ = std::make_unique<LuaLoader>(config ? config->LuaBundleMode() : true);
  lua_ = std::make_unique<luabind::Interpreter>();
  lua_->openNativeModules();
  lua_settop(lua_->state(), 0);
  bindScriptSurface(*lua_);
  if (bindAbove_) bindAbove_(*lua_);
  // Script-side stepwise tasks run on this manager and end with it.
  luabind::installTasks(*lua_, *this);
  installLoader();
  lua_register(lua_->state(), "print", printToEngineLog);
}

void LuaManager::installLoader() {
  lua_State* L = lua_->state();
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  // Shift the searchers after the preload one and put ours second.
  int count = static_cast<int>(lua_objlen(L, -1));
  // Runs from the end so that no entry is overwritten before it has moved: with four searchers, 4
  // goes to 5, 3 to 4 and 2 to 3, leaving slot 2 free.
  for (int i = count; i >= 2; --i) {
    lua_rawgeti(L, -1, i);
    lua_rawseti(L, -2, i + 1);
  }
  // Lua gets a bare pointer and does not own the loader, so the loader must outlive any script
  // that may call require.
  lua_pushlightuserdata(L, loader_.get());
  lua_pushcclosure(L, searchWithLoader, 1);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
}

void LuaManager::InitStart(std::function<void()> callback) {
  InitLuaPath();
  InitLuaBundle([this, callback = std::move(callback)] {
    StartMain();
    StartLooper();
    if (callback) callback();
  });
}

void LuaManager::InitLuaPath() {
  auto* config = AppConst::Instance();
  if (config && config->DebugMode()) {
    // The first folder wins for a name found in both, so a framework script hides one of the same
    // name in toluaDir, which LuaConst::Init must have set by now.
    loader_->AddSearchPath(config->FrameworkRoot() + "/Lua");
    loader_->AddSearchPath(LuaConst::toluaDir);
  } else {
    loader_->AddSearchPath(Util::DataPath + "lua");
  }
}

void LuaManager::InitLuaBundle(std::function<void()> callback) {
  if (!loader_->beZip()) {
    if (callback) callback();
    return;
  }
  startTask(loadLuaBundles(std::move(callback)));
}

engine::Task LuaManager::loadLuaBundles(std::function<void()> callback) {
  const std::string listFile = Util::HotDataPath + std::string(kLuaBundleList);
  std::ifstream in(listFile, std::ios::binary);
  if (!in) {
    engine::EngineLog::instance().error("Could not find file \"" + listFile +
                                        "\": the Lua bundle list is missing, scripts not started");
    co_return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  luabundlesOnload_.clear();
  auto names = readLuaBundleList(text.str(), listFile);
  // Names go in before the AddBundle calls, which may run their callback before returning; an
  // erase that came before its insert would leave the wait below without an end.
  for (auto& name : names) luabundlesOnload_.insert(name);
  for (auto& name : names)
    loader_->AddBundle(
        name, [this](const std::string& loaded) { luabundlesOnload_.erase(loaded); },
        kPackageAssets, "", false);
  while (!luabundlesOnload_.empty()) co_await engine::nextFrame();
  if (callback) callback();
}

void LuaManager::RefreshLuaBundle(std::function<void()> callback) {
  // Clear drops the single texts too, and the new bundle load does not bring them back. The
  // interpreter stays as it is, so modules already required keep their loaded code.
  loader_->Clear();
  InitLuaBundle(std::move(callback));
}

void LuaManager::StartMain() {
  DoFile("Main.lua");
  auto main = lua_->function("Main");
  if (main.isNil()) {
    LogWriter::LuaPrint("Lua function Main not exists");
    return;
  }
  main.call();
}

void LuaManager::StartLooper() {
  if (loop_ || !lua_) return;
  auto& looper = sceneObject().addComponent<luabind::LuaLooper>(*lua_);
  loop_ = engine::Ref<luabind::LuaLooper>(looper);
}

void LuaManager::Close() {
  // The looper goes first because it was built on the interpreter, and the loader object is freed
  // last because the require searcher points to it. Each step checks its pointer, so a second
  // Close does nothing and logs nothing.
  if (auto* loop = loop_.get()) loop->destroy();
  loop_ = {};
  if (loader_) loader_->Clear();
  bool wasOpen = lua_ != nullptr;
  if (lua_) lua_->close();
  lua_.reset();
  loader_.reset();
  if (wasOpen) LogWriter::LuaPrint("LuaManager: interpreter closed");
}

void LuaManager::DoFile(const std::string& filename) {
  if (!lua_) throw luabind::LuaError("DoFile(\"" + filename + "\"): the interpreter is closed", "");
  auto bytes = loader_->ReadFile(filename);
  if (!bytes)
    throw luabind::LuaError("cannot open " + filename + ": No such file or directory", "");
  lua_->doString(*bytes, "@" + filename);
}

std::optional<std::vector<luabind::Value>> LuaManager::CallFunction(
    const std::string& funcName, const std::vector<luabind::Value>& args) {
  // A closed interpreter gives the same empty result as a missing function, but no log line.
  if (!lua_) return std::nullopt;
  auto function = lua_->function(funcName);
  if (function.isNil()) {
    LogWriter::LuaPrint("Lua function " + funcName + " not exists");
    return std::nullopt;
  }
  return function.callValues(args);
}

void LuaManager::CallTableFunction(const std::string& table, const std::string& function,
                                   const std::vector<luabind::Value>& args) {
  if (!lua_) return;
  auto t = lua_->table(table);
  if (!t.isTable()) return;
  auto f = t.function(function);
  if (!f.isFunction()) return;
  f.callValues(args);
}

void LuaManager::LoadLuaBundle(const std::string& bundle, kinds::StringActionOnce callback,
                               const std::string& manifestName, const std::string& bundlekey,
                               bool reload) {
  loader_->AddBundle(
      bundle,
      [callback](const std::string& name) {
        if (callback) callback(name);
      },
      manifestName, bundlekey, reload);
}

void LuaManager::RemoveLuaBundle(const std::string& bundleName, const std::string& manifestName) {
  std::string name = bundleName;
  // Turns "lua/lua_logic.brik" into "lua/lua_logic", which ends as key "lua_logic". A bundle
  // opened under an explicit key is found only if that key equals the derived one.
  if (name.ends_with(".brik")) name.resize(name.size() - 5);
  (void)manifestName;  // the bundle is released under the manifest it was opened with
  loader_->RemoveBundle(LuaLoader::BundleKeyOfFile(name));
}

void LuaManager::AddSingleTexts(const std::string& bundle,
                                const std::vector<std::string>& textnames,
                                kinds::AssetArrayAction func, const std::string& manifestName) {
  auto* resources = resManager();
  if (!resources) return;
  resources->LoadTextAssets(
      engine::toLowerAscii(bundle), textnames,
      [this, textnames, func](const ResourceManager::Assets& assets) {
        // Names and assets are paired by position, up to the shorter list, and empty references
        // are skipped. ReadFile finds a text only if its name has the full asset form, such as
        // "PGame.lua.bytes".
        for (std::size_t i = 0; i < assets.size() && i < textnames.size(); ++i)
          if (auto* asset = assets[i].get()) {
            if (loader_) loader_->AddSingleText(textnames[i], asset->bytes());
          }
        if (func) func(std::vector<engine::Ref<engine::Asset>>(assets.begin(), assets.end()));
      },
      manifestName);
}

void LuaManager::LoadPbBuffer(const std::string& pbFileName,
                              luabind::OneShot<void(luabind::Value)> onLoad) {
  std::string name = pbFileName;
  // ReadFile wants a path below the Lua root: "lua/Proto/game.pb" becomes "Proto/game.pb", which
  // bundle mode reads as "game.pb.bytes" from "lua_proto".
  for (auto at = name.find("lua/"); at != std::string::npos; at = name.find("lua/"))
    name.erase(at, 4);
  auto bytes = loader_->ReadFile(name);
  if (!bytes) throw luabind::LuaError("cannot open " + name + ": No such file or directory", "");
  if (onLoad) onLoad(luabind::Value(std::move(*bytes)));
}

void LuaManager::LuaGC() {
  if (lua_) lua_->collectGarbage();
}

}  // namespace morvane
