/*
 * Converts ODF table elements into model tables and spreadsheets into sequences of such tables.
 * Form check boxes declared in the table are read into a map by id first, so cells that reference
 * them can include them. collect_odf_rows then walks rows and row groups, and read_odf_row turns
 * each row into cells pushed through a model::TableBuilder. Every row of a table shares one
 * OdfTableState, which holds the growth budgets for repetition, spans and duplicated text. Blank
 * rows and blank cells are held back and are only built once content follows them. Typed cell
 * values and ISO-style durations are rendered as text when a cell shows nothing.
 */
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "formats/odf/names.h"
#include "formats/odf/odf.h"
#include "model/plain_text.h"
#include "model/table_builder.h"
#include "package/xml_query.h"
#include "shared/core/limits.h"
#include "shared/core/log.h"
#include "shared/core/text.h"
#include "shared/header_rows.h"

namespace ondrel::formats::odf {

using package::XmlElement;

namespace {

constexpr std::uint64_t max_u64 = std::numeric_limits<std::uint64_t>::max();

// Clamps at the maximum instead of wrapping: a = max-1 and b = 5 gives a > max-5, so the result is
// max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > max_u64 - b ? max_u64 : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  // b > max/a exactly when a*b would overflow. A zero a skips the test and gives 0.
  if (a != 0 && b > max_u64 / a) return max_u64;
  return a * b;
}

// One state per table, shared by every row, including rows inside nested row groups. The counters
// are cumulative, so many moderate repeats can exhaust a budget as surely as one large repeat.
struct OdfTableState {
  model::TableBuilder builder;
  // The transparent comparator std::less<> lets find take a string_view id from a cell without
  // building a string.
  std::map<std::string, std::vector<model::Inline>, std::less<>> checkboxes;
  std::uint64_t repeat_slots = 0;
  std::uint64_t repeated_text_bytes = 0;
  std::uint64_t pending_blank_rows = 0;
  std::uint64_t header_rows = 0;
  std::uint64_t rows = 0;

