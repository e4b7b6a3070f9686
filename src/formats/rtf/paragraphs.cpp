// The end of a paragraph: into the open table cell, or into the body as a quote or code
// paragraph, a heading, a list item, display formulas or a plain paragraph.

#include <algorithm>
#include <charconv>

#include "formats/rtf/parser.h"
#include "model/plain_text.h"

namespace ondrel::formats::rtf {

namespace {

// Old-style (\pn) numbered paragraphs share one counter key.
constexpr std::int32_t old_style_key = 2147483647;

// True for an empty list as well, since all_of over no items holds.
bool all_blank(const std::vector<model::Inline>& inlines) {
  return std::all_of(inlines.begin(), inlines.end(), [](const auto& item) { return model::inline_is_blank(item); });
}

// Strips spaces, tabs, CR and LF at both ends; "  a b\t" gives "a b", and an all-whitespace input
// gives an empty string.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The first counted value of a level, then one more each time; deeper levels start over.
std::uint64_t count_item(std::array<LevelCounter, 9>& counters, unsigned level, std::uint64_t first) {
  // level must be below 9; list_role clamps it to 8 before calling.
  LevelCounter& counter = counters[level];
  if (counter.set) {
    // The counter stops at UINT64_MAX instead of wrapping to 0.
    if (counter.value < UINT64_MAX) ++counter.value;
  } else {
    counter.value = first;
  }
  counter.set = true;
  // Counting a level unsets all deeper ones, so after level 0 moves from 3 to 4 the next level-1
  // item starts again from its first value.
  for (unsigned deeper = level + 1; deeper < 9; ++deeper) counters[deeper].set = false;
  return counter.value;
}

// The same reset as count_item's, for when a level's value was set from a written number and not
// counted.
void set_deeper_unset(std::array<LevelCounter, 9>& counters, unsigned level) {
  for (unsigned deeper = level + 1; deeper < 9; ++deeper) counters[deeper].set = false;
}

// Gives the paragraph's list item, or nullopt when it is not one; an override key (\ls) takes the
// first path, otherwise the old-style kind decides. Old-style items share list ids -1 (bullet and
// numbered) and -2 (list text only).
std::optional<model::ListParagraph> list_role(RtfParser& parser, const std::optional<std::string>& list_text) {
  const RtfGroupState& state = parser.state;
  // Clamping to 8 keeps every index into the nine-entry level and counter arrays in range.
  const unsigned level = std::min(state.list_level, 8u);
  const std::string label_text = list_text ? trim(*list_text) : std::string();
  model::ListParagraph item;
  item.level = level;
  item.ordinal = 0;
  if (state.list_override) {
    const std::int32_t key = *state.list_override;
    item.list_id = static_cast<std::uint64_t>(static_cast<std::int64_t>(key));
    auto found = parser.tables->overrides.find(key);
    // A key with no override entry still makes an item, labelled only by the trimmed list text
    // when there is any.
    if (found == parser.tables->overrides.end()) {
      if (!label_text.empty()) item.marker_label = label_text;
      return item;
    }
    const RtfList& list = found->second;
    const RtfListLevel& definition = list[level];
    // A level without a marker means the paragraph is not a list item.
    if (!definition.marker) return std::nullopt;
    item.marker = *definition.marker;
    // Bullets take no number and leave the counters untouched.
    if (item.marker == model::ListMarker::bullet) return item;
    auto& counters = parser.counters[key];
    // A negative start counts from 0.
    const std::uint64_t first = definition.start < 0 ? 0 : static_cast<std::uint64_t>(definition.start);
    item.ordinal = count_item(counters, level, first);
    // The snapshot is taken after counting, so a label that shows parent levels, as in "4.1)",
    // sees the current values of every level.
    std::array<model::LabelLevel, 9> levels;
    for (std::size_t i = 0; i < 9; ++i) {
      levels[i].marker = list[i].marker;
      levels[i].start = list[i].start < 0 ? 0 : static_cast<std::uint64_t>(list[i].start);
      levels[i].counter = counters[i].value;
      levels[i].counted = counters[i].set;
    }
    item.marker_label = model::build_marker_label(definition.label, item.marker, item.ordinal, levels);
    return item;
  }
  switch (state.old_list_kind) {
    case OldListKind::none:
      // Without a kind and without list text, or with whitespace-only list text, the paragraph
      // stays a plain paragraph.
      if (label_text.empty()) return std::nullopt;
      item.list_id = static_cast<std::uint64_t>(std::int64_t{-2});
      item.marker_label = label_text;
      return item;
    case OldListKind::bullet:
      item.list_id = static_cast<std::uint64_t>(std::int64_t{-1});
      return item;
    case OldListKind::numbered: {
      item.list_id = static_cast<std::uint64_t>(std::int64_t{-1});
      item.marker = model::ListMarker::decimal;
      auto& counters = parser.counters[old_style_key];
      // A number written at the start of the list text sets the counter: "12." stores 12, and a
      // following numbered paragraph without text counts on to 13.
      const std::string digits = leading_digits(label_text);
      std::uint64_t written = 0;
      const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), written);
      // The value must parse fully; too many digits for 64 bits makes from_chars fail and the
      // paragraph is counted instead.
      if (!digits.empty() && parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size()) {
        // Stored values are capped at 4294967295.
        counters[level].value = std::min<std::uint64_t>(written, 4294967295u);
        counters[level].set = true;
        set_deeper_unset(counters, level);
        item.ordinal = counters[level].value;
      } else {
        item.ordinal = count_item(counters, level, 1);
      }
      return item;
    }
  }
  return std::nullopt;
}

