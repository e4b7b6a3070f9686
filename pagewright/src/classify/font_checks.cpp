/*
 * Decides whether a Type0 font's text can be mapped to Unicode without a ToUnicode map. The first
 * descendant font's CIDs are checked first; failing that, its embedded FontFile2 or FontFile3
 * program is loaded with FreeType and searched for a Unicode cmap that maps at least one glyph.
 * The library and face are held by unique_ptrs with FreeType deleters, so every early return
 * releases them, the face before the library.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <memory>
#include <vector>

#include "classify/page_inspection.h"
#include "extractor/fonts/cid_maps.h"

namespace pagewright::classify {

namespace {

struct LibraryDeleter {
  void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// Accepts platform 0 with any encoding, and platform 3 with encodings 0 or 1. Platform 3 encoding
// 10 counts only in cmap formats 12 or 13.
bool unicode_capable(FT_CharMap cmap) {
  if (cmap->platform_id == 0) return true;
  if (cmap->platform_id != 3) return false;
  if (cmap->encoding_id == 0 || cmap->encoding_id == 1) return true;
  if (cmap->encoding_id == 10) {
    FT_Long format = FT_Get_CMap_Format(cmap);
    return format == 12 || format == 13;
  }
  return false;
}

}  // namespace

bool font_program_has_unicode_cmap(objects::Handle program) {
  auto stream = objects::deref_stream(program);
  if (!stream) return false;
  std::string data;
  if (objects::read_stream(*stream, data, false) != objects::StreamRead::Ok || data.empty()) return false;
  FT_Library raw_lib = nullptr;
  if (FT_Init_FreeType(&raw_lib) != 0) return false;
  LibraryPtr lib(raw_lib);
  FT_Face raw_face = nullptr;
  // FreeType reads the buffer in place, so data is declared before the face and outlives it.
  if (FT_New_Memory_Face(lib.get(), reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()), 0,
                         &raw_face) != 0)
    return false;
  FacePtr face(raw_face);
  // Type1 and bare CFF programs get charmaps synthesised from glyph names; only a real
  // cmap table of a TrueType or OpenType program counts here.
  if (!FT_IS_SFNT(face.get())) return false;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap cmap = face->charmaps[i];
    if (!unicode_capable(cmap) || FT_Set_Charmap(face.get(), cmap) != 0) continue;
    FT_UInt glyph = 0;
    // An empty charmap leaves glyph at 0, so only a charmap with at least one mapped glyph counts.
    FT_Get_First_Char(face.get(), &glyph);
    if (glyph != 0) return true;
  }
  return false;
}

std::optional<objects::ObjId> fontfile3_fallback(std::optional<objects::ObjId> font_file2, objects::Handle descriptor) {
  if (font_file2) return font_file2;
  return objects::reference_id(descriptor.getKey("/FontFile3"));
}

bool type0_text_decodable(objects::Handle font) {
  auto descendants = objects::deref_array(font.getKey("/DescendantFonts"));
  if (!descendants || descendants->getArrayNItems() == 0) return false;
  auto descendant = objects::deref_dict(descendants->getArrayItem(0));
  if (!descendant) return false;
  if (fonts::w_cids_look_like_unicode(*descendant)) return true;
  auto descriptor = objects::deref_dict(descendant->getKey("/FontDescriptor"));
  if (!descriptor) return false;
  auto file2 = objects::reference_id(descriptor->getKey("/FontFile2"));
  auto program = fontfile3_fallback(file2, *descriptor);
  if (!program) return false;
  // The id serves only as a presence test; the key is chosen again so that FontFile2 wins when
  // both are present.
  return font_program_has_unicode_cmap(descriptor->getKey(file2 ? "/FontFile2" : "/FontFile3"));
}

}  // namespace pagewright::classify
