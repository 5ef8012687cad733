#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/tracked.h"

namespace morvane::engine {

// What an asset is. Bundles and packaged resources name it; decoding into richer objects (sprite
// pixels, font faces) is done by the classes derived from Asset for that kind.
enum class AssetKind {
  Template,
  Sprite,
  Texture,
  Text,
  Audio,
  Video,
  Font,
  Material,
  Manifest,
  Skeleton
};

// The kind's name as written in bundle indexes ("template", "sprite", ...).
std::string_view assetKindName(AssetKind kind);
std::optional<AssetKind> assetKindFromName(std::string_view name);

// An asset's name and kind from its source file name, as the content build derives them: the name
// is the file name without its extension ("Card.json" is the template "Card"; "Main.lua.bytes"
// the text "Main.lua"; "Button.mat.json" the material "Button"; "Emoji.skel.json" the skeleton
// "Emoji"). Unknown extensions give nothing.
struct AssetFileName {
  std::string name;
  AssetKind kind;
};
std::optional<AssetFileName> assetFromFileName(std::string_view fileName);

// A loaded asset: its name, kind and raw bytes. Handles to it (Ref<Asset>) go null when its
// owner (a bundle, or whoever took it over) destroys it.
class Asset : public Tracked {
 public:
  Asset(std::string name, AssetKind kind, std::string bytes)
      : name_(std::move(name)), kind_(kind), bytes_(std::move(bytes)) {}

  const std::string& name() const { return name_; }
  AssetKind kind() const { return kind_; }
  // The raw content; for a text asset this is also its text.
  const std::string& bytes() const { return bytes_; }
  std::string_view text() const { return bytes_; }

 private:
  std::string name_;
  AssetKind kind_;
  std::string bytes_;
};

}  // namespace morvane::engine