// Returns the paragraph's formulas only when all other inlines are line breaks or whitespace-only
// text; any other inline, or no formula at all, gives nullopt.
std::optional<std::vector<std::string>> display_math_lines(const std::vector<model::Inline>& inlines) {
  std::vector<std::string> lines;
  for (const auto& item : inlines) {
    if (const auto* math = item.get_if<model::Inline::Math>()) {
      lines.push_back(math->text);
    } else if (item.get_if<model::Inline::LineBreak>()) {
    } else if (const auto* text = item.get_if<model::Inline::Text>(); text && trim(text->text).empty()) {
    } else {
      return std::nullopt;
    }
  }
  if (lines.empty()) return std::nullopt;
  return lines;
}

}  // namespace

// Digits from the start only: "12." gives "12", and "a1" gives an empty string.
std::string leading_digits(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return std::string(text.substr(0, end));
}

// Closes the open quote or code run before adding the waiting list items, which keeps the blocks
// in document order.
void flush_pending_blocks(RtfParser& parser) {
  parser.grouper.flush_styled_run(parser.blocks);
  model::append_nested_lists(parser.blocks, parser.pending_list);
}

// The per-paragraph inlines, list text and display flag are moved out and reset first, so each
// return path leaves them empty for the next paragraph.
Result<void> finish_paragraph(RtfParser& parser) {
  std::vector<model::Inline> inlines = std::move(parser.inlines);
  parser.inlines.clear();
  std::optional<std::string> list_text = std::move(parser.list_text);
  parser.list_text.reset();
  const bool display = parser.display;
  parser.display = false;
  const RtfGroupState& state = parser.state;

  // A table_depth of 0 is treated as the top table.
  if (state.in_table) {
    add_cell_paragraph(parser, std::max(state.table_depth, 1u), state.block_style, std::move(inlines));
    return {};
  }
  // A body paragraph after a table closes the top table before anything else is added.
  if (auto closed = close_top_table(parser); !closed) return closed;
  if (state.block_style != BlockStyle::none) {
    model::append_nested_lists(parser.blocks, parser.pending_list);
    parser.grouper.push_styled_paragraph(state.block_style, std::move(inlines), parser.blocks);
    return {};
  }
  // A blank paragraph adds nothing but flushes the waiting list items, so a list ends there.
  if (all_blank(inlines)) {
    flush_pending_blocks(parser);
    return {};
  }
  // The list role is worked out before the heading check, so a numbered heading still advances its
  // list's counter.
  std::optional<model::ListParagraph> item = list_role(parser, list_text);
  if (state.heading_level) {
    flush_pending_blocks(parser);
    clear_emphasis(inlines, state.paragraph_style_flags);
    // A numbered heading keeps its number as leading text; a bullet adds nothing.
    if (item && item->marker != model::ListMarker::bullet) {
      std::string number = item->marker_label ? *item->marker_label : model::marker_text(item->marker, item->ordinal);
      inlines.insert(inlines.begin(), model::Inline::text(number + " "));
    }
    parser.blocks.push_back(model::Block::heading(*state.heading_level, std::move(inlines)));
    return {};
  }
  if (!item) {
    flush_pending_blocks(parser);
    // A display paragraph made only of formulas becomes one math block per formula; otherwise it
    // falls back to a plain paragraph.
    if (display) {
      if (auto lines = display_math_lines(inlines)) {
        for (auto& line : *lines) parser.blocks.push_back(model::Block::math(std::move(line)));
        return {};
      }
    }
    parser.blocks.push_back(model::Block::paragraph(std::move(inlines)));
    return {};
  }
  // List items wait in pending_list until a non-list paragraph, a table or the end of the document
  // nests and appends them.
  item->blocks.push_back(model::Block::paragraph(std::move(inlines)));
  parser.pending_list.push_back(std::move(*item));
  return {};
}

}  // namespace ondrel::formats::rtf
