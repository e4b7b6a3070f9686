#include "markdown/reference_entries.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "markdown/float_placement.h"
#include "markdown/line_facts.h"
#include "markdown/line_tests.h"
#include "markdown/page_line_index.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr size_t kMaxLabelBytes = 16;
// How far a line may start from the edge or the indent and still be at it.
constexpr float kEdgeSlack = 2.5f;

// Marks the lines at the left edge of lines [begin, end) when they read as a hanging-indent list.
void mark_hanging_entries(std::span<const TextLine> lines, std::span<const std::string> texts, size_t begin,
                          size_t end, float body_size, std::vector<bool>& starts) {
  float edge = INFINITY, indent_low = INFINITY, indent_high = -INFINITY;
  for (size_t k = begin; k < end; ++k) edge = std::fmin(edge, first_x(lines[k]));
  for (size_t k = begin; k < end; ++k) {
    const float x = first_x(lines[k]);
    if (x - edge <= kEdgeSlack) continue;
    // One indent, about an em to three: centred formulas and ragged lines are no entries.
    if (x - edge < 0.4f * body_size || x - edge > 3.0f * body_size) return;
    indent_low = std::fmin(indent_low, x);
    indent_high = std::fmax(indent_high, x);
  }
  if (!(indent_high - indent_low <= kEdgeSlack)) return;
  float right = -INFINITY;
  for (size_t k = begin; k < end; ++k) right = std::fmax(right, line_extent(lines[k]).second);
  auto at_edge = [&](size_t k) { return first_x(lines[k]) - edge <= kEdgeSlack; };
  // An entry runs into its indent from a full line, mid-sentence; a first-line indent follows a
  // finished paragraph, and a footnote's text follows its mark.
  size_t into_indent = 0, runs_on = 0, back_to_edge = 0, after_full_stop = 0;
  for (size_t k = begin + 1; k < end; ++k) {
    if (at_edge(k - 1) && !at_edge(k)) {
      ++into_indent;
      if (!ends_sentence(texts[k - 1]) && right - line_extent(lines[k - 1]).second <= body_size) ++runs_on;
    } else if (!at_edge(k - 1) && at_edge(k)) {
      ++back_to_edge;
      if (ends_sentence(texts[k - 1])) ++after_full_stop;
    }
  }
  if (runs_on < 2 || 2 * runs_on <= into_indent || back_to_edge == 0 || 2 * after_full_stop < back_to_edge)
    return;
  for (size_t k = begin; k < end; ++k) starts[k] = at_edge(k);
}

}  // namespace

bool is_references_title(std::string_view text) {
  text = without_title_number(unicode::trim(text));
  static constexpr std::array<std::string_view, 6> kTitles = {"references",     "bibliography",  "works cited",
                                                              "literature cited", "reference list", "literature"};
  const std::string lowered = unicode::to_lower(unicode::trim(text));
  for (std::string_view title : kTitles) {
    if (lowered == title) return true;
  }
  return false;
}

bool starts_with_reference_label(std::string_view text) {
  text = unicode::trim_start(text);
  if (!text.starts_with('[')) return false;
  const size_t close = text.find(']');
  return close != std::string_view::npos && close >= 2 && close <= kMaxLabelBytes &&
         text.substr(1, close - 1).find('[') == std::string_view::npos;
}

bool starts_with_year(std::string_view text) {
  text = unicode::trim_start(text);
  if (text.size() < 5 || text[4] != '.') return false;
  for (size_t i = 0; i < 4; ++i) {
    if (!unicode::is_ascii_digit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

size_t line_spacing_run_end(std::span<const TextLine> lines, size_t begin, float paragraph_gap) {
  size_t end = begin + 1;
  while (end < lines.size() && !lines[end].items.empty() && lines[end].page == lines[begin].page) {
    const float step = lines[end - 1].y - lines[end].y;
    if (!(step > 0 && step <= paragraph_gap)) break;
    ++end;
  }
  return end;
}

std::vector<bool> find_hanging_entry_starts(std::span<const TextLine> lines, std::span<const std::string> texts,
                                            float body_size, float paragraph_gap) {
  std::vector<bool> starts(lines.size(), false);
  for (size_t begin = 0; begin < lines.size();) {
    const size_t end = line_spacing_run_end(lines, begin, paragraph_gap);
    if (!lines[begin].items.empty() && end - begin >= 4)
      mark_hanging_entries(lines, texts, begin, end, body_size, starts);
    begin = end;
  }
  return starts;
}

}  // namespace pagewright::markdown
