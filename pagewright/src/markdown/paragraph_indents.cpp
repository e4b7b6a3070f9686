#include "markdown/paragraph_indents.h"

#include <algorithm>
#include <cmath>

#include "markdown/float_placement.h"
#include "markdown/line_facts.h"
#include "markdown/line_tests.h"
#include "markdown/page_line_index.h"
#include "markdown/reference_entries.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// How far a line may start from the edge and still be at it.
constexpr float kEdgeSlack = 2.5f;

// A line that may stand in running text: no formula, list item, entry label or code.
bool plain_prose(std::string_view text, bool code) {
  return !code && !text.empty() && !is_list_item(text) && !starts_with_reference_label(text) &&
         !reads_as_formula(text);
}

void mark_indented_starts(std::span<const TextLine> lines, std::span<const std::string> texts,
                          const std::vector<bool>& code_lines, size_t begin, size_t end, float body_size,
                          std::vector<bool>& starts) {
  float edge = INFINITY;
  for (size_t k = begin; k < end; ++k) edge = std::fmin(edge, first_x(lines[k]));
  auto at_edge = [&](size_t k) { return first_x(lines[k]) - edge <= kEdgeSlack; };
  // The column's right edge, from the lines at its left edge: lines of another column or
  // formulas set right of it do not move it.
  float right = -INFINITY;
  for (size_t k = begin; k < end; ++k)
    if (at_edge(k)) right = std::fmax(right, line_extent(lines[k]).second);
  // The run's pitch: a display formula takes more room above and below itself.
  std::vector<float> steps;
  for (size_t k = begin + 1; k < end; ++k) steps.push_back(lines[k - 1].y - lines[k].y);
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
  const float pitch = steps[steps.size() / 2];
  auto at_pitch = [&](size_t k) { return std::fabs(lines[k - 1].y - lines[k].y - pitch) <= 0.2f * body_size; };
  for (size_t k = begin + 1; k + 1 < end; ++k) {
    const float indent = first_x(lines[k]) - edge;
    if (indent < 0.5f * body_size || indent > 3.0f * body_size) continue;
    if (!at_edge(k - 1) || !at_edge(k + 1) || !at_pitch(k) || !at_pitch(k + 1)) continue;
    // A first line is full: a centred line keeps as much room at its right as at its left.
    const float room = right - line_extent(lines[k]).second;
    if (room > 0.5f * body_size || room > 0.5f * indent) continue;
    if (!unicode::is_uppercase(unicode::first_char(texts[k]))) continue;
    // A bold lead at a paragraph's start would stand alone and read as a title.
    if (is_bold_dominant(lines[k])) continue;
    if (!plain_prose(texts[k - 1], code_lines[k - 1]) || !plain_prose(texts[k], code_lines[k]) ||
        !plain_prose(texts[k + 1], code_lines[k + 1]))
      continue;
    // The line above ends its paragraph; one ending on a colon leads into what follows.
    const std::string& above = texts[k - 1];
    if (above.ends_with(':')) continue;
    const bool short_line = right - line_extent(lines[k - 1]).second > 2.0f * body_size;
    if (short_line || ends_sentence(above)) starts[k] = true;
  }
}

}  // namespace

std::vector<bool> find_indented_paragraph_starts(std::span<const TextLine> lines, std::span<const std::string> texts,
                                                 const std::vector<bool>& code_lines,
                                                 const std::vector<bool>& hanging_entry_starts, float body_size,
                                                 float paragraph_gap) {
  std::vector<bool> starts(lines.size(), false);
  for (size_t begin = 0; begin < lines.size();) {
    const size_t end = line_spacing_run_end(lines, begin, paragraph_gap);
    // A hanging list reads the other way round: its edge lines open the entries.
    const bool hanging_list = std::any_of(hanging_entry_starts.begin() + static_cast<std::ptrdiff_t>(begin),
                                          hanging_entry_starts.begin() + static_cast<std::ptrdiff_t>(end),
                                          [](bool b) { return b; });
    if (!lines[begin].items.empty() && end - begin >= 3 && !hanging_list)
      mark_indented_starts(lines, texts, code_lines, begin, end, body_size, starts);
    begin = end;
  }
  return starts;
}

}  // namespace pagewright::markdown
