#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/assets/asset.h"

namespace morvane::testing {

// Content for host tests, made at test time: bundle files and the manifest bundle.
struct FixtureAsset {
  std::string name;
  engine::AssetKind kind = engine::AssetKind::Text;
  std::string bytes;
};

// Writes a bundle file holding the assets; throws on failure.
void writeBundle(const std::filesystem::path& file, const std::vector<FixtureAsset>& assets);

// Writes the manifest bundle ("PackageAssets") listing bundles with their direct dependencies.
void writeManifestBundle(const std::filesystem::path& file,
                         const std::map<std::string, std::vector<std::string>>& dependencies);

// Copies a folder tree (a fixture app) so a test can add to it.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace morvane::testing
