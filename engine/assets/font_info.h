#pragma once

#include <string>
#include <string_view>

#include "engine/result.h"

namespace morvane::engine {

// What a font file says about itself, read with the font rasterizer.
struct FontInfo {
  std::string family;
  std::string style;
  long glyphCount = 0;
  int unitsPerEm = 0;
  int ascender = 0;   // font units
  int descender = 0;  // font units, negative below the baseline
};

// `where` names the font in errors.
Result<FontInfo> readFontInfo(std::string_view bytes, std::string_view where);

}  // namespace morvane::engine
