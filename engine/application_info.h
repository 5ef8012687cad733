#pragma once

#include <filesystem>
#include <string>

#include "engine/result.h"

namespace morvane::engine {

// The application folder and its app.json: what the platform knows of the installed application.
struct ApplicationInfo {
  std::filesystem::path folder;  // APP
  std::string version;           // "1.2.3"
  std::string identifier;        // "com.example.game"
  std::string name;

  std::filesystem::path packageFolder() const { return folder / "package"; }
  std::filesystem::path assetsFolder() const { return folder / "assets"; }
  std::filesystem::path resourcesFolder() const { return folder / "resources"; }

  // Reads APP/app.json. A missing or malformed file fails, naming the path.
  static Result<ApplicationInfo> load(const std::filesystem::path& appFolder);
};

}  // namespace morvane::engine
