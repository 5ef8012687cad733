#include "engine/application_info.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/json_document.h"

namespace morvane::engine {

ApplicationInfo ApplicationInfo::load(const std::filesystem::path& appFolder) {
  auto file = appFolder / "app.json";
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (!std::filesystem::is_directory(appFolder))
      throw ApplicationError(appFolder.string() + ": application folder not found");
    throw ApplicationError(file.string() + ": missing application manifest");
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parseJson(text.str(), file.string());
  if (!parsed) throw ApplicationError(parsed.error());
  const nlohmann::json root = std::move(parsed).value();
  if (!root.is_object()) throw ApplicationError(file.string() + ": must hold one JSON object");
  ApplicationInfo info;
  info.folder = std::filesystem::absolute(appFolder).lexically_normal();
  auto text_field = [&](const char* key, std::string& out, bool required) {
    auto it = root.find(key);
    if (it == root.end()) {
      if (required) throw ApplicationError(file.string() + ": missing \"" + key + "\"");
      return;
    }
    if (!it->is_string())
      throw ApplicationError(file.string() + ": \"" + key + "\" must be a string");
    out = it->get<std::string>();
  };
  text_field("version", info.version, true);
  text_field("identifier", info.identifier, true);
  text_field("name", info.name, false);
  for (auto& [key, value] : root.items())
    if (key != "version" && key != "identifier" && key != "name")
      throw ApplicationError(file.string() + ": unknown key \"" + key + "\"");
  if (info.version.empty()) throw ApplicationError(file.string() + ": \"version\" is empty");
  return info;
}

}  // namespace morvane::engine
