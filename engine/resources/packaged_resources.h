#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/assets/asset.h"

namespace morvane::engine {

// Resources packaged with the application, loaded by name from APP/resources: the configuration
// template ("AppConst", a JSON file), UI templates, audio clips. A name is the path below the
// folder without the extension ("AppConst", "UI/Panel"); it matches case-insensitively when no
// exact file exists. A name that is not there yields null and a warning in the engine log.
class PackagedResources {
 public:
  explicit PackagedResources(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  // Any kind, or only the given kind. The caller owns the asset.
  std::unique_ptr<Asset> load(std::string_view name) const;
  std::unique_ptr<Asset> load(std::string_view name, AssetKind kind) const;
  // The bytes of a resource (the JSON of "AppConst"), or nothing (with the warning).
  std::optional<std::string> loadText(std::string_view name) const;

  // The file a name resolves to, without logging; nothing when missing or refused.
  std::optional<std::filesystem::path> find(std::string_view name,
                                            std::optional<AssetKind> kind = {}) const;

 private:
  std::unique_ptr<Asset> loadImpl(std::string_view name, std::optional<AssetKind> kind) const;

  std::filesystem::path folder_;
};

}  // namespace morvane::engine
