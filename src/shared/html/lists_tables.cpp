/*
 * Turns HTML lists and tables into model blocks appended to the context. `convert_list` converts
 * each direct `li` with `element_blocks`; `ul` gives one bullet list, while `ol` goes through
 * `append_ordered_list`, which works out each item's number from start, value and reversed and
 * splits the items into runs Markdown can count. `convert_table` emits the first caption as a
 * paragraph, flattens rows into section groups with `collect_rows`, and feeds every cell with
 * clamped spans into TableBuilder. It also counts leading header rows and hands that count to
 * `infer_header_rows`. A failure from converting a cell or from the builder stops the conversion
 * and is returned.
 */
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "model/plain_text.h"
#include "model/table_builder.h"
#include "shared/header_rows.h"
#include "shared/html/context.h"

namespace ondrel::html {

using package::XmlElement;

namespace {

// Optional "+" (and "-" when signed), then ASCII digits only; overflow is no value.
template <class Integer>
std::optional<Integer> strict_integer(std::optional<std::string_view> attribute) {
  if (!attribute) return std::nullopt;
  std::string_view text = *attribute;
  bool negative = false;
  // A leading "-" is taken only when Integer is signed, so for unsigned types "-1" fails the digit
  // check below.
  if (!text.empty() && (text[0] == '+' || (std::is_signed_v<Integer> && text[0] == '-'))) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A bare sign or an empty attribute has no digits and gives no value.
  if (text.empty()) return std::nullopt;
  // Any other character, including a space as in " 2", rejects the whole attribute.
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse the magnitude unsigned so the most negative value still reads.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Values beyond 64 bits, such as "99999999999999999999", fail in `from_chars` and give no value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    // For int64, limit is 9223372036854775808; that magnitude maps straight to min, because
    // negating it as Integer would overflow.
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<Integer>::max()) + 1;
    if (magnitude > limit) return std::nullopt;
    return magnitude == limit ? std::numeric_limits<Integer>::min() : -static_cast<Integer>(magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<Integer>::max())) return std::nullopt;
  return static_cast<Integer>(magnitude);
}

// Only the four letters and roman types change the marker; "1", "disc" or a missing type give
// decimal.
model::ListMarker ordered_marker(std::optional<std::string_view> type) {
  if (type == "A") return model::ListMarker::upper_alpha;
  if (type == "a") return model::ListMarker::lower_alpha;
  if (type == "I") return model::ListMarker::upper_roman;
  if (type == "i") return model::ListMarker::lower_roman;
  return model::ListMarker::decimal;
}

// Saturates instead of wrapping. Starting at int64 max, the next default number stays max.
std::int64_t step(std::int64_t number, bool reversed) {
  if (reversed) return number == std::numeric_limits<std::int64_t>::min() ? number : number - 1;
  return number == std::numeric_limits<std::int64_t>::max() ? number : number + 1;
}

// `items` and `converted` are parallel and the same length. Without a start, a reversed list
// counts down from its item count, so three items get 3, 2, 1. A `value` attribute sets that
// item's number and restarts counting from it.
void append_ordered_list(HtmlContext& context, const XmlElement& list, std::vector<const XmlElement*> items,
                         std::vector<model::ListItem> converted) {
  const model::ListMarker marker = ordered_marker(html_attr(list, "type"));
  const bool reversed = html_attr(list, "reversed").has_value();
  std::int64_t counter = strict_integer<std::int64_t>(html_attr(list, "start"))
                             .value_or(reversed ? static_cast<std::int64_t>(items.size()) : 1);
  std::vector<std::int64_t> numbers;
  bool all_positive = true;
  for (const XmlElement* item : items) {
    const std::int64_t number = strict_integer<std::int64_t>(html_attr(*item, "value")).value_or(counter);
    numbers.push_back(number);
    all_positive = all_positive && number >= 1;
    counter = step(number, reversed);
  }
  // Any number below 1 turns the whole list into one list whose items each carry a label. For
  // start 0 with two items, the labels are "0." and "1.".
  if (!all_positive) {
    // Markdown cannot count below 1: every item carries its own number.
    model::List out{marker, 1, {}};
    for (std::size_t i = 0; i < converted.size(); ++i) {
      converted[i].marker_label = fmt::format("{}.", numbers[i]);
      out.items.push_back(std::move(converted[i]));
    }
    context.blocks.push_back(model::Block::list(std::move(out)));
    return;
  }
  // A list continues only while the numbers count up by one; every break starts a new list.
  std::optional<model::List> run;
  for (std::size_t i = 0; i < converted.size(); ++i) {
    // The max check comes first so that `numbers[i - 1] + 1` cannot overflow; an item after max
    // always starts a new run.
    if (!run || numbers[i - 1] == std::numeric_limits<std::int64_t>::max() || numbers[i] != numbers[i - 1] + 1) {
      if (run) context.blocks.push_back(model::Block::list(std::move(*run)));
      // The cast is safe because every number here is at least 1.
      run = model::List{marker, static_cast<std::uint64_t>(numbers[i]), {}};
    }
    run->items.push_back(std::move(converted[i]));
  }
  if (run) context.blocks.push_back(model::Block::list(std::move(*run)));
}

// `group` numbers the table sections from 1, and `from_head` marks rows that came from `thead`.
struct RowRecord {
  const XmlElement* row;
  bool from_head;
  std::size_t group;
};

