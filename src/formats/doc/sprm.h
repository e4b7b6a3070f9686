#pragma once
// Property modifiers (sprms): the walk over a grpprl, the paragraph and table properties the
// reader keeps, and the bold/italic/strike toggles.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "model/document.h"
#include "shared/core/bytes.h"

namespace ondrel::formats::doc {

struct CellMerge {
  bool horizontal_first = false;
  bool horizontal_merged = false;
  bool vertical_first = false;
  bool vertical_merged = false;
  bool operator==(const CellMerge&) const = default;
};

struct TableDef {
  std::vector<std::int16_t> cell_edges;
  std::vector<CellMerge> cell_merges;
  bool header = false;
  bool operator==(const TableDef&) const = default;
};

// A heading level 1..9, or 0 for "not a heading".
using Outline = std::uint8_t;

// Every field unset by default so sources can be laid over each other.
struct ParagraphProps {
  std::optional<TableDef> table_def;
  std::optional<std::int32_t> table_depth;
  std::optional<std::int16_t> ilfo;
  std::optional<std::uint8_t> ilvl;
  std::optional<Outline> outline;
  std::optional<bool> in_table;
  std::optional<bool> row_end;
  std::optional<bool> inner_cell;
  std::optional<bool> inner_row_end;
  // The paragraph is a drop cap (sprmPDcs): the first letters of the paragraph after it.
  std::optional<bool> drop_cap;
  bool operator==(const ParagraphProps&) const = default;
};

namespace sprm {
inline constexpr std::uint16_t c_deleted = 0x0800;  // sprmCFRMarkDel
inline constexpr std::uint16_t c_bold = 0x0835;
inline constexpr std::uint16_t c_italic = 0x0836;
inline constexpr std::uint16_t c_strike = 0x0837;
inline constexpr std::uint16_t c_istd = 0x4A30;
inline constexpr std::uint16_t c_pic_location = 0x6A03;
inline constexpr std::uint16_t t_def_table = 0xD608;
}  // namespace sprm

// Visits each sprm in order; a truncated last sprm ends the walk.
void walk_grpprl(ByteView grpprl, const std::function<void(std::uint16_t opcode, ByteView operand)>& visit);

// `data_stream` serves sprmPHugePapx; pass it empty for grpprls that came from the Data
// stream or the piece table.
void apply_sprm(ByteView grpprl, ByteView data_stream, ParagraphProps& props);

// Bold, italic and strike after the grpprl's toggles; 0x80/0x81 refer to `base`.
model::Style apply_toggle_sprms(ByteView grpprl, model::Style current, const model::Style& base);

// Whether the grpprl leaves its text marked as a tracked deletion, starting from `current`
// (styles never mark text deleted, so 0x80/0x81 refer to "not deleted").
bool apply_deletion_sprms(ByteView grpprl, bool current);

// Field by field: `over`'s set values win.
ParagraphProps lay_over(const ParagraphProps& over, const ParagraphProps& under);

}  // namespace ondrel::formats::doc
