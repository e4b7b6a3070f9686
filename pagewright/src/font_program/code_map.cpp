/*
 * Builds one-byte code → text maps for simple fonts from an embedded font program.
 * font_program_code_map first needs truetype_gid_map's glyph id → character map and returns none
 * without it. It then walks codes 0–255 through one chosen cmap subtable and takes each reached
 * glyph's character from that map. Without such a subtable it reads the program's own Type 1 or
 * CFF encoding and turns glyph names into text through text_of_name. If that also gives nothing,
 * glyph ids below 256 serve as codes. builtin_encoding_code_map runs only the own-encoding path,
 * and an empty result is always returned as none.
 */
#include <fmt/format.h>

#include "font_program/face.h"
#include "glyph_names/glyph_names.h"
#include "log/log.h"
#include "unicode/chars.h"

namespace pagewright::font_program {

namespace {

// Log target for the debug line that reports the size of the finished map.
constexpr const char* kTarget = "pagewright::tounicode";

std::string one_char(char32_t c) {
  std::string s;
  unicode::append_utf8(s, c);
  return s;
}

struct Choice {
  FT_CharMap charmap = nullptr;
  FT_ULong offset = 0;  // added to each one-byte code before the lookup
};

// Returns the first subtable, in the face's charmap order, with this platform/encoding pair;
// is_real_cmap excludes non-sfnt faces and charmaps not backed by a cmap table.
FT_CharMap first_subtable(FT_Face face, FT_UShort platform, FT_UShort encoding) {
  for (FT_Int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap cm = face->charmaps[i];
    if (is_real_cmap(face, cm) && cm->platform_id == platform && cm->encoding_id == encoding) return cm;
  }
  return nullptr;
}

// Mac Roman (1,0) is preferred, then symbol (3,0), then Unicode (3,1); a symbol subtable files
// one-byte code c under 0xF000 + c, so code 0x41 is looked up as 0xF041.
std::optional<Choice> choose_subtable(FT_Face face) {
  if (auto cm = first_subtable(face, 1, 0)) return Choice{cm, 0};
  if (auto cm = first_subtable(face, 3, 0)) return Choice{cm, 0xF000};
  if (auto cm = first_subtable(face, 3, 1)) return Choice{cm, 0};
  return std::nullopt;
}

void code_loop(FT_Face face, const Choice& choice, const GidMap& gids, tounicode::ToUnicodeCMap& out) {
  // If the charmap cannot be selected, the map stays empty and the caller reports none.
  if (FT_Set_Charmap(face, choice.charmap) != 0) return;
  for (FT_ULong c = 0; c < 256; ++c) {
    FT_UInt glyph = FT_Get_Char_Index(face, choice.offset + c);
    // Glyph 0 means the code reaches no glyph; ids above 0xFFFF cannot be GidMap keys.
    if (glyph == 0 || glyph > 0xFFFF) continue;
    // The code only locates the glyph; the text comes from the glyph's character in gids, so code
    // 0x8E reaching glyph 5, which gids maps to U+F042, yields that glyph's character.
    auto it = gids.find(static_cast<uint16_t>(glyph));
    if (it == gids.end()) continue;
    char32_t u = it->second;
    // Symbol-area characters lose their 0xF000 offset, e.g. U+F042 becomes U+0042 "B".
    if (u >= 0xF000 && u <= 0xF0FF) u -= 0xF000;
    out.char_map[static_cast<uint16_t>(c)] = one_char(u);
  }
}

// A ligature or variant name: "a.sc" -> "a", "f_f_i" -> "ffi", "A_1" -> "A1".
std::optional<std::string> text_of_name(std::string_view name) {
  // Everything before the first '.', or the whole name when there is none.
  std::string_view base = name.substr(0, name.find('.'));
  // A base the glyph list knows as a whole gives one character before any splitting, so a ligature
  // name it knows keeps its ligature character.
  if (auto c = glyph_names::glyph_name_to_unicode(base)) return one_char(*c);
  // Split at each '_': a known part gives its character and an unknown one-character part is
  // copied, so "A_1" can give "A1"; an empty part ("a__b") or a longer unknown part rejects the
  // whole name.
  if (base.find('_') != std::string_view::npos) {
    std::string text;
    size_t start = 0;
    while (true) {
      size_t cut = base.find('_', start);
      std::string_view part = base.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
      if (auto c = part.empty() ? std::nullopt : glyph_names::glyph_name_to_unicode(part)) text += one_char(*c);
      else if (part.size() == 1) text += part;
      else return std::nullopt;
      if (cut == std::string_view::npos) break;
      start = cut + 1;
    }
    return text;
  }
  // Unlisted two-letter names kept literally as their text.
  if (base == "ti" || base == "tt" || base == "tz") return std::string(base);
  return std::nullopt;
}

// Glyph ids from gids are written first, so they win; remaining ids below 256 are filled from
// glyph names only where no entry exists.
void glyph_id_pass(FT_Face face, const GidMap& gids, tounicode::ToUnicodeCMap& out) {
  for (const auto& [g, u] : gids)
    if (g < 256) out.char_map[g] = one_char(u);
  // Codes are one byte, so only glyphs 0–255 can be reached.
  FT_Long glyphs = std::min<FT_Long>(face->num_glyphs, 256);
  for (FT_Long g = 0; g < glyphs; ++g) {
    auto code = static_cast<uint16_t>(g);
    if (out.char_map.contains(code)) continue;
    auto name = glyph_name(face, static_cast<uint32_t>(g));
    if (!name) continue;
    if (auto text = text_of_name(*name)) out.char_map[code] = std::move(*text);
  }
}

// A Type 1 or bare CFF program's own encoding, as the parser exposes it; none for sfnt
// programs (their cmap tables say it) and CID-keyed programs.
FT_CharMap builtin_encoding(FT_Face face) {
  // sfnt programs carry their encoding in cmap tables, handled elsewhere.
  if (FT_IS_SFNT(face)) return nullptr;
  // Encodings are tried in this order, each against every charmap, so a custom encoding wins over
  // a standard one present in the same face.
  for (FT_Encoding wanted : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT,
                             FT_ENCODING_ADOBE_LATIN_1}) {
    for (FT_Int i = 0; i < face->num_charmaps; ++i)
      if (face->charmaps[i]->encoding == wanted) return face->charmaps[i];
  }
  return nullptr;
}

// Each code through the program's encoding to its glyph, and the glyph's name to text.
void builtin_encoding_loop(FT_Face face, FT_CharMap encoding, tounicode::ToUnicodeCMap& out) {
  if (FT_Set_Charmap(face, encoding) != 0) return;
  for (FT_ULong c = 0; c < 256; ++c) {
    FT_UInt glyph = FT_Get_Char_Index(face, c);
    if (glyph == 0) continue;
    auto name = glyph_name(face, glyph);
    if (!name) continue;
    if (auto text = text_of_name(*name)) out.char_map[static_cast<uint16_t>(c)] = std::move(*text);
  }
}

}  // namespace