  // Every slot that repetition or a span creates is charged before it exists.
  Result<void> charge_slots(std::uint64_t slots) {
    // The slot count saturates, so a huge count stays above the limit instead of wrapping back
    // below it.
    repeat_slots = saturating_add(repeat_slots, slots);
    if (repeat_slots > limits::max_expansion) {
      return std::unexpected(
          resource_limit(Limit::max_expansion, "table repeat expansion exceeds the content budget"));
    }
    return {};
  }
  // rows counts every started row. collect_odf_rows compares it before and after a header group to
  // learn how many header rows there are.
  void start_row() {
    builder.start_row();
    ++rows;
  }
};

// Model nodes (blocks, inlines, list items, table slots) below a cell: what each extra copy of
// a repeated cell costs beyond its slot, whatever text it holds.
std::uint64_t inline_nodes(const std::vector<model::Inline>& inlines) {
  // Each inline counts once, and a link adds its own content recursively. A link that holds two
  // texts, next to one plain text, gives 1 + 1 + 2 = 4.
  std::uint64_t count = 0;
  for (const auto& item : inlines) {
    count = saturating_add(count, 1);
    if (const auto* link = item.get_if<model::Inline::Link>()) count = saturating_add(count, inline_nodes(link->content));
  }
  return count;
}

std::uint64_t block_nodes(const std::vector<model::Block>& blocks) {
  // A block counts once, plus what it contains: a heading or paragraph adds its inlines, a list
  // adds 1 per item plus that item's blocks, a table adds 1 per slot plus each cell's blocks, and
  // a quote adds its blocks. Any other kind of block counts as 1. A paragraph with one text inline
  // gives 2, which is the plain cell baseline subtracted in read_odf_row.
  std::uint64_t count = 0;
  for (const auto& block : blocks) {
    count = saturating_add(count, 1);
    if (const auto* heading = block.get_if<model::Block::Heading>()) {
      count = saturating_add(count, inline_nodes(heading->content));
    } else if (const auto* paragraph = block.get_if<model::Block::Paragraph>()) {
      count = saturating_add(count, inline_nodes(paragraph->content));
    } else if (const auto* list = block.get_if<model::Block::ListBlock>()) {
      for (const auto& item : list->list.items) count = saturating_add(count, saturating_add(1, block_nodes(item.blocks)));
    } else if (const auto* table = block.get_if<model::Block::TableBlock>()) {
      for (const auto& row : table->table.grid) {
        for (const auto& slot : row) {
          count = saturating_add(count, 1);
          if (const auto* cell = slot.cell()) count = saturating_add(count, block_nodes(cell->blocks));
        }
      }
    } else if (const auto* quote = block.get_if<model::Block::BlockQuote>()) {
      count = saturating_add(count, block_nodes(quote->blocks));
    }
  }
  return count;
}

// One cell element of a row, converted once and then reused for every copy of a repeated row.
// repeat is the column repetition; text_len and extra_nodes feed the duplication budgets.
struct OdfCell {
  bool covered = false;
  std::vector<model::Block> blocks;
  std::uint64_t repeat = 1;
  std::uint64_t text_len = 0;
  std::uint64_t extra_nodes = 0;  // nodes beyond the one paragraph with one inline a plain cell has
  std::uint32_t col_span = 1;
  std::uint32_t row_span = 1;
};

std::uint64_t repeat_count(const XmlElement& element, std::string_view name) {
  // A missing, unreadable or zero count gives 1, so every row or cell element stands for at least
  // one copy. Large counts are accepted here and are limited by the budgets instead.
  auto text = package::attr(element, table_ns, name);
  if (!text) return 1;
  auto value = parse_odf_unsigned(*text);
  return value && *value != 0 ? *value : 1;
}

std::uint32_t span_count(const XmlElement& element, std::string_view name) {
  // Like repeat_count, but a value that does not fit in 32 bits also falls back to 1.
  auto text = package::attr(element, table_ns, name);
  if (!text) return 1;
  auto value = parse_odf_unsigned(*text);
  if (!value || *value == 0 || *value > std::numeric_limits<std::uint32_t>::max()) return 1;
  return static_cast<std::uint32_t>(*value);
}

// Decimal floating point with optional sign, fraction and exponent, or inf/infinity/nan in any
// case; no surrounding white space.
std::optional<double> parse_double(std::string_view text) {
  // from_chars does not accept a leading '+', so the sign is removed by hand first. A second sign
  // after it is rejected, because from_chars would otherwise read "+-3" as -3.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  // Rejects both an empty attribute and a lone "+".
  if (text.empty()) return std::nullopt;
  double value = 0;
  // The general format accepts fixed and exponent forms such as "1e21", and from_chars also reads
  // inf, infinity and nan in any case, which gives "-inf" for "-Infinity".
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars skips no white space, so " 3" stops at once and is rejected, and trailing
  // characters are rejected the same way.
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large becomes infinite, too small zero, as a reader of the value would see it.
    std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::string shortest_decimal(double value) {
  // NaN loses any sign and is spelled "NaN", while infinities keep theirs as "inf" or "-inf".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // to_chars in fixed format without a precision writes the shortest text that reads back to the
  // same double. The longest finite case, the smallest subnormal with its sign, takes well under
  // 400 characters. Examples: 1e21 gives "1000000000000000000000" and -0 gives "-0".
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}

std::optional<std::string> value_text(const XmlElement& cell) {
  // Returns nullopt when the value-type is missing or not one of those handled, or when its
  // attribute is missing or unreadable. read_odf_row only asks for this text when the cell's
  // visible content is blank.
  auto type = package::attr(cell, office_ns, "value-type");
  if (!type) return std::nullopt;
  auto number = [&]() -> std::optional<double> {
    auto text = package::attr(cell, office_ns, "value");
    return text ? parse_double(*text) : std::nullopt;
  };
  if (*type == "date") {
    // Dates are kept exactly as written, without being checked.
    if (auto date = package::attr(cell, office_ns, "date-value")) return std::string(*date);
  } else if (*type == "time") {
    if (auto time = package::attr(cell, office_ns, "time-value")) return format_odf_duration(*time);
  } else if (*type == "float") {
    if (auto value = number()) return shortest_decimal(*value);
  } else if (*type == "percentage") {
    // The product is not exact in binary: 0.07 * 100 gives 7.000000000000001, and that is what is
    // shown.
    if (auto value = number()) return shortest_decimal(*value * 100.0) + "%";
  } else if (*type == "currency") {
    if (auto value = number()) {
      std::string text = shortest_decimal(*value);
      auto currency = package::attr(cell, office_ns, "currency");
      // An empty currency code is left out together with its separating space.
      if (currency && !currency->empty()) text += " " + std::string(*currency);
      return text;
    }
  } else if (*type == "string") {
    if (auto text = package::attr(cell, office_ns, "string-value")) return std::string(*text);
  } else if (*type == "boolean") {
    // Only the exact lowercase "true" gives TRUE; any other text, "TRUE" included, gives FALSE.
    if (auto flag = package::attr(cell, office_ns, "boolean-value")) return std::string(*flag == "true" ? "TRUE" : "FALSE");
  }
  return std::nullopt;
}

bool blocks_are_blank(const std::vector<model::Block>& blocks) {
  // An empty vector counts as blank. Any block that is not a paragraph counts as content, and so
  // does any inline that model::inline_is_blank rejects.
  for (const auto& block : blocks) {
    const auto* paragraph = block.get_if<model::Block::Paragraph>();
    if (!paragraph) return false;
    for (const auto& item : paragraph->content) {
      if (!model::inline_is_blank(item)) return false;
    }
  }
  return true;
}

void read_checkboxes(const XmlElement& table, OdfTableState& state) {
  // Only office:forms elements that are direct children of the table are searched, but check boxes
  // may sit at any depth inside them.
  for (const auto& node : table.children) {
    const XmlElement* forms = node.element();
    if (!forms || !is_element(*forms, office_ns, "forms")) continue;
    for (const auto& inner : package::descendants(*forms)) {
      const XmlElement* box = inner.element();
      if (!box || !is_element(*box, form_ns, "checkbox")) continue;
      auto id = package::attr_ns(*box, xml_ns, "id");
      // xml:id is preferred, and form:id is the fallback; a box with neither is skipped.
      if (!id) id = package::attr(*box, form_ns, "id");
      if (!id) continue;
      auto state_text = package::attr(*box, form_ns, "current-state");
      // A missing state counts as unchecked. A state other than "checked" or "unchecked" drops the
      // box entirely, so controls that reference it add nothing.
      if (!state_text) state_text = package::attr(*box, form_ns, "state");
      bool checked = false;
      if (state_text) {
        if (*state_text == "checked") {
          checked = true;
        } else if (*state_text != "unchecked") {
          continue;
        }
      }
      std::vector<model::Inline> inlines{model::Inline::checkbox(checked)};
      if (auto label = package::attr(*box, form_ns, "label")) {
        std::string cleaned = clean_text(*label);
        // A label is cleaned and appended after a space; a label that is empty after cleaning adds
        // nothing.
        if (!cleaned.empty()) inlines.push_back(model::Inline::text(" " + cleaned));
      }
      // A later box with the same id replaces the earlier one.
      state.checkboxes.insert_or_assign(std::string(*id), std::move(inlines));
    }
  }
}

void add_checkboxes(const XmlElement& cell, const OdfTableState& state, std::vector<model::Block>& blocks) {
  // Only draw:control elements that are direct children of the cell are used, matched by their
  // draw:control attribute; unknown ids are skipped.
  if (state.checkboxes.empty()) return;
  for (const auto& node : cell.children) {
    const XmlElement* control = node.element();
    if (!control || !is_element(*control, draw_ns, "control")) continue;
    auto id = package::attr(*control, draw_ns, "control");
    if (!id) continue;
    auto found = state.checkboxes.find(*id);
    if (found == state.checkboxes.end()) continue;
    // Appends to the cell's last paragraph after a space ("Terms", " ", box, " Agree"). If the
    // cell has no blocks, or its last block is not a paragraph, a new paragraph holds the box
    // instead.
    auto* paragraph = blocks.empty() ? nullptr : blocks.back().get_if<model::Block::Paragraph>();
    if (paragraph) {
      paragraph->content.push_back(model::Inline::text(" "));
      for (const auto& item : found->second) paragraph->content.push_back(item);
    } else {
      blocks.push_back(model::Block::paragraph(found->second));
    }
  }
}

bool row_is_blank(const XmlElement& row) {
  // A row is blank when it has no covered cells, and every table-cell in it has no span, no
  // value-type and no children at all. An empty text:p child therefore makes the row non-blank.
  // Other elements are ignored.
  for (const auto& node : row.children) {
    const XmlElement* cell = node.element();
    if (!cell) continue;
    if (is_element(*cell, table_ns, "covered-table-cell")) return false;
    if (!is_element(*cell, table_ns, "table-cell")) continue;
    if (package::attr(*cell, table_ns, "number-columns-spanned") || package::attr(*cell, table_ns, "number-rows-spanned") ||
        package::attr(*cell, office_ns, "value-type") || !cell->children.empty()) {
      return false;
    }
  }
  return true;
}

Result<void> read_odf_row(const XmlElement& row, OdfContext& context, OdfTableState& state, std::uint64_t repeat) {
  if (row_is_blank(row)) {
    // Blank rows only exist once something follows them: a sheet's blank tail costs nothing.
    state.pending_blank_rows = saturating_add(state.pending_blank_rows, repeat);
    return {};
  }
  if (std::uint64_t pending = state.pending_blank_rows; pending > 0) {
    // Once content follows, the held-back blank rows are charged first and then started as empty
    // rows with no cells pushed. One blank run of 1048560 rows between two text rows gives 1048562
    // rows.
    if (auto charged = state.charge_slots(pending); !charged) return charged;
    for (std::uint64_t i = 0; i < pending; ++i) state.start_row();
    state.pending_blank_rows = 0;
  }

  // The cells are converted once, and the same vector is pushed for every copy of the row.
  std::vector<OdfCell> cells;
  for (const auto& node : row.children) {
    const XmlElement* element = node.element();
    if (!element) continue;
    std::uint64_t columns = repeat_count(*element, "number-columns-repeated");
    if (is_element(*element, table_ns, "covered-table-cell")) {
      cells.push_back(OdfCell{true, {}, columns, 0, 0, 1, 1});
    } else if (is_element(*element, table_ns, "table-cell")) {
      OdfCell cell;
      cell.repeat = columns;
      cell.col_span = span_count(*element, "number-columns-spanned");
      cell.row_span = span_count(*element, "number-rows-spanned");
      // Cell content is converted before any budget check, and a conversion error ends the whole
      // table.
      auto blocks = convert_odf_block_children(*element, context);
      if (!blocks) return std::unexpected(blocks.error());
      cell.blocks = std::move(*blocks);
      // Visible text wins over the typed value: "3.00" shown over a value of 3 stays "3.00".
      if (blocks_are_blank(cell.blocks)) {
        cell.blocks.clear();
        if (auto text = value_text(*element)) {
          cell.blocks.push_back(model::Block::paragraph({model::Inline::text(std::move(*text))}));
        }
      }
      add_checkboxes(*element, state, cell.blocks);
      cell.text_len = model::blocks_text_len(cell.blocks);
      std::uint64_t nodes = block_nodes(cell.blocks);
      // Only nodes beyond the plain cell's paragraph and inline are charged. A cell of two
      // paragraphs, each with one inline, has 4 nodes, so it has 2 extra.
      cell.extra_nodes = nodes > 2 ? nodes - 2 : 0;
      cells.push_back(std::move(cell));
    }
  }

  // repeat is at least 1, so repeat-1 never wraps. The first row is free here, because its cells
  // are charged as they are pushed.
  if (auto charged = state.charge_slots(repeat - 1); !charged) return charged;
  for (const auto& cell : cells) {
    if (cell.covered) continue;
    // Both factors are at least 1, so copies is never 0 and copies-1 cannot wrap. For example,
    // 10000 rows × 7 columns gives 70000 copies, and the 69999 extra copies of 1024 bytes add
    // 71,679,976 bytes.
    std::uint64_t copies = saturating_mul(repeat, cell.repeat);
    if (copies == 0) continue;
    state.repeated_text_bytes = saturating_add(state.repeated_text_bytes, saturating_mul(copies - 1, cell.text_len));
    if (state.repeated_text_bytes > limits::max_expansion_text_bytes) {
      return std::unexpected(resource_limit(Limit::max_expansion_text_bytes,
                                            "table repeat expansion duplicates more text than the budget"));
    }
    // Copies of a nested table, a list or many paragraphs are built too: charged like slots.
    if (auto charged = state.charge_slots(saturating_mul(copies - 1, cell.extra_nodes)); !charged) return charged;
  }

  for (std::uint64_t copy = 0; copy < repeat; ++copy) {
    state.start_row();
    // A run of plain blank cells is held back and pushed only when a later cell has content, is
    // covered, or spans. A blank run at the end of a row is therefore never pushed, while blank
    // cells with spans are pushed where they stand.
    std::uint64_t deferred_blank = 0;
    for (const auto& cell : cells) {
      if (!cell.covered && cell.blocks.empty() && cell.col_span == 1 && cell.row_span == 1) {
        deferred_blank = saturating_add(deferred_blank, cell.repeat);
        continue;
      }
      if (deferred_blank > 0) {
        // The held-back run is charged before the loop, so a 5,000,000-wide blank run fails before
        // any of those cells is built.
        if (auto charged = state.charge_slots(deferred_blank); !charged) return charged;
        for (std::uint64_t i = 0; i < deferred_blank; ++i) {
          if (auto pushed = state.builder.push_cell(model::Cell{}); !pushed) return pushed;
        }
        deferred_blank = 0;
      }
      if (cell.covered) {
        if (auto charged = state.charge_slots(cell.repeat); !charged) return charged;
        for (std::uint64_t i = 0; i < cell.repeat; ++i) {
          auto spanned = state.builder.push_empty_cell();
          if (!spanned) return std::unexpected(spanned.error());
          // A covered cell that no span accounts for is still placed, and is only logged at debug
          // level.
          if (!*spanned) log::debug(table_log_target, "covered table cell without a spanning origin");
        }
        continue;
      }
      // A spanned cell is charged for every column it covers, times its repeat.
      if (auto charged = state.charge_slots(saturating_mul(cell.repeat, cell.col_span)); !charged) return charged;
      for (std::uint64_t i = 0; i < cell.repeat; ++i) {
        if (auto pushed = state.builder.push_cell(model::Cell{cell.blocks, cell.col_span, cell.row_span}); !pushed) {
          return pushed;
        }
      }
    }
    // Trailing blank cells are never materialised.
  }
  return {};
}

Result<void> collect_odf_rows(const XmlElement& element, OdfContext& context, OdfTableState& state, bool top_level) {
  // Only children in the table namespace are used; row-group wrappers are walked recursively, and
  // any other name is skipped.
  for (const auto& node : element.children) {
    const XmlElement* child = node.element();
    if (!child || !in_namespace(*child, table_ns)) continue;
    std::string_view name = child->name;
    if (name == "table-row") {
      if (auto read = read_odf_row(*child, context, state, repeat_count(*child, "number-rows-repeated")); !read) {
        return read;
      }
    } else if (name == "table-rows" || name == "table-row-group") {
      if (auto read = collect_odf_rows(*child, context, state, false); !read) return read;
    } else if (name == "table-header-rows") {
      // The rows started while the group is read include blank rows held back from before it,
      // which its first non-blank row materialises.
      std::uint64_t before = state.rows;
      if (auto read = collect_odf_rows(*child, context, state, false); !read) return read;
      // Only a header group directly under the table counts, and only the first one that started
      // rows.
      if (top_level && state.header_rows == 0) state.header_rows = state.rows - before;
    }
  }
  return {};
}

}  // namespace

Result<std::vector<model::Block>> convert_odf_table(const XmlElement& table, OdfContext& context) {
  OdfTableState state;
  // Check boxes are read before the rows, so that controls in cells can be resolved.
  read_checkboxes(table, state);
  if (auto read = collect_odf_rows(table, context, state, true); !read) return std::unexpected(read.error());
  auto built = state.builder.finish_table(model::TableKind::data);
  if (!built) return std::unexpected(built.error());
  std::vector<model::Block> blocks;
  // A table with no rows gives no blocks and no error.
  if (built->grid.empty()) return blocks;
  // The counted header rows are passed to infer_header_rows, which returns the final header row
  // count.
  built->header_rows = infer_header_rows(built->grid, state.header_rows);
  blocks.push_back(model::Block::table(std::move(*built)));
  return blocks;
}

Result<std::vector<model::Block>> convert_odf_sheets(const XmlElement& spreadsheet, OdfContext& context) {
  std::vector<const XmlElement*> tables = collect_odf_tables(spreadsheet);
  std::vector<model::Block> out;
  for (const XmlElement* table : tables) {
    std::string name(package::attr(*table, table_ns, "name").value_or(""));
    auto blocks = convert_odf_table(*table, context);
    if (!blocks) return std::unexpected(blocks.error());
    // A sheet gets a level-2 heading with its name only when it produced blocks and there are at
    // least two tables. An empty sheet gets neither a table nor a heading, and a sheet without a
    // name gets empty heading text.
    if (!blocks->empty() && tables.size() >= 2) {
      out.push_back(model::Block::heading(2, {model::Inline::text(std::move(name))}));
    }
    for (auto& block : *blocks) out.push_back(std::move(block));
  }
  return out;
}

std::string format_odf_duration(std::string_view text) {
  // Sums weeks, days, hours, minutes and seconds into a total of seconds; 'M' means months before
  // 'T' and minutes after it. For example, PT1H30M15.25S gives 3600 + 1800 + 15.25 = 5415.25 s,
  // which is 5415250 ms and prints as "1:30:15.250".
  double total = 0;
  std::string digits;
  bool negative = false;
  bool time_part = false;
  auto amount = [&]() {
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    // Digit text that does not form one fixed-format number, such as an empty string or "1.2.3",
    // counts as 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) value = 0;
    digits.clear();
    return value;
  };
  for (char c : text) {
    if (c == 'P') continue;
    if ((c >= '0' && c <= '9') || c == '.') {
      digits.push_back(c);
    } else if (c == '-') {
      // A '-' is a sign only before anything has been read; anywhere else it just throws away the
      // pending digits.
      if (total == 0 && digits.empty()) {
        negative = true;
      } else {
        digits.clear();
      }
    } else if (c == 'T') {
      time_part = true;
      digits.clear();
    } else if (c == 'Y' || c == 'M' || c == 'W' || c == 'D' || c == 'H' || c == 'S') {
      double value = amount();
      if (!time_part) {
        if (c == 'W') total += value * 604800;
        if (c == 'D') total += value * 86400;
        // Years and months have no fixed length: keep the text as written.
        if ((c == 'Y' || c == 'M') && value != 0) return std::string(text);
      } else {
        if (c == 'H') total += value * 3600;
        if (c == 'M') total += value * 60;
        if (c == 'S') total += value;
      }
    } else {
      // Any other character throws away the pending digits without adding them to the total.
      digits.clear();
    }
  }
  double millis = std::round(total * 1000.0);
  // Also catches NaN, for which every comparison is false. A total far too large, such as
  // PT99999999999999999H, is returned as written.
  if (!(millis >= 0 && millis < 1e18)) return std::string(text);
  auto ms = static_cast<std::uint64_t>(millis);
  std::uint64_t hours = ms / 3'600'000;
  std::uint64_t minutes = (ms % 3'600'000) / 60'000;
  std::uint64_t in_minute = ms % 60'000;
  const char* sign = negative ? "-" : "";
  // Whole seconds print without a fraction: PT5M gives "0:05:00".
  if (in_minute % 1000 == 0) return fmt::format("{}{}:{:02}:{:02}", sign, hours, minutes, in_minute / 1000);
  return fmt::format("{}{}:{:02}:{:02}.{:03}", sign, hours, minutes, in_minute / 1000, in_minute % 1000);
}

}  // namespace ondrel::formats::odf
