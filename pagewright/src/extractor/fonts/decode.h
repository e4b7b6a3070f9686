#pragma once
// Turning the bytes of a shown string into Unicode text through everything known about
// its font: map entries, Differences, UTF-16/UTF-8 readings, the font's encoding and a
// byte-per-character fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "extractor/fonts/encoding.h"
#include "extractor/fonts/font_info.h"
#include "tounicode/cmap.h"

namespace pagewright::fonts {

struct MapChoice {
  enum class Choice { Undecided, Main, Second };
  std::string main_text;
  std::string second_text;
  uint64_t bytes_seen = 0;
  Choice choice = Choice::Undecided;
};
// Per page: font object number (0 when none) -> the choice between main and second maps.
using MapChoices = std::unordered_map<uint32_t, MapChoice>;

// The page's (or form's) tables that decoding reads, all keyed by font resource name.
struct DecodeTables {
  const tounicode::FontCMaps* font_cmaps = nullptr;
  const std::unordered_map<std::string, uint32_t>* cmap_keys = nullptr;
  const std::unordered_map<std::string, tounicode::FontCMapEntry>* inline_cmaps = nullptr;
  const std::unordered_map<std::string, CodeMap>* code_maps = nullptr;
  const std::unordered_map<std::string, FontEncoding>* encodings = nullptr;
  const FontTable* fonts = nullptr;
};

// `operand` is the shown string's bytes, or null when the operand is not a string.
std::optional<std::string> decode_text(const std::string* operand, const std::string& font_name,
                                       const std::optional<std::string>& base_font, const DecodeTables& tables,
                                       MapChoices& map_choices);

// What decoding reads of one font, looked up once in its tables: a page shows many strings
// in each of its fonts. Points into the tables, which must outlive it.
struct FontDecoding {
  std::string font_name;
  std::optional<std::string> base_font;
  const FontInfo* info = nullptr;
  const CodeMap* code_map = nullptr;
  const FontEncoding* encoding = nullptr;
  const tounicode::FontCMapEntry* inline_cmap = nullptr;
  bool has_cmap_key = false;
  const tounicode::FontCMapEntry* keyed_cmap = nullptr;  // the font's entry in the document's maps
  const std::unordered_map<std::string, uint32_t>* cmap_keys = nullptr;
  bool text_font = true;
  bool tex_math_symbols = false;
};
FontDecoding font_decoding(const std::string& font_name, std::optional<std::string> base_font,
                           const DecodeTables& tables);
// One font's own tables, already found by whoever holds them.
struct FontParts {
  const FontInfo* info = nullptr;
  const CodeMap* code_map = nullptr;
  const FontEncoding* encoding = nullptr;
  const tounicode::FontCMapEntry* inline_cmap = nullptr;
};
// The same from the font's parts; `cmap_keys` is keyed by font resource name.
FontDecoding font_decoding(const std::string& font_name, std::optional<std::string> base_font, const FontParts& parts,
                           const tounicode::FontCMaps* font_cmaps,
                           const std::unordered_map<std::string, uint32_t>* cmap_keys);
// The same as decode_text above, for the font `font` was looked up for.
std::optional<std::string> decode_text(const std::string* operand, const FontDecoding& font, MapChoices& map_choices);

struct DecodeContext {
  const std::string& font_name;
  const CodeMap* code_map;
  bool is_text_font;
  const std::unordered_map<std::string, uint32_t>* cmap_keys;
  MapChoices& map_choices;
  // The font's one-byte encoding, for the glyphs it names where its maps give nothing.
  const FontEncoding* encoding = nullptr;
};
std::optional<std::string> decode_with_entry(const tounicode::FontCMapEntry& entry, std::string_view bytes,
                                             DecodeContext& ctx);
int32_t text_score(std::string_view text);

bool is_text_font(bool two_byte, const std::optional<std::string>& base_font);
std::optional<std::string> symbol_font_text(std::string_view bytes, const std::optional<std::string>& base_font);
std::string bytes_as_text(std::string_view bytes, bool is_text_font);
// Each byte through the encoding where it defines a character, else as `bytes_as_text`.
std::string encoded_or_bytes(std::string_view bytes, const FontEncoding& encoding, bool is_text_font);
std::string remap_symbol_private_use(std::string_view text);
std::string remap_tex_math_symbols(std::string_view text);
std::string apply_cp1252_controls(std::string text, bool is_text_font);

}  // namespace pagewright::fonts
