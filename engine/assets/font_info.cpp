/*
 * Opens a font held in memory with FreeType just long enough to copy its names and metrics into a
 * FontInfo.
 */
#include "engine/assets/font_info.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

namespace morvane::engine {

Result<FontInfo> readFontInfo(std::string_view bytes, std::string_view where) {
  using R = Result<FontInfo>;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0)
    return R::failure(std::string(where) + ": the font rasterizer could not start");
  // Guards run in reverse order, so the face declared later is released before the library it
  // belongs to.
  std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> libraryGuard(library,
                                                                            FT_Done_FreeType);
  FT_Face face = nullptr;
  // FreeType does not copy these bytes, so they must outlive the face. Index 0 picks the first
  // face of a collection.
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), 0, &face) != 0)
    return R::failure(std::string(where) + ": not a font the rasterizer reads");
  std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> faceGuard(face, FT_Done_Face);
  FontInfo info;
  // FreeType may give null for either name, which must not reach std::string.
  info.family = face->family_name ? face->family_name : "";
  info.style = face->style_name ? face->style_name : "";
  info.glyphCount = face->num_glyphs;
  info.unitsPerEm = face->units_per_EM;
  info.ascender = face->ascender;
  info.descender = face->descender;
  return info;
}

}  // namespace morvane::engine
