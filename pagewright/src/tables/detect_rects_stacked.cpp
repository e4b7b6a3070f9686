// A column of equal boxes, one entry per box, as a one-column table; stacks that are
// really prose, a broken sentence, a numbered list or boxes with content beside them are
// refused.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "tables/cell_text.h"
#include "tables/detect_rects_steps.h"
#include "tables/rect_items.h"
#include "tables/table_log.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// A single box whose text runs over 120 characters refuses the whole stack. In the tests, 121
// characters are refused and 120 pass.
constexpr size_t kMaxCellChars = 120;
// Two items on one line that are more than 15 apart count as separate runs of text within a box.
constexpr float kRunGap = 15.0f;

// Lowercase English function words that mark a row as prose.
constexpr std::array<std::string_view, 37> kProseWords = {
    "a",    "an",   "the",  "of",  "to",  "is",  "was", "are",   "were", "be",    "been",  "in",    "on",
    "at",   "with", "for",  "by",  "as",  "and", "or",  "but",   "this", "that",  "these", "those", "from",
    "into", "has",  "have", "had", "not", "it",  "its", "their", "such", "shall", "which"};

// The match is measured against the anchor, so it is not symmetric. The left edge must be within
// 12, the width within 15 % of the anchor's width and the height within 30 % of the anchor's
// height.
bool same_stack(const BoundingBox& anchor, const BoundingBox& c) {
  return std::fabs(c.x - anchor.x) <= 12 && std::fabs(c.width - anchor.width) <= 0.15f * anchor.width &&
         std::fabs(c.height - anchor.height) <= 0.3f * anchor.height;
}

// The first largest group of bar-shaped boxes of one left edge, width and height.
std::vector<BoundingBox> largest_stack(std::span<const BoundingBox> cluster) {
  std::vector<BoundingBox> candidates = bar_rects(cluster);
  std::vector<BoundingBox> stack;
  // Every candidate is tried as an anchor, so this takes quadratic time. The strict `>` keeps the
  // earliest anchor when group sizes tie.
  for (const BoundingBox& anchor : candidates) {
    std::vector<BoundingBox> group;
    for (const BoundingBox& c : candidates) {
      if (same_stack(anchor, c)) group.push_back(c);
    }
    if (group.size() > stack.size()) stack = std::move(group);
  }
  return stack;
}

// Another box of the cluster or a text item stands beside the stack box in its row.
bool is_flanked(const BoundingBox& g, std::span<const BoundingBox> cluster, std::span<const TextItem> text,
                uint32_t page) {
  // Another box counts when it is at least 8 high and 30 wide, overlaps more than half of g's
  // height, and lies wholly left or right of g within 2 units of slack. g itself never passes the
  // beside test.
  for (const BoundingBox& o : cluster) {
    float overlap = std::min(g.y + g.height, o.y + o.height) - std::max(g.y, o.y);
    bool beside = o.x + o.width <= g.x + 2 || o.x >= g.x + g.width - 2;
    if (o.height >= 8 && overlap > 0.5f * g.height && beside && o.width >= 30) return true;
  }
  for (const TextItem& item : text) {
    // Only items on this page count, each at least 10 wide, whose y lies within 2 of the box's
    // vertical span. An item whose centre is more than 5 outside either side flanks the box.
    if (item.page != page || !(item.y >= g.y - 2 && item.y <= g.y + g.height + 2) || !(item.width >= 10)) continue;
    float cx = item.x + item.width / 2;
    if (cx < g.x - 5 || cx > g.x + g.width + 5) return true;
  }
  return false;
}

