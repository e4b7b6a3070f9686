#include "markdown/line_merges.h"

#include <cmath>
#include <cstdlib>

#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

float first_x(const TextLine& line) { return line.items.empty() ? 0.0f : line.items.front().x; }

struct Extent {
  float left = 0, right = 0;
};

Extent extent_of(std::span<const TextLine> lines) {
  Extent e{INFINITY, -INFINITY};
  for (const TextLine& line : lines) {
    for (const TextItem& item : line.items) {
      e.left = std::fmin(e.left, item.x);
      e.right = std::fmax(e.right, item.x + item.width);
    }
  }
  return e;
}

bool overlaps(const TextLine& line, const Extent& run) {
  Extent e = extent_of(std::span<const TextLine>(&line, 1));
  return e.left < run.right && run.left < e.right;
}

// Some line of the run's page lies within the gap above the run's first line or below its
// last, overlapping the run horizontally. A page's lines are contiguous, so only they are
// scanned.
bool has_close_neighbour(std::span<const TextLine> lines, size_t first, size_t last, float gap) {
  Extent run = extent_of(lines.subspan(first, last - first + 1));
  uint32_t page = lines[first].page;
  size_t begin = first, end = last + 1;
  while (begin > 0 && lines[begin - 1].page == page) --begin;
  while (end < lines.size() && lines[end].page == page) ++end;
  float top = lines[first].y, bottom = lines[last].y;
  for (size_t i = begin; i < end; ++i) {
    const TextLine& line = lines[i];
    if (line.items.empty()) continue;
    float above = line.y - top, below = bottom - line.y;
    if (((above > 0 && above <= gap) || (below > 0 && below <= gap)) && overlaps(line, run)) return true;
  }
  return false;
}

}  // namespace

std::vector<TextLine> merge_drop_caps(std::vector<TextLine> lines, float) { return lines; }

std::vector<TextLine> merge_wrapped_lines(std::vector<TextLine> lines, float, std::span<const float>,
                                          const structure::McidRoles*) {
  return lines;
}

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

std::vector<TextLine> merge_bold_lines(std::vector<TextLine> lines, float body_size, float paragraph_gap) {
  // Runs are judged against the untouched list first: a neighbour may lie in an earlier run.
  std::vector<std::pair<size_t, size_t>> merges;
  for (size_t i = 0; i < lines.size();) {
    if (!is_bold_line(lines[i], body_size)) {
      ++i;
      continue;
    }
    size_t end = bold_run_end(lines, i, body_size, paragraph_gap);
    size_t k = end - i, words = 0;
    for (size_t j = i; j < end && words < 16; ++j) words += count_words(text_utils::line_text(lines[j]));
    if (k >= 2 && k <= 3 && words < 16 &&
        (!has_close_neighbour(lines, i, end - 1, paragraph_gap) || is_numbered_section(text_utils::line_text(lines[i]))))
      merges.emplace_back(i, end);
    i = end;
  }
  if (merges.empty()) return lines;
  std::vector<TextLine> out;
  out.reserve(lines.size());
  size_t next = 0;
  for (size_t i = 0; i < lines.size();) {
    if (next < merges.size() && merges[next].first == i) {
      TextLine merged = std::move(lines[i]);
      for (size_t j = i + 1; j < merges[next].second; ++j) {
        for (TextItem& item : lines[j].items) merged.items.push_back(std::move(item));
      }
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
