// Short runs of bold body-size lines joined into one line: a bold heading that wraps.
#include <cmath>
#include <cstdlib>
#include <optional>

#include "markdown/line_facts.h"
#include "markdown/line_merges.h"
#include "markdown/line_tests.h"
#include "markdown/page_line_index.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// Some line of the run's page lies within the gap above the run's first line or below its
// last, overlapping the run horizontally. The run's own lines are neither above nor below it.
bool has_close_neighbour(std::span<const TextLine> lines, const PageLineIndex& index, size_t first, size_t last,
                         float gap) {
  float left = INFINITY, right = -INFINITY;
  for (size_t i = first; i <= last; ++i) {
    auto [l, r] = line_extent(lines[i]);
    left = std::fmin(left, l);
    right = std::fmax(right, r);
  }
  const uint32_t page = lines[first].page;
  // 0 < y - top <= gap, and 0 < bottom - y <= gap, which is -gap <= y - bottom < 0 exactly.
  return index.any_overlapping(page, lines[first].y, {0, false, gap, true}, left, right) ||
         index.any_overlapping(page, lines[last].y, {-gap, true, 0, false}, left, right);
}

}  // namespace

bool is_bold_line(const TextLine& line, float body_size) {
  if (line.items.empty()) return false;
  float s = line.items.front().font_size;
  if (!(s >= 0.95f * body_size && s < 1.2f * body_size)) return false;
  for (const TextItem& item : line.items) {
    if (!item.bold || !(std::fabs(item.font_size - s) < 0.5f)) return false;
  }
  return true;
}

size_t bold_run_end(std::span<const TextLine> lines, size_t start, float body_size, float paragraph_gap) {
  size_t end = start + 1;
  while (end < lines.size() && is_bold_line(lines[end], body_size)) {
    const TextLine& prev = lines[end - 1];
    const TextLine& cur = lines[end];
    float step = prev.y - cur.y;
    if (cur.page != prev.page || !(step > 0 && step <= paragraph_gap) ||
        !(std::fabs(first_x(prev) - first_x(cur)) <= 40.0f))
      break;
    ++end;
  }
  return end;
}

size_t run_word_count(std::span<const TextLine> lines, size_t first, size_t end, size_t enough) {
  size_t words = 0;
  for (size_t j = first; j < end && words < enough; ++j) words += count_words(text_utils::line_text(lines[j]));
  return words;
}

std::vector<TextLine> merge_bold_lines(std::vector<TextLine> lines, float body_size, float paragraph_gap) {
  // Runs are judged against the untouched list first: a neighbour may lie in an earlier run.
  std::vector<std::pair<size_t, size_t>> merges;
  std::optional<PageLineIndex> index;
  for (size_t i = 0; i < lines.size();) {
    if (!is_bold_line(lines[i], body_size)) {
      ++i;
      continue;
    }
    size_t end = bold_run_end(lines, i, body_size, paragraph_gap);
    size_t k = end - i;
    if (k >= 2 && k <= 3 && run_word_count(lines, i, end, 16) < 16) {
      if (!index) index.emplace(lines);
      if (!has_close_neighbour(lines, *index, i, end - 1, paragraph_gap) ||
          is_numbered_section(text_utils::line_text(lines[i])))
        merges.emplace_back(i, end);
    }
    i = end;
  }
  if (merges.empty()) return lines;
  std::vector<TextLine> out;
  out.reserve(lines.size());
  size_t next = 0;
  for (size_t i = 0; i < lines.size();) {
    if (next < merges.size() && merges[next].first == i) {
      TextLine merged = std::move(lines[i]);
      for (size_t j = i + 1; j < merges[next].second; ++j) append_next_line(merged, std::move(lines[j].items));
      out.push_back(std::move(merged));
      i = merges[next++].second;
    } else {
      out.push_back(std::move(lines[i++]));
    }
  }
  return out;
}

bool no_merge_requested() {
  const char* value = std::getenv("PW_NO_MERGE");
  return value != nullptr && unicode::is_valid_utf8(value);
}

}  // namespace pagewright::markdown