// Sorted top first, without near-duplicates; none when the boxes overlap or leave gaps
// taller than themselves.
std::optional<std::vector<BoundingBox>> shaped_column(std::vector<BoundingBox> stack) {
  // Largest y first, which is the top of the page first (in the tests, 700 comes before 678).
  std::stable_sort(stack.begin(), stack.end(),
                   [](const BoundingBox& a, const BoundingBox& b) { return total_greater(a.y, b.y); });
  std::vector<BoundingBox> column;
  for (const BoundingBox& b : stack) {
    // A box within 3 in y and 6 in height of the last kept box is treated as a duplicate. Only the
    // last kept box is compared.
    if (!column.empty() && std::fabs(b.y - column.back().y) <= 3 && std::fabs(b.height - column.back().height) <= 6) {
      continue;
    }
    column.push_back(b);
  }
  // The check for fewer than three boxes comes after dropping duplicates, so a stack of three that
  // shrinks is refused.
  if (column.size() < 3) return std::nullopt;
  for (size_t i = 0; i + 1 < column.size(); ++i) {
    const BoundingBox& upper = column[i];
    const BoundingBox& lower = column[i + 1];
    // `upper.y` is the bottom of the upper box. The lower box's top may rise at most 4 above it: a
    // gap of -5 in the tests is refused and -4 passes.
    if (lower.y + lower.height > upper.y + 4) return std::nullopt;
    // A gap larger than the taller of the two boxes splits the column and refuses it.
    if (upper.y - (lower.y + lower.height) > std::max(upper.height, lower.height)) return std::nullopt;
  }
  return column;
}

// The joined text of one box, the text-list positions of its items, and whether it holds two or
// more runs.
struct BoxText {
  std::string text;
  std::vector<size_t> indices;
  bool multi_run = false;
};

// `first` of each pair is the item's position in the text list, and `second` points to the item.
std::optional<BoxText> read_box(std::span<const TextItem> text, uint32_t page, const BoundingBox& box) {
  std::vector<ItemPair> pairs = item_pairs_centred_in_rect(text, page, box);
  // An empty box makes `stacked_box_table` refuse the stack without a debug record.
  if (pairs.empty()) return std::nullopt;
  // Reading order: lines top to bottom, then items left to right within a line.
  std::stable_sort(pairs.begin(), pairs.end(), [](const ItemPair& a, const ItemPair& b) {
    if (total_order_key(a.second->y) != total_order_key(b.second->y)) return total_greater(a.second->y, b.second->y);
    return total_less(a.second->x, b.second->x);
  });
  size_t runs = 1;
  for (size_t i = 0; i + 1 < pairs.size(); ++i) {
    const TextItem& a = *pairs[i].second;
    const TextItem& b = *pairs[i + 1].second;
    // Only neighbours on the same line (y within 2) can start a new run. A label ending at 170
    // followed by an item at 300 gives two runs.
    if (std::fabs(a.y - b.y) <= 2 && b.x - (a.x + a.width) > kRunGap) ++runs;
  }
  BoxText out;
  out.multi_run = runs >= 2;
  // Non-blank texts are joined with single spaces.
  for (std::string_view t : non_blank_texts(pairs)) {
    if (!out.text.empty()) out.text += ' ';
    out.text += t;
  }
  for (const ItemPair& p : pairs) out.indices.push_back(p.first);
  return out;
}

// True when the last byte is one of . : ; ! ? % " or ).
bool ends_sentence(std::string_view text) {
  if (text.empty()) return false;
  return std::string_view(".:;!?%\")").find(text.back()) != std::string_view::npos;
}

// ASCII only, so any other letter ends a numbering run.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Only the first cell of each row is checked.
size_t count_prose_word_rows(const CellRows& rows) {
  return static_cast<size_t>(std::count_if(
      rows.begin(), rows.end(), [](const auto& row) { return has_listed_ascii_word(row.front(), kProseWords); }));
}

// A pair continues when the first cell, trimmed, ends with a comma, or when it does not end a
// sentence and the next cell starts lowercase. For example, "Total," then "Next" counts, but
// "Done." then "next" does not.
size_t count_continued_pairs(const CellRows& rows) {
  size_t count = 0;
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    std::string_view p = unicode::trim_end(rows[i].front());
    std::string_view q = unicode::trim_start(rows[i + 1].front());
    bool continues =
        (!p.empty() && p.back() == ',') || (!ends_sentence(p) && unicode::is_lowercase(unicode::first_char(q)));
    if (continues) ++count;
  }
  return count;
}

