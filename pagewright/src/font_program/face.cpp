/*
 * Opens font programs with FreeType and answers small questions about a parsed face.
 * FreeType::Impl creates the library on the first request and remembers a failed start, so
 * initialisation is tried at most once per FreeType object. open_face copies the program into heap
 * memory owned by the returned Face, which the FreeType face reads for its whole life. glyph_name
 * returns names only when they are non-empty and valid UTF-8.
 */
#include "font_program/face.h"

#include FT_TRUETYPE_IDS_H

#include "unicode/chars.h"

namespace pagewright::font_program {

struct FreeType::Impl {
  struct LibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
  };
  std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter> library;
  bool failed = false;

  FT_Library get() {
    // A failed start is sticky: every later call returns null without retrying.
    if (!library && !failed) {
      FT_Library raw = nullptr;
      if (FT_Init_FreeType(&raw) == 0) library.reset(raw);
      else failed = true;
    }
    return library.get();
  }
};

FreeType::FreeType() : impl_(std::make_unique<Impl>()) {}
FreeType::~FreeType() = default;

std::optional<Face> open_face(FreeType& freetype, std::string_view program) {
  if (program.empty() || program.size() > kMaxProgramBytes) return std::nullopt;
  FT_Library lib = freetype.impl().get();
  if (!lib) return std::nullopt;
  Face out;
  // Keeping the copy behind a unique_ptr fixes its data address when the Face is moved into the
  // optional, which the memory face depends on.
  out.bytes = std::make_unique<std::string>(program);
  FT_Face raw = nullptr;
  // Only face index 0 of a collection is opened.
  if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(out.bytes->data()),
                         static_cast<FT_Long>(out.bytes->size()), 0, &raw) != 0)
    return std::nullopt;
  out.face.reset(raw);
  return out;
}

bool is_real_cmap(FT_Face face, FT_CharMap charmap) {
  // FreeType gives a negative format for a charmap not backed by a cmap table.
  return FT_IS_SFNT(face) && FT_Get_CMap_Format(charmap) >= 0;
}

std::optional<std::string> glyph_name(FT_Face face, uint32_t glyph) {
  if (!FT_HAS_GLYPH_NAMES(face)) return std::nullopt;
  char buffer[256] = {};
  // A failed lookup or an empty name both count as no name.
  if (FT_Get_Glyph_Name(face, glyph, buffer, sizeof buffer) != 0 || buffer[0] == '\0') return std::nullopt;
  std::string name(buffer);
  if (!unicode::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace pagewright::font_program
