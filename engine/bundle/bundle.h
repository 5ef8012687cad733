#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/result.h"
#include "engine/tracked.h"

namespace morvane::engine {

class BackgroundWorker;
class BundleOpenOperation;

// The index entry "bundle.json" that every bundle file carries.
inline constexpr std::string_view kBundleIndexEntry = "bundle.json";
// The asset of a manifest bundle that lists every bundle with its dependencies.
inline constexpr std::string_view kManifestAssetName = "AssetBundleManifest";

// One asset as the bundle index lists it.
struct BundleAssetInfo {
  std::string name;
  AssetKind kind;
  std::string entry;  // archive entry that holds the bytes
};

// An open bundle file: a ZIP archive whose "bundle.json" lists its assets. Opening checks the
// whole archive (index, every entry it names, every entry name), so a bundle that opens can load
// each listed asset unless its data is corrupt. Asset names ignore case. Loaded assets are kept
// and handed out as handles until the bundle is unloaded. Main thread only once open.
class Bundle : public Tracked {
 public:
  // Opens and checks a bundle file; errors name the file and the entry at fault.
  static Result<std::unique_ptr<Bundle>> open(const std::filesystem::path& file);
  // Opens a bundle held in memory (a downloaded body); `label` names it in errors.
  static Result<std::unique_ptr<Bundle>> openFromMemory(std::string bytes, std::string label);
  // Opens on a worker thread; the operation completes on the main thread when the worker's
  // completions are delivered. Destroying the operation first discards the bundle.
  static std::unique_ptr<BundleOpenOperation> openAsync(const std::filesystem::path& file);
  static std::unique_ptr<BundleOpenOperation> openAsync(const std::filesystem::path& file,
                                                        BackgroundWorker& worker);

  ~Bundle() override;

  // The bundle's name: its file name ("ui.brik"), or the label it was opened from memory with.
  const std::string& name() const { return name_; }
  const std::vector<BundleAssetInfo>& assets() const { return assets_; }
  bool contains(std::string_view assetName) const { return findInfo(assetName, {}) != nullptr; }
  bool isUnloaded() const { return archive_ == nullptr; }

  // Loads an asset by name, of any kind or of the given kind. A name the bundle does not list
  // (or lists with another kind) gives a null handle; unreadable data gives an error naming the
  // bundle and entry. Loading the same asset again returns the same object.
  Result<Ref<Asset>> load(std::string_view assetName);
  Result<Ref<Asset>> load(std::string_view assetName, AssetKind kind);

  // Reads the manifest bundle's "AssetBundleManifest".
  Result<BundleManifest> readManifest();

  // Closes the archive. With destroyLoadedAssets the assets loaded from it are destroyed (their
  // handles go null) and nothing is returned; without, they are handed to the caller, who owns
  // them from now on. Loads after unloading fail. Unloading twice does nothing more.
  std::vector<std::unique_ptr<Asset>> unload(bool destroyLoadedAssets);

 private:
  struct Archive;
  Bundle(std::string name, std::unique_ptr<Archive> archive);
  static Result<std::unique_ptr<Bundle>> finishOpen(std::string name,
                                                    std::unique_ptr<Archive> archive);
  Status readIndex(const std::string& where);
  const BundleAssetInfo* findInfo(std::string_view assetName, std::optional<AssetKind> kind) const;
  const BundleAssetInfo* findFolded(const std::string& folded, std::optional<AssetKind> kind) const;
  Result<Ref<Asset>> loadInfo(const BundleAssetInfo& info);

  std::string name_;
  std::unique_ptr<Archive> archive_;
  std::vector<BundleAssetInfo> assets_;
  std::vector<std::uint64_t> entries_;                    // archive index of each asset's entry
  std::multimap<std::string, std::size_t> byName_;        // lower-case name -> index in assets_
  std::map<std::size_t, std::unique_ptr<Asset>> loaded_;  // index in assets_ -> asset
};

}  // namespace morvane::engine
