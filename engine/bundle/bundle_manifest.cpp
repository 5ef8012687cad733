/*
 * Builds, reads and writes the dependency lists of bundles. fromDirect checks a map of direct
 * dependencies and works out the transitive lists, while parse takes both lists as the JSON states
 * them. Both fill entries_, keyed by lower-case name with the written spelling kept in the entry,
 * and lookups by name go through find, which lowers the name it is given in the same way.
 */
#include "engine/bundle/bundle_manifest.h"

#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/json_document.h"
#include "engine/text_case.h"

namespace morvane::engine {

namespace {
// Returned by reference for bundles that are not listed, so it has to outlive the call.
const std::vector<std::string> kNone;
}

Result<BundleManifest> BundleManifest::fromDirect(
    const std::map<std::string, std::vector<std::string>>& direct) {
  BundleManifest manifest;
  for (const auto& [name, deps] : direct) {
    std::string key = toLowerAscii(name);
    if (manifest.entries_.count(key)) {
      return Result<BundleManifest>::failure("bundle manifest: bundle \"" + name +
                                             "\" is listed twice (names ignore case)");
    }
    manifest.entries_[key] = Entry{name, deps, {}};
  }
  // A second pass, because a dependency may be listed after the bundle that needs it. Once it
  // succeeds, find cannot return null for a dependency in the walk below.
  for (const auto& [name, deps] : direct) {
    for (const auto& dep : deps) {
      if (!manifest.find(dep)) {
        return Result<BundleManifest>::failure("bundle manifest: bundle \"" + name +
                                               "\" depends on \"" + dep +
                                               "\", which is not listed");
      }
    }
  }
  // Named references, not a structured binding: clang before 16 cannot capture one.
  for (auto& item : manifest.entries_) {
    Entry& entry = item.second;
    // Starting with the bundle's own key keeps it out of its own list. No key is followed twice,
    // so cycles end: with a needing b and b needing a, a gets [b] and b gets [a].
    std::set<std::string> seen{item.first};
    std::function<void(const Entry&)> visit = [&](const Entry& from) {
      for (const auto& dep : from.direct) {
        const Entry* target = manifest.find(dep);
        if (!seen.insert(toLowerAscii(dep)).second) continue;
        // Takes the listed spelling, not the one the dependency was written with. Adding before
        // descending puts a bundle ahead of what it needs: if a needs b and c, and both need d,
        // a's list is b, d, c.
        entry.all.push_back(target->name);
        visit(*target);
      }
    };
    visit(entry);
  }
  return manifest;
}

Result<BundleManifest> BundleManifest::parse(std::string_view json, std::string_view where) {
  auto fail = [&](const std::string& what) {
    return Result<BundleManifest>::failure(std::string(where) + ": " + what);
  };
  auto parsed = parseJson(json, where);
  if (!parsed) return Result<BundleManifest>::failure(parsed.error());
  nlohmann::json root = std::move(parsed).value();
  if (!root.is_object() || !root.contains("bundles") || !root["bundles"].is_object()) {
    return fail("the bundle manifest has no \"bundles\" object");
  }
  BundleManifest manifest;
  for (const auto& [name, value] : root["bundles"].items()) {
    Entry entry{name, {}, {}};
    for (const char* field : {"dependencies", "allDependencies"}) {
      if (!value.is_object()) return fail("bundle \"" + name + "\" is not an object");
      // A missing field leaves its list empty. The names in a list are not checked against the
      // listed bundles.
      if (!value.contains(field)) continue;
      const auto& list = value[field];
      if (!list.is_array())
        return fail("\"" + std::string(field) + "\" of bundle \"" + name + "\" is not an array");
      auto& target = std::string_view(field) == "dependencies" ? entry.direct : entry.all;
      for (const auto& dep : list) {
        if (!dep.is_string()) {
          return fail("\"" + std::string(field) + "\" of bundle \"" + name +
                      "\" holds a value that is not a bundle name");
        }
        target.push_back(dep.get<std::string>());
      }
    }
    manifest.entries_[toLowerAscii(name)] = std::move(entry);
  }
  return manifest;
}

std::string BundleManifest::toJson() const {
  nlohmann::json bundles = nlohmann::json::object();
  for (const auto& [key, entry] : entries_) {
    // The JSON object sorts its own keys, so the output follows the names as written, not the
    // lower-case keys of entries_.
    bundles[entry.name] = {{"dependencies", entry.direct}, {"allDependencies", entry.all}};
  }
  return nlohmann::json{{"bundles", bundles}}.dump(1);
}

std::vector<std::string> BundleManifest::allBundles() const {
  std::vector<std::string> names;
  for (const auto& [key, entry] : entries_) names.push_back(entry.name);
  return names;
}

bool BundleManifest::contains(std::string_view bundle) const {
  return find(bundle) != nullptr;
}

const std::vector<std::string>& BundleManifest::directDependencies(std::string_view bundle) const {
  const Entry* entry = find(bundle);
  return entry ? entry->direct : kNone;
}

const std::vector<std::string>& BundleManifest::allDependencies(std::string_view bundle) const {
  const Entry* entry = find(bundle);
  return entry ? entry->all : kNone;
}

const BundleManifest::Entry* BundleManifest::find(std::string_view bundle) const {
  auto it = entries_.find(toLowerAscii(bundle));
  return it == entries_.end() ? nullptr : &it->second;
}

}  // namespace morvane::engine
