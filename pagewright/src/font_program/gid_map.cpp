/*
 * Builds a glyph id → Unicode character map from an sfnt program's cmap subtables, falling back to
 * its glyph names. truetype_gid_map reads every usable subtable in the face's charmap order and
 * keeps the first character seen for each glyph, so earlier subtables and, within one, lower codes
 * win. Glyph names are consulted only when no subtable yields anything. truetype_cmap_fallback
 * turns the result into a map keyed by two-byte codes equal to glyph ids.
 */
#include <fmt/format.h>

#include "font_program/face.h"
#include "glyph_names/glyph_names.h"
#include "log/log.h"
#include "unicode/chars.h"

namespace pagewright::font_program {

namespace {

constexpr const char* kTarget = "pagewright::tounicode";

// Accepts any Unicode-platform subtable and Windows symbol (3,0) and BMP (3,1) ones; (3,10) only
// in formats 12 or 13; Macintosh subtables and formats 8 and 14 are never read.
bool usable_subtable(FT_CharMap cm, int format) {
  if (format == 8 || format == 14) return false;
  if (cm->platform_id == 0) return true;
  if (cm->platform_id != 3) return false;
  if (cm->encoding_id == 0 || cm->encoding_id == 1) return true;
  return cm->encoding_id == 10 && (format == 12 || format == 13);
}

void from_subtable(FT_Face face, FT_CharMap cm, GidMap& out) {
  if (FT_Set_Charmap(face, cm) != 0) return;
  FT_UInt glyph = 0;
  // Codes come in ascending order; nothing past the last scalar value is wanted.
  for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0 && code <= 0x10FFFF;
       code = FT_Get_Next_Char(face, code, &glyph)) {
    // Surrogate code points are not characters and are skipped.
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    if (glyph > 0xFFFF) continue;
    // try_emplace leaves an existing entry untouched, so a glyph reached by codes 0x41 and 0x61
    // keeps 0x41.
    out.try_emplace(static_cast<uint16_t>(glyph), static_cast<char32_t>(code));
  }
}

}  // namespace

std::optional<GidMap> truetype_gid_map(FT_Face face) {
  GidMap out;
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap cm = face->charmaps[i];
    if (!is_real_cmap(face, cm) || !usable_subtable(cm, static_cast<int>(FT_Get_CMap_Format(cm)))) continue;
    from_subtable(face, cm, out);
  }
  if (!out.empty()) return out;
  // At most 65536 glyphs, so every id fits the uint16_t key.
  FT_Long glyphs = std::min<FT_Long>(face->num_glyphs, 0x10000);
  for (FT_Long g = 0; g < glyphs; ++g) {
    auto name = glyph_name(face, static_cast<uint32_t>(g));
    if (!name) continue;
    if (auto c = glyph_names::glyph_name_to_unicode(*name)) out.emplace(static_cast<uint16_t>(g), *c);
  }
  if (out.empty()) return std::nullopt;
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget, fmt::format("TrueType post glyph names: {} GID→Unicode entries", out.size()));
  return out;
}

std::optional<tounicode::ToUnicodeCMap> truetype_cmap_fallback(FreeType& freetype, std::string_view program) {
  auto face = open_face(freetype, program);
  if (!face) return std::nullopt;
  auto gids = truetype_gid_map(face->get());
  if (!gids) return std::nullopt;
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget, fmt::format("TrueType cmap: {} GID→Unicode entries", gids->size()));
  tounicode::ToUnicodeCMap map;
  // Each glyph id is itself the two-byte code; no ranges are produced.
  map.code_byte_length = 2;
  map.char_map.reserve(gids->size());
  for (const auto& [gid, c] : *gids) {
    std::string text;
    unicode::append_utf8(text, c);
    map.char_map.emplace(gid, std::move(text));
  }
  return map;
}

}  // namespace pagewright::font_program
