// The text conversion of one character range: paragraphs, headings, lists, tables, fields,
// note references and pictures.
#include <algorithm>
#include <utility>

#include "formats/doc/context.h"
#include "formats/doc/le.h"
#include "model/list_nesting.h"
#include "model/plain_text.h"
#include "shared/core/log.h"
#include "shared/core/utf8.h"
#include "shared/fields.h"
#include "shared/grid.h"
#include "shared/officeart.h"

namespace ondrel::formats::doc {
namespace {

using model::Block;
using model::Inline;

constexpr std::string_view log_target = "ondrel::formats::doc";
// is_list_ilfo treats this value like 0: a paragraph carrying either is not a list item.
constexpr std::int16_t ilfo_none_marker = -2047;  // 0xF801
// Deeper fields are read as part of the innermost kept one, so nested links stay shallow.
constexpr std::size_t max_field_depth = 32;

// One open field: text before its separator mark collects as plain instruction text, inlines after
// it as the result.
struct FieldFrame {
  std::string instruction;
  std::vector<Inline> result;
  bool in_result = false;
};

// Builds one paragraph's inlines. Characters gather in pending_text under current_style and become
// one text inline when the style changes or any other inline, field mark or close arrives. While
// fields are open, output goes to the innermost frame; fields_past_depth counts begin marks past
// max_field_depth so their separator and end marks leave the kept frames alone.
struct ParagraphBuilder {
  std::vector<Inline> inlines;
  std::vector<FieldFrame> fields;
  std::size_t fields_past_depth = 0;
  std::string pending_text;
  model::Style current_style;

  void flush_text() {
    if (pending_text.empty()) return;
    Inline text = Inline::text(std::move(pending_text), current_style);
    pending_text.clear();
    if (fields.empty()) {
      inlines.push_back(std::move(text));
    } else if (fields.back().in_result) {
      fields.back().result.push_back(std::move(text));
    } else {
      // Inside a field code the text loses its style and is appended to the instruction string.
      model::append_plain_text({text}, fields.back().instruction);
    }
  }

  // An inline arriving inside a field code, such as a line break or picture, is dropped.
  void deliver(Inline inline_) {
    if (fields.empty()) inlines.push_back(std::move(inline_));
    else if (fields.back().in_result) fields.back().result.push_back(std::move(inline_));
  }

  void add_inline(Inline inline_) {
    flush_text();
    deliver(std::move(inline_));
  }

  // Consecutive characters with equal style merge into one text inline; "bold plain" with a bold
  // run over "bold" gives two.
  void write(char32_t c, const model::Style& style) {
    if (style != current_style) {
      flush_text();
      current_style = style;
    }
    utf8::append(pending_text, c);
  }

  void begin_field() {
    flush_text();
    // Past the cap only the count grows, so the deeper field's code and result flow as text into
    // the innermost kept frame.
    if (fields.size() >= max_field_depth) {
      ++fields_past_depth;
      return;
    }
    fields.emplace_back();
  }

  void separate_field() {
    flush_text();
    // While a too-deep field is open, its separator must not switch the kept frame into result
    // mode.
    if (fields_past_depth == 0 && !fields.empty()) fields.back().in_result = true;
  }

  void end_field() {
    flush_text();
    if (fields_past_depth > 0) {
      --fields_past_depth;
      return;
    }
    // An end mark with no open field, such as a stray one after a separator-less field, is
    // ignored.
    if (fields.empty()) return;
    FieldFrame frame = std::move(fields.back());
    fields.pop_back();
    // The instruction turns the result into inlines (a HYPERLINK wraps them in a link) that go to
    // the enclosing field or the paragraph; a field without a separator has an empty result.
    for (auto& inline_ : apply_field_instruction(frame.instruction, std::move(frame.result))) deliver(std::move(inline_));
  }

