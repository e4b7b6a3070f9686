#include "markdown/line_merges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "types/numeric.h"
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

// Lines of one page by baseline, so the lines just above or below a run are found by bisection.
class PageBaselines {
 public:
  explicit PageBaselines(std::span<const TextLine> lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].items.empty()) by_page_[lines[i].page].push_back({lines[i].y, i});
    }
    for (auto& [page, list] : by_page_) {
      std::stable_sort(list.begin(), list.end(),
                       [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
    }
  }

  // Some line of the page with a baseline in [lo, hi] that `accept` takes overlaps the run
  // horizontally. A window crowded with more lines than any page of text holds counts as a
  // neighbour, which bounds the work on hostile input.
  template <typename Accept>
  bool any_overlapping(std::span<const TextLine> lines, uint32_t page, float lo, float hi, const Extent& run,
                       Accept accept) const {
    auto it = by_page_.find(page);
    if (it == by_page_.end() || !(lo <= hi)) return false;
    const auto& list = it->second;
    auto first =
        std::lower_bound(list.begin(), list.end(), lo, [](const auto& e, float v) { return total_less(e.first, v); });
    size_t seen = 0;
    for (auto e = first; e != list.end() && !total_less(hi, e->first); ++e) {
      if (!accept(e->first)) continue;
      if (++seen > kMaxWindow) return true;
      if (overlaps(lines[e->second], run)) return true;
    }
    return false;
  }

 private:
  static constexpr size_t kMaxWindow = 2000;
  std::unordered_map<uint32_t, std::vector<std::pair<float, size_t>>> by_page_;
};

// Some line of the run's page lies within the gap above the run's first line or below its
// last, overlapping the run horizontally.
bool has_close_neighbour(std::span<const TextLine> lines, const PageBaselines& baselines, size_t first, size_t last,
                         float gap) {
  Extent run = extent_of(lines.subspan(first, last - first + 1));
  uint32_t page = lines[first].page;
  float top = lines[first].y, bottom = lines[last].y;
  auto above = [&](float y) { return y - top > 0 && y - top <= gap; };
  auto below = [&](float y) { return bottom - y > 0 && bottom - y <= gap; };
  // The windows are a unit wider than the gap: `above` and `below` decide exactly.
  return baselines.any_overlapping(lines, page, top - 1, top + gap + 1, run, above) ||
         baselines.any_overlapping(lines, page, bottom - gap - 1, bottom + 1, run, below);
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
  std::optional<PageBaselines> baselines;
  for (size_t i = 0; i < lines.size();) {
    if (!is_bold_line(lines[i], body_size)) {
      ++i;
      continue;
    }
    size_t end = bold_run_end(lines, i, body_size, paragraph_gap);
    size_t k = end - i, words = 0;
    for (size_t j = i; j < end && words < 16; ++j) words += count_words(text_utils::line_text(lines[j]));
    if (k >= 2 && k <= 3 && words < 16) {
      if (!baselines) baselines.emplace(lines);
      if (!has_close_neighbour(lines, *baselines, i, end - 1, paragraph_gap) ||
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
