#pragma once
// A parsed font program. Includes FreeType: for the .cpp files that read programs.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "font_program/program_maps.h"

namespace pagewright::font_program {

struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};

// The face reads from `bytes`, which it owns; declared first so it outlives the face.
struct Face {
  std::unique_ptr<std::string> bytes;
  std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter> face;
  FT_Face get() const { return face.get(); }
};

// Face 0 of the program; none when it does not parse or is over the size cap.
std::optional<Face> open_face(FreeType& freetype, std::string_view program);

// The program's own cmap subtables (not those the parser synthesises for bare CFF).
bool is_real_cmap(FT_Face face, FT_CharMap charmap);
// Glyph name as valid UTF-8; none when the program has none for the glyph.
std::optional<std::string> glyph_name(FT_Face face, uint32_t glyph);

// How heavy the face's strokes are, as a share of its em (the median width of its glyphs' ink
// runs across a row): about 0.08 for a regular text face, 0.13 or more for a bold one. None
// for a face without outlines or with too little ink to tell.
std::optional<float> stroke_weight(FT_Face face);

// builtin_encoding_code_map of a face already parsed.
std::optional<tounicode::ToUnicodeCMap> builtin_encoding_code_map(const Face& face);

using GidMap = std::unordered_map<uint16_t, char32_t>;
std::optional<GidMap> truetype_gid_map(FT_Face face);

}  // namespace pagewright::font_program
