#pragma once
// The state of one RTF body conversion: the group states that follow the braces, the open
// paragraph, fields, notes, pictures and formulas, the tables under construction and the
// output blocks.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <variant>
#include <vector>

#include "formats/rtf/lexer.h"
#include "formats/rtf/tables.h"
#include "model/document.h"
#include "model/list_nesting.h"
#include "shared/assets.h"
#include "shared/blockstyle.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::rtf {

enum class DestinationMode : std::uint8_t { body, list_text, field_instruction, bookmark_name, picture, math };
enum class OldListKind : std::uint8_t { none, bullet, numbered };

struct RtfGroupState {
  std::optional<std::int32_t> font;
  std::optional<std::int32_t> list_override;
  unsigned table_depth = 1;  // 0 acts as 1
  unsigned list_level = 0;
  model::Style style;
  model::Style paragraph_style_flags;
  std::int32_t uc_count = 1;
  std::optional<std::uint8_t> heading_level;
  bool in_table = false;
  bool skipping = false;
  BlockStyle block_style = BlockStyle::none;
  bool in_note = false;
  // Hidden text (v) and tracked deletions (deleted) are not part of what the document shows.
  bool hidden = false;
  bool deleted = false;
  DestinationMode mode = DestinationMode::body;
  OldListKind old_list_kind = OldListKind::none;
};

inline bool shows_text(const RtfGroupState& state) { return !state.skipping && !state.hidden && !state.deleted; }

struct RtfField {
  std::string instruction;
  std::size_t depth = 0;
  std::size_t first_inline = 0;
};

struct RtfNote {
  std::size_t depth = 0;
  std::size_t first_inline = 0;
  bool endnote = false;
};

struct RtfPicture {
  std::string hex_digits;
  std::optional<std::string_view> binary;
  std::size_t depth = 0;
  std::optional<std::pair<std::string_view, std::string_view>> kind;  // media type, extension
};

// A formula element under construction: an OMML local name (empty until a word names it) and
// its children, elements and texts in order.
struct MathNode {
  std::string name;
  std::vector<std::variant<std::unique_ptr<MathNode>, std::string>> children;
};

struct MathFrame {
  std::size_t depth = 0;
  std::unique_ptr<MathNode> element;
};

struct RtfCellDef {
  std::int64_t right_edge = 0;
  bool merge_first = false, merge_continue = false, vmerge_first = false, vmerge_continue = false;
};

struct RtfCell {
  std::vector<model::Block> blocks;
  RtfCellDef def;
};

struct RtfRow {
  std::vector<RtfCell> cells;
  bool header = false;
};

struct RtfTableLevel {
  std::vector<RtfRow> rows;
  std::vector<RtfCellDef> defs;
  std::vector<RtfCell> cells;
  RtfCellDef pending;  // merge flags for the next \cellx
  std::size_t next_cell = 0;
  bool header = false;
  // The open cell's content and its quote/code grouping.
  std::vector<model::Block> content;
  BlockStyleGrouper grouper;
};

// Counters per list key: nine levels, each set or not.
struct LevelCounter {
  bool set = false;
  std::uint64_t value = 0;
};
using ListCounters = std::unordered_map<std::int32_t, std::array<LevelCounter, 9>>;

inline constexpr std::size_t max_saved_groups = 4096;

struct RtfParser {
  RtfLexer lexer;
  const RtfDocumentTables* tables = nullptr;

  std::vector<RtfGroupState> group_stack;
  // Groups opened past max_saved_groups: counted, their states not saved, so a run of
  // opening braces cannot grow memory with the input. They act as part of the group around.
  std::size_t unsaved_groups = 0;
  bool unbalanced = false;
  RtfGroupState state;
  std::string pending_bytes;
  std::int32_t skip_countdown = 0;
  std::optional<std::uint16_t> pending_high_surrogate;

  std::vector<model::Inline> inlines;
  std::optional<std::string> list_text;
  std::string bookmark_name;
  std::vector<RtfField> fields;
  std::vector<RtfNote> note_stack;
  std::vector<model::Note> notes;
  std::optional<RtfPicture> picture;
  std::vector<MathFrame> math;  // empty: no formula open
  std::size_t math_start_depth = 0;
  bool display = false;

  std::vector<model::Block> blocks;
  BlockStyleGrouper grouper;
  std::vector<model::ListParagraph> pending_list;
  ListCounters counters;
  std::vector<RtfTableLevel> table_stack;
  AssetStore assets;

  std::size_t depth() const { return group_stack.size(); }
};

Result<void> convert_rtf_body(RtfParser& parser);

// Paragraphs and lists.
Result<void> finish_paragraph(RtfParser& parser);
void flush_pending_blocks(RtfParser& parser);
std::string leading_digits(std::string_view text);

// Tables; levels are 1-based.
RtfTableLevel& table_level(RtfParser& parser, std::size_t n);
void add_cell_def(RtfParser& parser, std::size_t n, std::int64_t right_edge);
void add_cell_paragraph(RtfParser& parser, std::size_t n, BlockStyle style, std::vector<model::Inline> inlines);
Result<void> end_cell(RtfParser& parser, std::size_t n);
Result<void> end_row(RtfParser& parser, std::size_t n);
Result<void> close_nested_table(RtfParser& parser, std::size_t n, std::size_t m);
bool cell_has_content(RtfParser& parser, std::size_t n);
Result<void> close_top_table(RtfParser& parser);
// What the reader closes after the body: open rows, nested tables, the top table.
Result<void> finish_rtf_tables(RtfParser& parser);

// Formulas.
bool is_omml_name(std::string_view name);
void close_math_groups(RtfParser& parser, std::size_t depth);
void rtf_math_to_latex(RtfParser& parser);

}  // namespace ondrel::formats::rtf
