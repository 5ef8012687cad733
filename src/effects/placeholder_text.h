#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/ui/text.h"

namespace morvane {

class Regex;
class RegexMatch;

// The glyph an inline object takes in a text: "<quad size={0} width={1}>", the width with a
// decimal point and no trailing zeros.
std::string placeholderQuad(int fontSize, float width);

// A text whose markup names inline objects. Each tag becomes a placeholder glyph that the text
// layout places like a character; the mesh rebuild finds the placeholder quads and records their
// centres, and the first frame after that puts the objects there. HyperText (animated emoji) and
// MixText (prepared objects) differ in their tags and what they place.
class PlaceholderText : public engine::Text {
 public:
  static constexpr std::string_view PlaceHolderRegex = "<quad.*?>";

  std::string oriStr;      // the text as the caller set it
  std::set<int> pHIdxSet;  // glyph (quad) numbers that are placeholders
  // Filled by the mesh build, which the engine asks for through a const call.
  mutable std::vector<engine::Vec3> posList;  // placeholder centres, in mesh order
  mutable bool needUpdate = false;

  // Keeps the caller's text and lays out the one with placeholders.
  void setText(std::string_view value);
  const std::string& getText() const { return oriStr; }
  // The text with every tag replaced; also records the tags and the placeholders' glyph numbers.
  virtual std::string GenerateText(std::string_view input) = 0;

 protected:
  PlaceholderText() : Text(engine::FrameHooks::Update | engine::FrameHooks::LateUpdate) {}
  // Texts that would cut the placeholders' lines off at the bottom overflow instead.
  void onCreate() override;
  // A canvas rebuilds the meshes of changed graphics before it draws the frame.
  void onLateUpdate() override;
  void populateMesh(engine::VertexHelper& vh) const override;
  // Called by the first mesh build after a text change, once the centres are known.
  virtual void placeholdersLaidOut() const = 0;

  // Every match of `tag` in `input` replaced through `replace` (which may keep the match).
  static std::string replaceTags(std::string_view input, const Regex& tag,
                                 const std::function<std::string(const RegexMatch&)>& replace);
  // The glyph numbers of the placeholders of `replaced`: their character positions once size and
  // colour markup, spaces and line feeds are gone, less the characters of the earlier
  // placeholders, each of which lays out as one glyph.
  void recordPlaceholderIndices(std::string_view replaced);
};

}  // namespace morvane