  std::vector<Inline> close() {
    flush_text();
    // Unclosed fields are closed innermost first so their results survive, then the builder is
    // reset, style included, for the next paragraph.
    fields_past_depth = 0;
    while (!fields.empty()) end_field();
    std::vector<Inline> out = std::move(inlines);
    *this = ParagraphBuilder{};
    return out;
  }
};

// An empty list counts as blank.
bool all_blank(const std::vector<Inline>& inlines) {
  return std::all_of(inlines.begin(), inlines.end(), [](const Inline& i) { return model::inline_is_blank(i); });
}

bool keeps_structure(char32_t c) {
  // The characters that step keeps even under a tracked deletion.
  return c == 0x07 || c == 0x0C || c == 0x0E || c == 0x13 || c == 0x14 || c == 0x15;
}

bool is_list_ilfo(const ParagraphProps& props) {
  return props.ilfo && *props.ilfo != 0 && *props.ilfo != ilfo_none_marker;
}

// One table row's cells; def comes from the row-end mark and is absent for a row left unterminated
// when the range ends.
struct Row {
  std::vector<std::vector<Block>> cells;
  std::optional<TableDef> def;
};

// Turns characters into blocks in one pass. Body paragraphs go to blocks_ directly, through
// pending_list_ (list items awaiting nesting) or through body_styles_; table text climbs from
// cell_content_ to row_cells_ to rows_ and becomes one table when a body paragraph or the end
// arrives; drop_cap_ holds a drop cap until the next paragraph.
class TextConverter {
 public:
  explicit TextConverter(DocContext& context) : context_(context) {}

  Result<std::vector<Block>> run(std::size_t start, std::size_t end) {
    // Clamped so an end past the text stops at the last character; a start at or past end runs no
    // steps.
    end = std::min(end, context_.chars.size());
    for (std::size_t i = start; i < end; ++i) {
      if (auto status = step(i); !status) return std::unexpected(status.error());
    }
    // Text after the last paragraph mark has no mark of its own; the table is flushed first so
    // that such text follows the table rather than entering it.
    auto trailing = builder_.close();
    cell_styles_.flush_styled_run(cell_content_);
    if (auto status = flush_table(); !status) return std::unexpected(status.error());
    if (!all_blank(trailing)) {
      take_drop_cap(trailing);
      flush_body();
      blocks_.push_back(Block::paragraph(std::move(trailing)));
    }
    flush_body();
    return std::move(blocks_);
  }

 private:
  Result<void> step(std::size_t i) {
    const char32_t c = context_.chars[i];
    const std::uint32_t fc = context_.char_fcs[i];
    // Tracked deletions are left out (a deleted paragraph mark joins its paragraph to the
    // next, as accepting the deletion would); cell, section and field marks stay so that the
    // structure around deleted text holds.
    if (!keeps_structure(c) && char_is_deleted(context_, fc, i)) return {};
    // Checked after the deletion test, so a deleted note reference is dropped; the reference
    // replaces whatever character stands at that index.
    if (auto note = context_.note_refs.find(i); note != context_.note_refs.end()) {
      builder_.add_inline(Inline::note_ref(note->second));
      return {};
    }
    switch (c) {
      case 0x01: return picture(fc);
      case 0x07:
      case 0x0C:
      case 0x0D:
      case 0x0E: return paragraph_mark(c, fc, i);
      case 0x09: builder_.write(U' ', char_style_at(context_, fc, i)); return {};
      case 0x0B: builder_.add_inline(Inline::line_break()); return {};
      case 0x13: builder_.begin_field(); return {};
      case 0x14: builder_.separate_field(); return {};
      case 0x15: builder_.end_field(); return {};
      case 0x1E: builder_.write(U'-', char_style_at(context_, fc, i)); return {};
      default: break;
    }
    // Remaining C0 controls and the range 0x7F-0x9F are dropped, e.g. 0x85 and 0x9F.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return {};
    builder_.write(c, char_style_at(context_, fc, i));
    return {};
  }

