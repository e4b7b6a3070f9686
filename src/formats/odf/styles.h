#pragma once
// The style store of one OpenDocument conversion: emphasis of paragraph and text styles
// through their parent chains and family defaults, quote/code paragraph styles, and the list
// and outline level definitions that number lists and headings.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/document.h"
#include "model/list_nesting.h"
#include "package/xml.h"
#include "shared/blockstyle.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::odf {

// Unset, false or true for each emphasis flag. Code is never set by this reader.
struct OdfTextProps {
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> strike;
  std::optional<bool> code;
  bool operator==(const OdfTextProps&) const = default;
};

struct OdfListLevel {
  std::string prefix;
  std::optional<std::string> suffix;
  std::uint64_t start = 1;
  std::uint64_t display_levels = 1;
  model::ListMarker kind = model::ListMarker::bullet;
};

inline constexpr std::size_t odf_list_levels = 10;

struct OdfListStyle {
  std::array<OdfListLevel, odf_list_levels> levels;
};

struct OdfStyleEntry {
  const package::XmlElement* element = nullptr;
  std::optional<std::string> parent_key;
};

struct OdfStyles {
  std::optional<OdfListStyle> outline;
  std::unordered_map<std::string, OdfStyleEntry> styles;
  std::unordered_map<std::string, OdfListStyle> list_styles;
  std::unordered_map<std::string, OdfTextProps> defaults;
  std::unordered_map<std::string, OdfTextProps> cache;
  // Quote/code classification of every paragraph style key a walk has passed, so long parent
  // chains are walked once, not once per paragraph.
  mutable std::unordered_map<std::string, BlockStyle> block_style_cache;
};

// The family, a NUL, the name: one key space for every family.
std::string odf_style_key(std::string_view family, std::string_view name);

// Adds the style sections of one parsed part; later definitions replace earlier ones.
void read_odf_styles(OdfStyles& styles, const package::XmlElement& document_root);
OdfListStyle read_odf_list_level_style(const package::XmlElement& list_style);
OdfTextProps read_odf_text_properties(const package::XmlElement& style);

Result<OdfTextProps> resolve_odf_style(OdfStyles& styles, std::string_view family, std::string_view name);
BlockStyle odf_paragraph_block_style(const OdfStyles& styles, std::string_view name);
OdfListLevel odf_list_level(const OdfStyles& styles, std::string_view name, std::size_t index);
const OdfListStyle* find_list_style(const OdfStyles& styles, std::string_view name);
model::LabelTemplate odf_level_template(const OdfListLevel& level, std::size_t index);

// Decimal with an optional leading "+": none for empty, a lone sign, other characters or
// more than 64 bits.
std::optional<std::uint64_t> parse_odf_unsigned(std::string_view text);

}  // namespace ondrel::formats::odf
