#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "luabind/callback.h"
#include "luabind/interpreter.h"
#include "luabind/looper.h"
#include "src/frame/base.h"
#include "src/frame/script_calls.h"
#include "src/scripting/callback_kinds.h"
#include "src/scripting/lua_loader.h"

namespace morvane {

// Owns the one Lua interpreter: opens the native libraries, binds the host classes, makes the
// scripts reachable (bundles or source folders), runs the entry point and calls named functions.
class LuaManager : public Manager, public ScriptCalls {
 public:
  // Binds the classes of the layers above scripting (game manager, UI, effects), in the same
  // pass as the host's own, before any script runs.
  using SurfaceBinder = void (*)(luabind::Interpreter&);

  LuaManager();
  explicit LuaManager(SurfaceBinder bindAbove);
  ~LuaManager() override;
  std::string typeName() const override { return "LuaManager"; }

  // Start-up: search paths, Lua bundles, then "Main.lua" and "Main", then the per-frame driver.
  void InitStart(std::function<void()> callback);
  void InitLuaPath();
  void InitLuaBundle(std::function<void()> callback);
  void RefreshLuaBundle(std::function<void()> callback);
  void StartMain();
  void StartLooper();
  void Close();

  // Script-visible.
  void DoFile(const std::string& filename);
  // Calls a function by dotted name; nothing (and a log line) when there is no such function.
  std::optional<std::vector<luabind::Value>> CallFunction(
      const std::string& funcName, const std::vector<luabind::Value>& args) override;
  // Calls table.function(args) when both exist; silently nothing otherwise.
  void CallTableFunction(const std::string& table, const std::string& function,
                         const std::vector<luabind::Value>& args) override;
  void LoadLuaBundle(const std::string& bundle, kinds::StringActionOnce callback,
                     const std::string& manifestName = "PackageAssets",
                     const std::string& bundlekey = "", bool reload = false);
  void RemoveLuaBundle(const std::string& bundleName,
                       const std::string& manifestName = "PackageAssets");
  // Loads text assets of a bundle into the single-text map, then calls func with them.
  void AddSingleTexts(const std::string& bundle, const std::vector<std::string>& textnames,
                      kinds::AssetArrayAction func,
                      const std::string& manifestName = "PackageAssets");
  void LoadPbBuffer(const std::string& pbFileName, luabind::OneShot<void(luabind::Value)> onLoad);
  void LuaGC() override;

  luabind::Interpreter* GetLuaState() { return lua_.get(); }
  luabind::LuaLooper* GetLuaLooper() { return loop_.get(); }
  LuaLoader* loader() { return loader_.get(); }
  const std::set<std::string>& luabundlesOnload() const { return luabundlesOnload_; }

 protected:
  void onCreate() override;

 private:
  engine::Task loadLuaBundles(std::function<void()> callback);
  void installLoader();

  SurfaceBinder bindAbove_ = nullptr;
  std::unique_ptr<luabind::Interpreter> lua_;
  std::unique_ptr<LuaLoader> loader_;
  engine::Ref<luabind::LuaLooper> loop_;
  std::set<std::string> luabundlesOnload_;
};

}  // namespace morvane