// Opens the program and delegates; an unparsable program gives none.
std::optional<tounicode::ToUnicodeCMap> builtin_encoding_code_map(FreeType& freetype, std::string_view program) {
  auto face = open_face(freetype, program);
  if (!face) return std::nullopt;
  return builtin_encoding_code_map(*face);
}

std::optional<tounicode::ToUnicodeCMap> builtin_encoding_code_map(const Face& face) {
  FT_CharMap encoding = builtin_encoding(face.get());
  if (!encoding) return std::nullopt;
  tounicode::ToUnicodeCMap map;
  builtin_encoding_loop(face.get(), encoding, map);
  // An encoding whose glyph names give no text yields none rather than an empty map.
  if (map.char_map.empty()) return std::nullopt;
  map.code_byte_length = 1;
  return map;
}

std::optional<tounicode::ToUnicodeCMap> font_program_code_map(FreeType& freetype, std::string_view program) {
  auto face = open_face(freetype, program);
  if (!face) return std::nullopt;
  auto gids = truetype_gid_map(face->get());
  if (!gids) return std::nullopt;
  tounicode::ToUnicodeCMap map;
  if (auto choice = choose_subtable(face->get())) {
    code_loop(face->get(), *choice, *gids, map);
  } else {
    // A Type 1 or CFF program's codes are its encoding's, not its glyph order: CFF glyphs
    // follow the charset, so glyph ids as codes would read "ff" as whatever glyph 11 is.
    if (FT_CharMap encoding = builtin_encoding(face->get())) builtin_encoding_loop(face->get(), encoding, map);
    // The glyph-id pass runs only when no own encoding exists or it produced nothing.
    if (map.char_map.empty()) glyph_id_pass(face->get(), *gids, map);
  }
  if (map.char_map.empty()) return std::nullopt;
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget,
               fmt::format("TrueType simple cmap: {} code→Unicode entries", map.char_map.size()));
  map.code_byte_length = 1;
  return map;
}

}  // namespace pagewright::font_program
