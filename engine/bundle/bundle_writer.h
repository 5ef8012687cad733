#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/bundle/bundle_manifest.h"
#include "engine/result.h"

namespace morvane::engine {

// Writes bundle files in the format Bundle reads. The output depends only on the assets added,
// not on the order they were added in or on the clock: entries are sorted, times and attributes
// fixed, so a content build repeats byte for byte. The file is replaced whole or not at all.
class BundleWriter {
 public:
  enum class Compression { Deflate, Store };

  // Adds an asset; its entry is "assets/KIND/NAME". Already-compressed data (images, audio) reads
  // faster stored.
  void add(std::string name, AssetKind kind, std::string bytes,
           Compression compression = Compression::Deflate);
  // Adds the manifest asset "AssetBundleManifest" (for the manifest bundle).
  void addManifest(const BundleManifest& manifest);

  std::size_t size() const { return assets_.size(); }

  // Checks names (each storable, none twice for one kind ignoring case) and writes the file.
  Status write(const std::filesystem::path& file) const;

  // Whether an asset name can be stored as its entry "assets/KIND/NAME": not empty, and no '/',
  // '\', ':', control character, "." or "..". The failure says why, to follow the quoted name.
  static Status checkAssetName(std::string_view name, AssetKind kind);

 private:
  static std::string entryOf(std::string_view name, AssetKind kind);

  struct Pending {
    std::string name;
    AssetKind kind;
    std::string entry;
    std::string bytes;
    Compression compression;
  };
  std::vector<Pending> assets_;
};

}  // namespace morvane::engine