// A numbered row has an optional "(", then one to three ASCII letters or digits, then "." or ")".
// "abcd." (four) and "( a)" (space first) do not match, but "1.5 kg" does.
size_t count_numbered_rows(const CellRows& rows) {
  return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const auto& row) {
    std::string_view s = unicode::trim_start(row.front());
    if (!s.empty() && s.front() == '(') s.remove_prefix(1);
    size_t run = 0;
    while (run < s.size() && is_ascii_alnum(s[run])) ++run;
    return run >= 1 && run <= 3 && run < s.size() && (s[run] == '.' || s[run] == ')');
  }));
}

std::optional<DetectedTable> stacked_box_table(std::span<const TextItem> text, std::span<const BoundingBox> cluster,
                                               uint32_t page) {
  // At least three alike boxes are needed.
  std::vector<BoundingBox> stack = largest_stack(cluster);
  if (stack.size() < 3) return std::nullopt;
  size_t flanked = static_cast<size_t>(std::count_if(
      stack.begin(), stack.end(), [&](const BoundingBox& g) { return is_flanked(g, cluster, text, page); }));
  // The stack is refused once a third or more of its boxes are flanked. One flanked box in three
  // already refuses it (3 ≥ 3).
  if (3 * flanked >= stack.size()) {
    table_debug(kRectsTarget, "  stacked-box rejected: {}/{} boxes flanked by rects or text", flanked, stack.size());
    return std::nullopt;
  }
  std::optional<std::vector<BoundingBox>> column = shaped_column(std::move(stack));
  if (!column) return std::nullopt;

  CellRows rows;
  std::vector<size_t> indices;
  size_t multi_run = 0;
  for (const BoundingBox& box : *column) {
    std::optional<BoxText> read = read_box(text, page, box);
    // An unreadable box or an over-long text refuses the stack without a debug record.
    if (!read || unicode::char_count(read->text) > kMaxCellChars) return std::nullopt;
    if (read->multi_run) ++multi_run;
    rows.push_back({std::move(read->text)});
    indices.insert(indices.end(), read->indices.begin(), read->indices.end());
  }
  size_t n = rows.size();
  // Half or more boxes with several runs means they hold side-by-side content; 2 of 3 is refused.
  if (2 * multi_run >= n) {
    table_debug(kRectsTarget, "  stacked-box rejected: {}/{} boxes hold multiple text runs", multi_run, n);
    return std::nullopt;
  }
  // Mean character count of the single column. The `max` guards the division by zero.
  size_t mean = first_column_char_total(rows) / std::max<size_t>(n, 1);
  size_t prose = count_prose_word_rows(rows);
  // Prose needs both a mean over 60 characters and at least 40 % of rows with a function word.
  if (mean > 60 && 5 * prose >= 2 * n) {
    table_debug(kRectsTarget, "  stacked-box rejected: prose rows (mean {} chars, prose words {}/{})", mean, prose, n);
    return std::nullopt;
  }
  size_t continued = count_continued_pairs(rows);
  // Two continued pairs always refuse, and so does one pair in four or fewer. With six rows, one
  // pair in five passes (4 < 5); with five rows, one in four is refused (4 ≥ 4).
  if (n >= 2 && (continued >= 2 || 4 * continued >= n - 1)) {
    table_debug(kRectsTarget, "  stacked-box rejected: {}/{} row pairs continue a sentence", continued, n - 1);
    return std::nullopt;
  }
  size_t numbered = count_numbered_rows(rows);
  // Half or more rows numbered make a list rather than a table.
  if (2 * numbered >= n) {
    table_debug(kRectsTarget, "  stacked-box rejected: {}/{} rows are numbered list items", numbered, n);
    return std::nullopt;
  }
  table_debug(kRectsTarget, "page {}: stacked-box table: {} single-column rows", page, n);
  std::vector<float> row_positions;
  // Each row sits at its box's vertical centre. The single column sits at the top box's horizontal
  // centre, which is 100 + 300/2 = 250 in the tests.
  for (const BoundingBox& box : *column) row_positions.push_back(box.y + box.height / 2);
  const BoundingBox& top = column->front();
  return make_table({top.x + top.width / 2}, std::move(row_positions), std::move(rows), std::move(indices));
}

}  // namespace pagewright::tables
