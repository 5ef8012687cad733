/*
 * Turns an application folder's app.json into an ApplicationInfo, or into an error that names the
 * file or folder at fault. The checks run in sequence and the first failure ends the load. Known
 * keys are copied first; unknown keys and an empty version are refused after that.
 */
#include "engine/application_info.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "engine/json_document.h"

namespace morvane::engine {

Result<ApplicationInfo> ApplicationInfo::load(const std::filesystem::path& appFolder) {
  using Loaded = Result<ApplicationInfo>;
  auto file = appFolder / "app.json";
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // Tells a wrong folder apart from a folder that lacks its manifest.
    if (!std::filesystem::is_directory(appFolder))
      return Loaded::failure(appFolder.string() + ": application folder not found");
    return Loaded::failure(file.string() + ": missing application manifest");
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parseJson(text.str(), file.string());
  if (!parsed) return Loaded::failure(parsed.error());
  const nlohmann::json root = std::move(parsed).value();
  if (!root.is_object()) return Loaded::failure(file.string() + ": must hold one JSON object");
  ApplicationInfo info;
  // An absolute path keeps the derived folders valid if the working directory changes later;
  // "games/../app" becomes ".../app".
  info.folder = std::filesystem::absolute(appFolder).lexically_normal();
  // An error text, empty when the key is absent and optional or holds a string.
  auto textField = [&](const char* key, std::string& out, bool required) -> std::string {
    auto it = root.find(key);
    if (it == root.end())
      return required ? file.string() + ": missing \"" + key + "\"" : std::string();
    if (!it->is_string()) return file.string() + ": \"" + key + "\" must be a string";
    out = it->get<std::string>();
    return {};
  };
  // The pointers lead into info, so textField fills it directly. "name" may be absent, but when
  // present it must be a string like the others.
  for (auto [key, out, required] :
       {std::tuple{"version", &info.version, true},
        std::tuple{"identifier", &info.identifier, true}, std::tuple{"name", &info.name, false}})
    if (auto error = textField(key, *out, required); !error.empty())
      return Loaded::failure(std::move(error));
  for (auto& [key, value] : root.items())
    if (key != "version" && key != "identifier" && key != "name")
      return Loaded::failure(file.string() + ": unknown key \"" + key + "\"");
  // Only the version must not be empty; an empty identifier is accepted.
  if (info.version.empty()) return Loaded::failure(file.string() + ": \"version\" is empty");
  return info;
}

}  // namespace morvane::engine