// Keeps document order, so a `tfoot` written before `thead` stays first. Consecutive bare `tr`
// children share one group until a section element closes it. Only the direct `tr` children of
// sections are taken, and other children such as `caption` are skipped.
std::vector<RowRecord> collect_rows(const XmlElement& table) {
  std::vector<RowRecord> rows;
  std::size_t group = 0;
  bool loose_group_open = false;
  for (const auto& node : table.children) {
    const XmlElement* child = node.element();
    if (!child) continue;
    const std::string_view name = child->name;
    if (name == "tr") {
      if (!loose_group_open) {
        ++group;
        loose_group_open = true;
      }
      rows.push_back({child, false, group});
    } else if (name == "thead" || name == "tbody" || name == "tfoot") {
      loose_group_open = false;
      ++group;
      for (const auto& inner : child->children) {
        const XmlElement* row = inner.element();
        if (row && row->name == "tr") rows.push_back({row, name == "thead", group});
      }
    }
  }
  return rows;
}

// A missing, non-numeric or zero colspan counts as 1, and larger values are capped at 1000.
std::uint32_t column_span(const XmlElement& cell) {
  const auto value = strict_integer<std::uint32_t>(html_attr(cell, "colspan")).value_or(1);
  if (value == 0) return 1;
  return std::min<std::uint32_t>(value, 1000);
}

// Rowspan 0 reaches the last row of the cell's own group: a cell in row 0 of a group ending at row
// 2 spans 3. Results are capped at 65534.
std::uint32_t row_span(const XmlElement& cell, std::size_t row_index, std::size_t group_last_row) {
  const auto value = strict_integer<std::uint32_t>(html_attr(cell, "rowspan")).value_or(1);
  if (value == 0) return static_cast<std::uint32_t>(std::min<std::size_t>(group_last_row - row_index + 1, 65534));
  return std::min<std::uint32_t>(value, 65534);
}

}  // namespace

// Non-`li` children are dropped, and a list with no `li` emits nothing. Every item is converted at
// block start, so leading spaces in it are trimmed.
Result<void> convert_list(HtmlContext& context, const XmlElement& element, const StyleState& state) {
  std::vector<const XmlElement*> items;
  for (const auto& node : element.children) {
    if (const XmlElement* child = node.element(); child && child->name == "li") items.push_back(child);
  }
  if (items.empty()) return {};
  std::vector<model::ListItem> converted;
  for (const XmlElement* item : items) {
    auto blocks = element_blocks(context, *item, state, true);
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    converted.push_back(model::ListItem{std::move(*blocks), std::nullopt});
  }
  // `ul` ignores `start` and `type`.
  if (element.name == "ul") {
    context.blocks.push_back(model::Block::list(model::List{model::ListMarker::bullet, 1, std::move(converted)}));
    return {};
  }
  append_ordered_list(context, element, std::move(items), std::move(converted));
  return {};
}

// Only the first `caption` is looked at. It is emitted even when the table turns out empty,
// provided it holds text or an anchor.
Result<void> convert_table(HtmlContext& context, const XmlElement& element, const StyleState& state) {
  for (const auto& node : element.children) {
    const XmlElement* caption = node.element();
    if (!caption || caption->name != "caption") continue;
    auto inlines = element_inlines(context, *caption, state, true);
    if (!inlines) return std::unexpected(std::move(inlines.error()));
    bool keep = false;
    for (const auto& i : *inlines) keep = keep || !model::inline_is_blank(i) || i.kind() == model::InlineKind::anchor;
    if (keep) context.blocks.push_back(model::Block::paragraph(std::move(*inlines)));
    break;
  }

  const std::vector<RowRecord> rows = collect_rows(element);
  if (rows.empty()) return {};
  // Rows arrive in group order, so the last write for a group leaves the index of its final row.
  std::vector<std::size_t> group_last_row(rows.back().group + 1, 0);
  for (std::size_t i = 0; i < rows.size(); ++i) group_last_row[rows[i].group] = i;

  model::TableBuilder builder;
  std::uint64_t header_rows = 0;
  bool counting_headers = true;
  // Header counting stops for good at the first row that neither comes from `thead` nor consists
  // only of `th` cells with at least one cell. A `thead` row, then a `th` row, then a `td` row
  // counts 2.
  for (std::size_t r = 0; r < rows.size(); ++r) {
    builder.start_row();
    bool any_cell = false;
    bool all_th = true;
    for (const auto& node : rows[r].row->children) {
      const XmlElement* cell = node.element();
      if (!cell || (cell->name != "td" && cell->name != "th")) continue;
      any_cell = true;
      all_th = all_th && cell->name == "th";
      auto blocks = element_blocks(context, *cell, state, true);
      if (!blocks) return std::unexpected(std::move(blocks.error()));
      model::Cell placed{std::move(*blocks), column_span(*cell), row_span(*cell, r, group_last_row[rows[r].group])};
      // The builder can refuse a cell, for example when spans exceed its expansion budget, and
      // that error ends the conversion.
      if (auto pushed = builder.push_cell(std::move(placed)); !pushed) return pushed;
    }
    counting_headers = counting_headers && (rows[r].from_head || (any_cell && all_th));
    if (counting_headers) ++header_rows;
  }
  auto table = builder.finish_table(model::TableKind::data);
  if (!table) return std::unexpected(std::move(table.error()));
  // A table whose grid is empty emits nothing, although a caption may already have been emitted.
  if (table->grid.empty()) return {};
  table->header_rows = infer_header_rows(table->grid, header_rows);
  context.blocks.push_back(model::Block::table(std::move(*table)));
  return {};
}

}  // namespace ondrel::html
