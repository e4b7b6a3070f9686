#pragma once
// Lists from flat list paragraphs: readers of formats that store lists as numbered paragraphs
// collect a run of them and nest it here. Also the default marker texts of list items and
// the composite labels that level templates build.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "model/document.h"

namespace ondrel::model {

// Deeper levels are treated as this one: nesting never goes further than nine lists.
inline constexpr unsigned max_list_level = 8;

struct ListParagraph {
  std::vector<Block> blocks;
  std::optional<std::string> marker_label;
  std::uint64_t list_id = 0;  // identity of the source list definition; compared only
  ListMarker marker = ListMarker::bullet;
  unsigned level = 0;  // only the order of levels matters
  std::uint64_t ordinal = 1;
};

// Consumes the run (left empty) and appends its nested list blocks to `blocks`.
void append_nested_lists(std::vector<Block>& blocks, std::vector<ListParagraph>& pending);
std::vector<Block> nest_list_items(std::vector<ListParagraph> items);

// "-" for bullets, otherwise the label followed by "." ("3.", "iv.", "AB.").
std::string marker_text(ListMarker marker, std::uint64_t ordinal);
// The number in the marker's family, without punctuation.
std::string list_marker_label(ListMarker marker, std::uint64_t ordinal);
std::string alpha_label(std::uint64_t n);  // bijective base 26: 1 a, 27 aa; 0 gives "0"
std::string roman_label(std::uint64_t n);  // 1..3999, decimal otherwise

// A level's number text template: literal pieces and placeholders naming a level.
struct LabelTemplate {
  std::vector<std::variant<std::string, std::uint8_t>> pieces;
  bool legal = false;  // every level written in decimal
};

// What the caller's numbering model knows of one level.
struct LabelLevel {
  std::optional<ListMarker> marker;  // none numbers in decimal
  std::uint64_t start = 1;
  std::uint64_t counter = 0;
  bool counted = false;  // the level has counted an item (caller's own rule)
};

// The item's literal label, or none when the template is empty or builds exactly
// marker_text(marker, ordinal). Placeholder levels past the model's last level use the last.
std::optional<std::string> build_marker_label(const LabelTemplate& label, ListMarker marker, std::uint64_t ordinal,
                                              std::span<const LabelLevel> levels);

}  // namespace ondrel::model
