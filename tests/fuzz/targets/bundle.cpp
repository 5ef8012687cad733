// The bundle reader: a ZIP archive and its "bundle.json" index, then every asset it lists, the
// templates, materials and the dependency manifest among them read as the host reads them.

#include <string>

#include "engine/assets/material.h"
#include "engine/bundle/bundle.h"
#include "engine/template/scene_template.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = morvane::fuzz::quietLog();
  (void)quiet;
  using namespace morvane::engine;
  auto bundle = Bundle::openFromMemory(std::string(morvane::fuzz::textOf(data, size)), "fuzz");
  if (!bundle) return 0;
  // Opening checked every entry the index names, so each listed asset loads unless its data is
  // corrupt; either way it answers with a live asset or an error, never a null handle.
  for (const BundleAssetInfo& info : bundle.value()->assets()) {
    auto asset = bundle.value()->load(info.name, info.kind);
    if (!asset) continue;
    FUZZ_CHECK(asset.value().alive());
    if (info.kind == AssetKind::Template) {
      (void)SceneTemplate::parse(asset.value()->text(), info.name);
    } else if (info.kind == AssetKind::Material) {
      (void)Material::parse(asset.value()->text(), info.name);
    }
  }
  if (bundle.value()->contains(kManifestAssetName)) (void)bundle.value()->readManifest();
  bundle.value()->unload(true);
  return 0;
}
