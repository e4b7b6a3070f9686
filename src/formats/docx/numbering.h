#pragma once
// The numbering part read once per conversion: every numbering instance with its nine levels
// resolved (abstract definition, numbering-style links, level overrides), so paragraphs only
// look levels up and count.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "formats/docx/styles.h"
#include "model/list_nesting.h"
#include "package/xml.h"

namespace ondrel::formats::docx {

inline constexpr std::size_t numbering_levels = 9;

struct NumberingLevel {
  model::LabelTemplate label;  // empty for bullet and none levels; label.legal is w:isLgl
  std::optional<std::uint32_t> restart;
  std::uint64_t start = 1;  // 0 .. 2^31-1
  std::optional<model::ListMarker> kind = model::ListMarker::bullet;  // none: not a list level
};

struct NumberingInstance {
  std::array<NumberingLevel, numbering_levels> levels;
  LevelStyleIds level_styles;
};

using NumberingDefinitions = std::unordered_map<std::uint64_t, NumberingInstance>;

// Never fails: an instance whose abstract definition is missing, or whose numbering-style
// links run in a cycle, is left out with a warning.
NumberingDefinitions read_numbering(const package::XmlElement& numbering_root, const DocxStyles& styles);
NumberingLevel read_numbering_level(const package::XmlElement& lvl);
model::LabelTemplate parse_level_text(std::string_view text);
std::optional<std::uint64_t> parse_level_start(std::string_view text);
std::optional<std::uint64_t> style_num_id(const DocxStyles& styles, std::string_view style_id);

}  // namespace ondrel::formats::docx