  Result<void> picture(std::uint32_t fc) {
    const auto& runs = context_.chpx_runs;
    // chpx_runs must be sorted by fc_first: upper_bound finds the first run starting after fc and
    // the one before it is the candidate, e.g. runs [0,4) and [4,8) with fc 5 give [4,8).
    auto after = std::upper_bound(runs.begin(), runs.end(), fc,
                                  [](std::uint32_t value, const PropRun& run) { return value < run.fc_first; });
    // An fc before the first run, or in a gap past the candidate's fc_lim, has no properties and
    // so no picture.
    if (after == runs.begin() || fc >= (after - 1)->fc_lim) return {};
    const Bytes& grpprl = (after - 1)->grpprl;
    if (grpprl.size() < 2) return {};
    std::optional<std::uint32_t> offset;
    walk_grpprl(grpprl, [&](std::uint16_t opcode, ByteView operand) {
      // A later c_pic_location with a 4-byte operand overwrites an earlier one.
      if (opcode == sprm::c_pic_location && operand.size() == 4) offset = le_u32(operand, 0);
    });
    if (!offset) return {};
    const ByteView data = context_.data_stream;
    // The Data stream must hold the 4-byte lcb and 2-byte header length, then the whole lcb
    // counted from the offset.
    if (!fits(data, *offset, 6)) return {};
    const std::uint32_t lcb = le_u32(data, *offset);
    const std::uint16_t cb_header = le_u16(data, std::uint64_t{*offset} + 4);
    if (!fits(data, *offset, lcb)) {
      log::debug(log_target, "picture data out of bounds in the Data stream");
      return {};
    }
    // A picture met again reuses its first result instead of inflating once more.
    auto known = context_.pictures.find(*offset);
    // Unsupported pictures are cached too, as an empty id, so they are not read again.
    if (known == context_.pictures.end()) {
      auto id = read_picture(*offset, lcb, cb_header);
      if (!id) return std::unexpected(id.error());
      known = context_.pictures.emplace(*offset, *id).first;
    }
    if (known->second) builder_.add_inline(Inline::image("", model::ImageSource::asset(*known->second)));
    return {};
  }

  Result<std::optional<std::uint64_t>> read_picture(std::uint32_t offset, std::uint32_t lcb, std::uint16_t cb_header) {
    const ByteView data = context_.data_stream;
    // The header length is capped at lcb so the payload never starts past the picture; lcb 26 with
    // cb_header 6 leaves 20 payload bytes.
    const std::size_t from = std::size_t{offset} + std::min<std::uint32_t>(cb_header, lcb);
    const ByteView payload = data.subspan(from, std::size_t{offset} + lcb - from);
    // The decoder may produce at most the per-picture cap or the room left under the total asset
    // limit, whichever is smaller.
    const std::uint64_t budget = std::min<std::uint64_t>(
        officeart::max_picture_output, limits::max_asset_total_bytes - context_.assets.retained());
    auto blip = officeart::read_officeart_image(payload, budget);
    if (!blip) {
      log::debug(log_target, "skipping picture with no supported blip payload");
      return std::optional<std::uint64_t>{};
    }
    // Named after the Data-stream offset, e.g. data/pic0.png; a failure here aborts the
    // conversion, unlike an unreadable blip, which is only logged.
    auto id = context_.assets.add_asset(std::string(blip->media_type),
                                        fmt::format("data/pic{}.{}", offset, blip->extension), blip->bytes());
    if (!id) return std::unexpected(id.error());
    return std::optional<std::uint64_t>{*id};
  }

  Result<void> paragraph_mark(char32_t c, std::uint32_t fc, std::size_t i) {
    const EffectiveParagraph effective = effective_paragraph(context_, fc, i);
    // An istd with no entry in styles falls back to default_style.
    auto found = context_.styles.find(effective.istd);
    const DocStyle& style = found == context_.styles.end() ? context_.default_style : found->second;
    // Closing first completes the paragraph's pending text and open fields before it is routed to
    // a table or the body.
    std::vector<Inline> inlines = builder_.close();
    const ParagraphProps& props = effective.props;
    if (c == 0x07 || props.in_table.value_or(false)) {
      table_paragraph(c, props, style, std::move(inlines));
      return {};
    }
    return body_paragraph(props, style, std::move(inlines));
  }

  // Unstyled paragraphs end the styled run first to keep order, and blank ones are dropped; styled
  // ones join the grouped run.
  void add_cell_paragraph(const DocStyle& style, std::vector<Inline> inlines) {
    if (style.block_style == BlockStyle::none) {
      cell_styles_.flush_styled_run(cell_content_);
      if (!all_blank(inlines)) cell_content_.push_back(Block::paragraph(std::move(inlines)));
    } else {
      cell_styles_.push_styled_paragraph(style.block_style, std::move(inlines), cell_content_);
    }
  }

