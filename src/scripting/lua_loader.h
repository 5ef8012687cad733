#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/tracked.h"

namespace morvane::engine {
class Bundle;
}

namespace morvane {

// Feeds script text to the interpreter: from Lua bundles (release builds) or from source folders
// (debug builds), plus texts added one by one.
class LuaLoader {
 public:
  explicit LuaLoader(bool beZip);
  ~LuaLoader();

  bool beZip() const { return beZip_; }
  void AddSearchPath(std::string folder);
  const std::vector<std::string>& searchPaths() const { return searchPaths_; }

  // "lua/lua_logic.brik" -> "lua_logic".
  static std::string BundleKeyOfFile(const std::string& bundleFileName);
  // "Logic/PGame" -> {"lua_logic", "PGame.lua.bytes"}; "Main.lua" -> {"lua", "Main.lua.bytes"}.
  struct ScriptLocation {
    std::string bundleKey;
    std::string assetName;
  };
  static ScriptLocation LocateScript(const std::string& path);

  // Opens a Lua bundle and calls loaded(bundleName) once it is usable (see LuaManager).
  void AddBundle(const std::string& bundleName, std::function<void(const std::string&)> loaded,
                 const std::string& manifestName, const std::string& bundleKey, bool reload);
  void RemoveBundle(const std::string& bundleKey);
  bool HasBundle(const std::string& bundleKey) const;
  // Closes every bundle and forgets the single texts.
  void Clear();

  void AddSingleText(const std::string& assetName, std::string bytes);

  // The bytes of a script or data file, or nothing.
  std::optional<std::string> ReadFile(const std::string& path);

 private:
  struct OpenBundle {
    std::unique_ptr<engine::Bundle> owned;  // opened from a file of the data folder
    engine::Ref<engine::Bundle> shared;     // served by the resource manager
    std::string bundleName;                 // as listed ("lua/lua_logic.brik")
    std::string manifestName;
    engine::Bundle* get() const;
  };
  std::optional<std::string> readFromBundle(engine::Bundle& bundle, const std::string& asset);
  // Closes the bundle under key; one served by the resource manager is released there too.
  void closeBundle(const std::string& key);

  bool beZip_;
  std::vector<std::string> searchPaths_;
  std::map<std::string, OpenBundle> bundles_;
  std::map<std::string, std::string> singleTexts_;
};

}  // namespace morvane
