#pragma once
// The document-level tables an RTF body needs before it can be read: the code page, each
// font's code page, the paragraph styles, the list definitions and the list overrides.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "formats/rtf/decode.h"
#include "model/list_nesting.h"
#include "shared/blockstyle.h"

namespace ondrel::formats::rtf {

// A resolved paragraph style; unset toggles leave the character flags as they are.
struct RtfStyle {
  std::optional<std::uint8_t> heading_level;  // 1 to 9
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<bool> strike;
  std::optional<bool> code;
  BlockStyle block_style = BlockStyle::none;
};

struct RtfListLevel {
  model::LabelTemplate label;  // empty for bullets and levels without a marker
  std::int64_t start = 1;
  std::optional<model::ListMarker> marker = model::ListMarker::bullet;  // none: no marker
};

using RtfList = std::array<RtfListLevel, 9>;

struct RtfDocumentTables {
  CodePage code_page = default_code_page;
  std::unordered_map<std::int32_t, CodePage> font_code_pages;
  std::unordered_map<std::int32_t, RtfStyle> styles;
  std::unordered_map<std::int32_t, RtfList> lists;      // by \listid
  std::unordered_map<std::int32_t, RtfList> overrides;  // by \ls
};

RtfDocumentTables read_document_tables(std::string_view input);

// A level text (count byte first) and its level-number positions as a label template.
model::LabelTemplate rtf_decode_text(std::string_view level_text, std::string_view level_numbers, CodePage code_page);

// \levelnfc values; none for "no marker".
std::optional<model::ListMarker> marker_from_nfc(std::optional<std::int32_t> nfc);

}  // namespace ondrel::formats::rtf