  void table_paragraph(char32_t c, const ParagraphProps& props, const DocStyle& style, std::vector<Inline> inlines) {
    // Pending body lists and styled runs are flushed so they come before the table.
    flush_body();
    // Nested-table content is flattened into the current outer cell, as are ordinary paragraph
    // marks inside a cell.
    const bool nested = props.table_depth.value_or(0) > 1 || props.inner_cell.value_or(false) ||
                        props.inner_row_end.value_or(false);
    if (nested || c != 0x07) {
      add_cell_paragraph(style, std::move(inlines));
      return;
    }
    // A cell mark that does not end the row closes the cell; cell_content_ is cleared after the
    // move so it can be filled again.
    if (!props.row_end.value_or(false)) {
      add_cell_paragraph(style, std::move(inlines));
      cell_styles_.flush_styled_run(cell_content_);
      row_cells_.push_back(std::move(cell_content_));
      cell_content_.clear();
      return;
    }
    // The row-end mark closes the row with its table definition; a row-end with no cells before it
    // adds nothing.
    cell_styles_.flush_styled_run(cell_content_);
    if (!row_cells_.empty()) {
      rows_.push_back(Row{std::move(row_cells_), props.table_def});
      row_cells_.clear();
    }
  }

  Result<void> flush_table() {
    // A cell or row still open when the range ends is kept, without a definition.
    if (!cell_content_.empty()) {
      row_cells_.push_back(std::move(cell_content_));
      cell_content_.clear();
    }
    if (!row_cells_.empty()) {
      rows_.push_back(Row{std::move(row_cells_), std::nullopt});
      row_cells_.clear();
    }
    if (rows_.empty()) return {};
    std::vector<GridRow> grid;
    for (auto& row : rows_) {
      GridRow out;
      out.is_header = row.def && row.def->header;
      for (std::size_t k = 0; k < row.cells.size(); ++k) {
        GridCell cell{.blocks = std::move(row.cells[k])};
        // Without a definition the edges fall back to (k + 1) * 1000, so the third cell ends at
        // 3000.
        cell.right_edge = row.def && k + 1 < row.def->cell_edges.size() ? row.def->cell_edges[k + 1]
                                                                       : static_cast<std::int64_t>(k + 1) * 1000;
        if (row.def && k < row.def->cell_merges.size()) {
          const CellMerge& merge = row.def->cell_merges[k];
          cell.merge_first = merge.horizontal_first;
          cell.merge_continue = merge.horizontal_merged;
          cell.vmerge_first = merge.vertical_first;
          cell.vmerge_continue = merge.vertical_merged;
        }
        out.cells.push_back(std::move(cell));
      }
      grid.push_back(std::move(out));
    }
    rows_.clear();
    auto table = build_grid_table(std::move(grid));
    if (!table) return std::unexpected(table.error());
    // build_grid_table may give no table, in which case nothing is added.
    if (*table) blocks_.push_back(std::move(**table));
    return {};
  }

  void flush_body() {
    // The styled run goes first, then the pending list, then a drop cap that found no paragraph
    // after it, kept as a paragraph of its own.
    body_styles_.flush_styled_run(blocks_);
    model::append_nested_lists(blocks_, pending_list_);
    if (!drop_cap_.empty()) blocks_.push_back(Block::paragraph(std::exchange(drop_cap_, {})));
  }

  // The letters of a drop cap before it start the paragraph.
  void take_drop_cap(std::vector<Inline>& inlines) {
    if (drop_cap_.empty()) return;
    inlines.insert(inlines.begin(), std::make_move_iterator(drop_cap_.begin()), std::make_move_iterator(drop_cap_.end()));
    drop_cap_.clear();
  }

