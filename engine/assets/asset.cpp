/*
 * Maps asset kinds to their names and back, and derives an asset's name and kind from its file
 * name. Two constant tables drive all of it, searched from the top. File names are matched without
 * regard to ASCII case, kind names exactly.
 */
#include "engine/assets/asset.h"

#include <array>
#include <utility>

#include "engine/text_case.h"

namespace morvane::engine {

namespace {

// Serves both directions, so a kind without a row would be written as "unknown" and could not be
// read back.
constexpr std::array<std::pair<AssetKind, std::string_view>, 10> kKindNames{{
    {AssetKind::Template, "template"},
    {AssetKind::Sprite, "sprite"},
    {AssetKind::Texture, "texture"},
    {AssetKind::Text, "text"},
    {AssetKind::Audio, "audio"},
    {AssetKind::Video, "video"},
    {AssetKind::Font, "font"},
    {AssetKind::Material, "material"},
    {AssetKind::Manifest, "manifest"},
    {AssetKind::Skeleton, "skeleton"},
}};

// Keys are lower case and include the dot, as the lookup compares them with a lowered extension.
// No file name yields Texture or Manifest.
constexpr std::array<std::pair<std::string_view, AssetKind>, 12> kExtensions{{
    {".json", AssetKind::Template},
    {".png", AssetKind::Sprite},
    {".jpg", AssetKind::Sprite},
    {".txt", AssetKind::Text},
    {".bytes", AssetKind::Text},
    {".lua", AssetKind::Text},
    {".wav", AssetKind::Audio},
    {".ogg", AssetKind::Audio},
    {".ttf", AssetKind::Font},
    {".otf", AssetKind::Font},
    {".mp4", AssetKind::Video},
    {".webm", AssetKind::Video},
}};

}  // namespace

std::string_view assetKindName(AssetKind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "unknown";
}

std::optional<AssetKind> assetKindFromName(std::string_view name) {
  for (const auto& [kind, text] : kKindNames) {
    if (text == name) return kind;
  }
  return std::nullopt;
}

std::optional<AssetFileName> assetFromFileName(std::string_view fileName) {
  auto slash = fileName.find_last_of('/');
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  // Used for matching only; the name is cut from the original, so "Card.PNG" gives "Card".
  // Lowering ASCII keeps the length, so positions fit both strings.
  std::string lower = toLowerAscii(fileName);
  // Kinds told apart by a second extension before ".json".
  constexpr std::pair<std::string_view, AssetKind> kJsonKinds[] = {
      {".mat.json", AssetKind::Material}, {".skel.json", AssetKind::Skeleton}};
  // Must come before the plain extensions, or "Button.mat.json" would become a template named
  // "Button.mat".
  for (const auto& [suffix, kind] : kJsonKinds)
    if (lower.size() > suffix.size() && lower.ends_with(suffix))
      return AssetFileName{std::string(fileName.substr(0, fileName.size() - suffix.size())), kind};
  auto dot = lower.find_last_of('.');
  // A name such as ".png" has nothing before its dot and gives no asset.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string_view extension = std::string_view(lower).substr(dot);
  for (const auto& [ext, kind] : kExtensions) {
    if (ext == extension) return AssetFileName{std::string(fileName.substr(0, dot)), kind};
  }
  return std::nullopt;
}

}  // namespace morvane::engine
