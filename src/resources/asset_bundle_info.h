#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/bundle/bundle.h"
#include "engine/tracked.h"

namespace morvane {

// One open bundle and the number of its holders (loads served, dependents, bundle-only owners).
// Tracked: a script's handle to the record dies with it.
class AssetBundleInfo : public engine::Tracked {
 public:
  // The name is taken for symmetry with the callers but not kept: the manager's table holds it.
  AssetBundleInfo(std::unique_ptr<engine::Bundle> bundle, const std::string& /*name*/,
                  std::int32_t referencedCount)
      : m_AssetBundle(std::move(bundle)), m_ReferencedCount(referencedCount) {}

  std::unique_ptr<engine::Bundle> m_AssetBundle;
  std::int32_t m_ReferencedCount;
};

}  // namespace morvane
