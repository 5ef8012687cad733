#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/result.h"

namespace morvane::engine {

// The dependency graph of a set of bundles, as the manifest bundle's "AssetBundleManifest" asset
// stores it: for every bundle its direct dependencies and its full (transitive) list. Bundle
// names are compared case-insensitively and reported as written.
class BundleManifest {
 public:
  struct Entry {
    std::string name;
    std::vector<std::string> direct;
    std::vector<std::string> all;  // transitive, in load order (depth-first, first seen first)
  };

  BundleManifest() = default;

  // Builds the manifest from direct dependencies, computing every transitive list. A dependency
  // on a bundle that is not listed is an error naming both.
  static Result<BundleManifest> fromDirect(
      const std::map<std::string, std::vector<std::string>>& direct);
  // Parses the stored JSON; `where` names the source in errors (bundle file and asset).
  static Result<BundleManifest> parse(std::string_view json, std::string_view where);
  // Deterministic JSON: bundles sorted by name.
  std::string toJson() const;

  // Every bundle the manifest lists, sorted by name.
  std::vector<std::string> allBundles() const;
  bool contains(std::string_view bundle) const;
  // Empty for a bundle without dependencies or one the manifest does not list.
  const std::vector<std::string>& directDependencies(std::string_view bundle) const;
  const std::vector<std::string>& allDependencies(std::string_view bundle) const;

 private:
  const Entry* find(std::string_view bundle) const;
  std::map<std::string, Entry> entries_;  // by lower-case name
};

}  // namespace morvane::engine
