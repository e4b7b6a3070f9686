#include "markdown/title_wraps.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/line_tests.h"
#include "markdown/page_line_index.h"
#include "text_utils/text_utils.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// Of a column's measure: a title's line this full may have been broken for want of room, as a
// ragged right edge breaks lines well short of the measure.
constexpr float kWrappedShare = 0.6f;
constexpr float kSectionTitleScale = 1.4f;

int32_t edge_of(const TextLine& line) { return saturating_cast<int32_t>(std::lround(line_extent(line).first)); }

// Words only, a section number among them, and no mark at the end: a title's text, not a
// label ("Sentence:"), a sentence or a formula.
bool plain_title(std::string_view text) {
  text = unicode::trim(text);
  if (text.empty()) return false;
  const char32_t last = unicode::last_char(text);
  if (!unicode::is_letter(last) && !unicode::is_numeric(last)) return false;
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::next_char(text, pos);
    const bool mark = c == '-' || c == '.' || c == '\'' || c == ',' || c == '&' || c == 0x2013 || c == 0x2019;
    if (!unicode::is_letter(c) && !unicode::is_numeric(c) && !unicode::is_white_space(c) && !mark) return false;
  }
  return true;
}

}  // namespace

ColumnMeasures::ColumnMeasures(std::span<const TextLine> lines) {
  std::map<std::pair<uint32_t, int32_t>, std::vector<float>> widths;
  for (const TextLine& line : lines) {
    if (line.items.empty()) continue;
    const auto [left, right] = line_extent(line);
    widths[{line.page, edge_of(line)}].push_back(right - left);
  }
  // The width most of the lines there reach: a line across the page that starts at a column's
  // edge does not widen the column.
  for (auto& [edge, list] : widths) {
    std::sort(list.begin(), list.end(), total_less);
    measures_[edge] = list[list.size() * 3 / 4];
  }
}

float ColumnMeasures::of(const TextLine& line) const {
  if (line.items.empty()) return 0;
  auto found = measures_.find({line.page, edge_of(line)});
  return found == measures_.end() ? 0.0f : found->second;
}

bool title_stops_short(const TextLine& title, float last_baseline, const TextLine& next, float body_size,
                       const ColumnMeasures& measures) {
  if (title.items.empty() || next.items.empty() || !(title.items.front().font_size < kSectionTitleScale * body_size))
    return false;
  float left = INFINITY, right = -INFINITY;
  for (const TextItem& item : title.items) {
    if (std::fabs(item.y - last_baseline) >= 3.0f) continue;
    left = std::fmin(left, item.x);
    right = std::fmax(right, item.x + item_extent_width(item));
  }
  const TextItem& first = next.items.front();
  const std::string_view text = unicode::trim(first.text);
  const size_t chars = unicode::char_count(text);
  if (chars == 0 || !(right > left)) return false;
  const std::string_view word = text.substr(0, std::min(text.find(' '), text.size()));
  const float word_width =
      item_extent_width(first) * static_cast<float>(unicode::char_count(word)) / static_cast<float>(chars);
  if (!(right - left + 0.5f * first.font_size + word_width <= kWrappedShare * measures.of(title))) return false;
  // The texts are written last: the measures turn most lines away first. A numbered title goes
  // on in a line without a number: a title of its own would have one.
  const std::string text_of_title = text_utils::line_text(title);
  return plain_title(text_of_title) && !title_number(text_of_title) && plain_title(text_utils::line_text(next));
}

}  // namespace pagewright::markdown