  Result<void> body_paragraph(const ParagraphProps& props, const DocStyle& style, std::vector<Inline> inlines) {
    // Any body paragraph ends the table before it.
    if (auto status = flush_table(); !status) return status;
    // A drop cap is a paragraph of its own holding the first letters of the next one.
    if (props.drop_cap.value_or(false) && !all_blank(inlines)) {
      for (auto& inline_ : inlines) drop_cap_.push_back(std::move(inline_));
      return {};
    }
    take_drop_cap(inlines);
    // A styled paragraph ends the pending list but joins the open styled run.
    if (style.block_style != BlockStyle::none) {
      model::append_nested_lists(blocks_, pending_list_);
      body_styles_.push_styled_paragraph(style.block_style, std::move(inlines), blocks_);
      return {};
    }
    // A blank paragraph ends lists and styled runs, so numbering continues in a new list block
    // afterwards.
    if (all_blank(inlines)) {
      flush_body();
      return {};
    }
    std::optional<std::uint8_t> heading = style.heading_level;
    // A style's heading level wins over the paragraph's outline; outline 0 means no heading here.
    if (!heading && props.outline && *props.outline != 0) heading = *props.outline;
    const unsigned ilvl = props.ilvl.value_or(0);
    // ilvl is clamped only to index levels; the unclamped ilvl still goes to the counters and the
    // list item.
    const unsigned level = std::min(ilvl, 8u);
    if (heading) {
      flush_body();
      clear_emphasis(inlines, style.character);
      if (is_list_ilfo(props)) {
        // The 16-bit ilfo is read as unsigned before widening, so a negative value becomes a large
        // key instead of sign-extending.
        const auto ilfo = static_cast<std::uint32_t>(static_cast<std::uint16_t>(*props.ilfo));
        auto list = context_.lists.find(ilfo);
        if (list != context_.lists.end()) {
          const auto& marker = list->second.levels[level].marker;
          // A numbered heading gets its label or marker text plus a space in front of the text;
          // bullets add nothing.
          if (marker && *marker != model::ListMarker::bullet) {
            ListNumber number = next_list_number(context_.counters, ilfo, list->second, ilvl);
            std::string label = number.label ? *number.label : model::marker_text(*marker, number.ordinal);
            inlines.insert(inlines.begin(), Inline::text(label + " "));
          }
        }
      }
      blocks_.push_back(Block::heading(*heading, std::move(inlines)));
      return {};
    }
    if (is_list_ilfo(props)) {
      const auto ilfo = static_cast<std::uint32_t>(static_cast<std::uint16_t>(*props.ilfo));
      auto found = context_.lists.find(ilfo);
      // An ilfo absent from lists still makes an item, built from fallback_doc_list.
      const DocList list = found != context_.lists.end() ? found->second : fallback_doc_list(ilfo);
      const auto& marker = list.levels[level].marker;
      if (marker) {
        body_styles_.flush_styled_run(blocks_);
        model::ListParagraph item;
        item.list_id = static_cast<std::uint32_t>(list.list_id);
        item.marker = *marker;
        item.level = ilvl;
        if (*marker == model::ListMarker::bullet) {
          item.ordinal = 0;
        } else {
          // context_.counters persists across paragraphs, so a list broken by a blank paragraph
          // resumes its count.
          ListNumber number = next_list_number(context_.counters, ilfo, list, ilvl);
          item.ordinal = number.ordinal;
          item.marker_label = std::move(number.label);
        }
        item.blocks.push_back(Block::paragraph(std::move(inlines)));
        pending_list_.push_back(std::move(item));
        return {};
      }
    }
    flush_body();
    blocks_.push_back(Block::paragraph(std::move(inlines)));
    return {};
  }

  DocContext& context_;
  std::vector<Block> blocks_;
  std::vector<model::ListParagraph> pending_list_;
  BlockStyleGrouper body_styles_;
  BlockStyleGrouper cell_styles_;
  std::vector<Block> cell_content_;
  std::vector<std::vector<Block>> row_cells_;
  std::vector<Row> rows_;
  std::vector<Inline> drop_cap_;
  ParagraphBuilder builder_;
};

}  // namespace

// Each call uses a fresh converter; counters, the picture cache and assets held in the context
// carry over between calls.
Result<std::vector<Block>> convert_doc_text(DocContext& context, std::size_t start, std::size_t end) {
  return TextConverter(context).run(start, end);
}

}  // namespace ondrel::formats::doc
