// One w:tbl into one table block: merges resolved into spans, cells converted as containers,
// placed through the table builder.

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "formats/docx/context.h"
#include "formats/docx/names.h"
#include "model/table_builder.h"
#include "package/xml_query.h"
#include "shared/header_rows.h"

namespace ondrel::formats::docx {

using model::Block;
using package::XmlElement;

namespace {

// The upper bound for gridSpan, gridBefore and gridAfter, and for a span grown by horizontal
// merges.
constexpr std::uint64_t max_cell_span = 1000;

// One grid cell of a row before merges are resolved.
struct RowCell {
  // Cells joined from the right by hMerge continuations; their content is appended after this
  // cell's content.
  std::vector<const XmlElement*> merged;
  const XmlElement* element = nullptr;  // none: a skipped grid column
  std::uint64_t col_span = 1;
  std::uint64_t row_span = 1;
  // Set from vMerge when the cell continues the cell above. It is cleared again when nothing above
  // can be joined.
  bool continues_above = false;
  bool attached = false;  // a continuation joined to the cell above
};
using Row = std::vector<RowCell>;

// Accepts a null element, such as an absent trPr or tcPr, and returns no value then.
std::optional<std::string_view> child_val(const XmlElement* element, std::string_view name) {
  if (!element) return std::nullopt;
  const XmlElement* found = package::child(*element, w_ns, name);
  if (!found) return std::nullopt;
  return package::attr(*found, w_ns, "val");
}

// A missing or unreadable count gives 0, and a large one is capped: "+1" gives 1, and "1000000"
// gives 1000.
std::uint64_t row_grid_count(const XmlElement* trpr, std::string_view name) {
  auto val = child_val(trpr, name);
  if (!val) return 0;
  return std::min(read_decimal(*val, std::numeric_limits<std::uint64_t>::max()).value_or(0), max_cell_span);
}

// Collects the row's cells in order. It descends into sdtContent and customXml wrappers so that
// cells inside them keep their places.
void read_cell_properties(const XmlElement& container, Row& row) {
  for (const auto& node : container.children) {
    const XmlElement* element = node.element();
    if (!element || !element->ns || *element->ns != w_ns) continue;
    if (element->name == "sdt") {
      if (const XmlElement* content = package::child(*element, w_ns, "sdtContent")) read_cell_properties(*content, row);
      continue;
    }
    if (element->name == "customXml") {
      read_cell_properties(*element, row);
      continue;
    }
    if (element->name != "tc") continue;
    const XmlElement* tcpr = package::child(*element, w_ns, "tcPr");
    bool continues_above = false;
    bool horizontal_continue = false;
    std::uint64_t span = 1;
    if (tcpr) {
      if (const XmlElement* vmerge = package::child(*tcpr, w_ns, "vMerge")) {
        auto val = package::attr(*vmerge, w_ns, "val");
        // A vMerge without val, or with any val other than "restart", continues the cell above.
        continues_above = !val || *val != "restart";
      }
      if (auto val = child_val(tcpr, "gridSpan")) {
        // An unreadable span gives 1, and the clamp turns "0" into 1 and caps large values at
        // 1000.
        span = read_decimal(*val, std::numeric_limits<std::uint64_t>::max()).value_or(1);
        span = std::clamp<std::uint64_t>(span, 1, max_cell_span);
      }
      if (const XmlElement* hmerge = package::child(*tcpr, w_ns, "hMerge")) {
        auto val = package::attr(*hmerge, w_ns, "val");
        horizontal_continue = !val || *val != "restart";
      }
    }
    // A horizontal continuation widens the previous cell by its own span and gives its content to
    // that cell. If there is no previous cell, or it continues vertically, the continuation stands
    // as its own cell.
    if (horizontal_continue && !row.empty() && !row.back().continues_above) {
      row.back().col_span = std::min(row.back().col_span + span, max_cell_span);
      row.back().merged.push_back(element);
      continue;
    }
    row.push_back(RowCell{{}, element, span, 1, continues_above});
  }
}

// Adds slots to a budget kept in the shared state across all tables of the document. The sum
// saturates at the top of the range, so a huge charge cannot wrap round below the limit.
Result<void> charge_document(ConversionState& state, std::uint64_t slots) {
  constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();
  state.table_expansion = state.table_expansion > max_u64 - slots ? max_u64 : state.table_expansion + slots;
  if (state.table_expansion > limits::max_expansion) {
    return std::unexpected(resource_limit(Limit::max_expansion, "table cells exceed the document's expansion budget"));
  }
  return {};
}

}  // namespace

// Reads rows and cells, resolves vertical merges into row spans, places cells through the table
// builder and charges every slot against the document's budget. It returns no block when the
// table's grid is empty.
Result<std::vector<Block>> convert_table(const XmlElement& table, const DocxContext& context) {
  ConversionState& state = *context.state;
  std::vector<Row> rows;
  std::uint64_t header_count = 0;
  bool counting_headers = true;
  for (const auto& node : table.children) {
    const XmlElement* tr = node.element();
    if (!tr || !is_element(*tr, w_ns, "tr")) continue;
    const XmlElement* trpr = package::child(*tr, w_ns, "trPr");
    // Only the leading run of tblHeader rows is counted; the first row without it ends the
    // counting for good.
    if (counting_headers) {
      if (trpr && on_off_property(*trpr, "tblHeader") == OnOff::on) {
        ++header_count;
      } else {
        counting_headers = false;
      }
    }
    Row row;
    std::uint64_t before = row_grid_count(trpr, "gridBefore");
    std::uint64_t after = row_grid_count(trpr, "gridAfter");
    // Skipped columns become real slots: charge them before making them.
    if (auto charged = charge_document(state, before + after); !charged) return std::unexpected(charged.error());
    // Skipped leading columns become default cells with no element and a span of 1.
    row.resize(before);
    read_cell_properties(*tr, row);
    row.resize(row.size() + after);
    for (auto& cell : row) {
      // Every cell's column span is charged before any content is converted, so an oversized table
      // fails early.
      if (auto charged = charge_document(state, cell.col_span); !charged) return std::unexpected(charged.error());
    }
    rows.push_back(std::move(row));
  }

  // Vertical merges: each continuation joins the origin occupying its starting column above.
  std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> above;
  // The above map sends each grid column of the previous row to the (row, index) of the origin
  // cell covering it. A continuation is looked up by its starting column only.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> current;
    std::uint64_t column = 0;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      RowCell& cell = rows[r][c];
      std::optional<std::pair<std::size_t, std::size_t>> origin;
      if (cell.continues_above) {
        if (auto found = above.find(column); found != above.end()) {
          origin = found->second;
          // Row spans grow one row at a time. A restart cell followed by two continuation rows
          // ends with row_span 3.
          rows[origin->first][origin->second].row_span += 1;
          cell.attached = true;
        } else {
          // A continuation with nothing above becomes an ordinary cell. It is not recorded as an
          // origin, so a continuation directly below it is orphaned too.
          cell.continues_above = false;
        }
      } else {
        origin = std::make_pair(r, c);
      }
      if (origin) {
        // An attached continuation records its origin again for the columns it covers, so the next
        // row can extend the same chain.
        for (std::uint64_t k = 0; k < cell.col_span; ++k) current[column + k] = *origin;
      }
      column += cell.col_span;
    }
    above = std::move(current);
  }

  model::TableBuilder builder;
  for (auto& row : rows) {
    builder.start_row();
    for (auto& cell : row) {
      if (cell.attached) {
        // An attached continuation becomes one empty slot per column it covers; its own content is
        // never converted.
        for (std::uint64_t k = 0; k < cell.col_span; ++k) {
          if (auto pushed = builder.push_empty_cell(); !pushed) return std::unexpected(pushed.error());
        }
        continue;
      }
      std::vector<Block> blocks;
      // Skipped grid columns have no element and give an empty cell.
      if (cell.element) {
        auto converted = convert_body(*cell.element, context);
        if (!converted) return std::unexpected(converted.error());
        blocks = std::move(*converted);
      }
      for (const XmlElement* merged : cell.merged) {
        auto converted = convert_body(*merged, context);
        if (!converted) return std::unexpected(converted.error());
        for (auto& block : *converted) blocks.push_back(std::move(block));
      }
      // Spans go to the model as 32-bit values, clamped to between 1 and the 32-bit maximum.
      auto to_u32 = [](std::uint64_t v) {
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(v, 1, std::numeric_limits<std::uint32_t>::max()));
      };
      model::Cell placed{std::move(blocks), to_u32(cell.col_span), to_u32(cell.row_span)};
      if (auto pushed = builder.push_cell(std::move(placed)); !pushed) return std::unexpected(pushed.error());
    }
  }
  auto finished = builder.finish_table(model::TableKind::data);
  if (!finished) return std::unexpected(finished.error());
  // The builder's own expansion is charged to the same budget after the table is finished.
  if (auto charged = charge_document(state, builder.expansion()); !charged) return std::unexpected(charged.error());
  if (finished->grid.empty()) return std::vector<Block>{};
  // Header rows are inferred from the finished grid, using the leading tblHeader count as input.
  finished->header_rows = infer_header_rows(finished->grid, header_count);
  std::vector<Block> result;
  result.push_back(Block::table(std::move(*finished)));
  return result;
}

}  // namespace ondrel::formats::docx
