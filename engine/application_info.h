#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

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

  // Reads APP/app.json. A missing or malformed file is an ApplicationError naming the path.
  static ApplicationInfo load(const std::filesystem::path& appFolder);
};

class ApplicationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace morvane::engine
