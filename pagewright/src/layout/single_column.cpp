#include "layout/single_column.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "layout/layout_log.h"
#include "layout/text_measure.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::layout {

namespace {

// Runs in a content order that keeps jumping up the page are put top to bottom first.
void sort_when_out_of_order(std::vector<TextItem>& items) {
  if (items.size() < 5) return;
  size_t up = 0, down = 0;
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    float step = items[i + 1].y - items[i].y;
    if (step > 50.0f) ++up;
    if (-step > 50.0f) ++down;
  }
  size_t jumps = up + down;
  if (jumps < 3 || !(static_cast<float>(up) / static_cast<float>(jumps) > 0.4f)) return;
  std::stable_sort(items.begin(), items.end(), [](const TextItem& a, const TextItem& b) {
    if (total_order_key(a.y) != total_order_key(b.y)) return total_greater(a.y, b.y);
    return total_less(a.x, b.x);
  });
}

// Running summary of the line being built. Words and letters are only needed at a wide gap;
// they are counted then, each run once, so the whole pass stays linear.
struct OpenLine {
  size_t words = 0;
  size_t letters = 0;
  size_t counted = 0;  // runs of the line already in `words` and `letters`
  bool all_bold = true;

  void count_up_to(const TextLine& line) {
    for (; counted < line.items.size(); ++counted) {
      WordLetterCount c = count_words_letters(trimmed(line.items[counted].text));
      words += c.words;
      letters += c.letters;
    }
  }
};

bool starts_new_line_after_wide_gap(const TextItem& run, const TextLine& line, OpenLine& open) {
  std::string_view text = trimmed(run.text);
  char32_t first = unicode::first_char(text);
  if (!unicode::is_letter(first)) return false;
  WordLetterCount count = count_words_letters(text);
  if (count.words < 3 || count.letters < 10) return false;
  // Joining the trimmed texts with single spaces adds up their words and letters.
  open.count_up_to(line);
  if (open.words < 2 || open.letters < 8) return false;
  bool lower = unicode::is_lowercase(first);
  return open.all_bold ? (lower || !run.bold) : lower;
}

// A line of a few small letters (an exponent such as the d of R^d) set in the text's script
// size. Digits stay where they are: footnote marks and indices read as numbers of their own
// (affiliation marks after a name aside, below).
bool is_script_line(const TextLine& line, float text_size) {
  size_t chars = 0;
  for (const TextItem& item : line.items) {
    if (!item.kind.is_text()) return false;
    std::string_view text = trimmed(item.text);
    for (size_t pos = 0; pos < text.size();) {
      if (!unicode::is_letter(unicode::next_char(text, pos))) return false;
      ++chars;
    }
  }
  const float size = largest_size(line);
  return chars > 0 && chars <= 4 && size > 0 && size <= 0.85f * text_size;
}

// Affiliation marks ("1,2" after a name): digits and commas in the script size, each group of
// them set right where a word of `line` ends. Other raised numbers read as numbers of their own.
bool is_mark_line(const TextLine& marks, const TextLine& line) {
  const float size = largest_size(line);
  if (!(size > 0) || !(largest_size(marks) <= 0.85f * size)) return false;
  std::vector<const TextItem*> by_x;
  bool digits = false;
  for (const TextItem& item : marks.items) {
    std::string_view text = trimmed(item.text);
    if (!item.kind.is_text() || text.empty() || text.find_first_not_of("0123456789,") != std::string_view::npos)
      return false;
    digits = digits || text.find_first_of("0123456789") != std::string_view::npos;
    by_x.push_back(&item);
  }
  if (!digits) return false;
  std::sort(by_x.begin(), by_x.end(), [](const TextItem* a, const TextItem* b) { return total_less(a->x, b->x); });
  auto after_word = [&](float x) {
    return std::any_of(line.items.begin(), line.items.end(), [&](const TextItem& word) {
      return unicode::is_letter(unicode::last_char(trimmed(word.text))) &&
             std::fabs(x - (word.x + std::max(word.width, 0.0f))) < 0.1f * size;
    });
  };
  for (size_t k = 0; k < by_x.size(); ++k) {
    const TextItem& mark = *by_x[k];
    bool goes_on = k > 0 && mark.x - (by_x[k - 1]->x + std::max(by_x[k - 1]->width, 0.0f)) < 0.3f * mark.font_size;
    if (!goes_on && !after_word(mark.x)) return false;
  }
  return true;
}

// The script is raised above the baseline of `line` by less than the line's size, within its
// width: an exponent of that line.
bool raised_over(const TextLine& script, const TextLine& line) {
  if (script.page != line.page || line.items.empty()) return false;
  const float size = largest_size(line);
  const float rise = script.y - line.y;
  if (!(rise > 0.15f * size && rise < 0.7f * size)) return false;
  float left = line.items.front().x, right = left;
  for (const TextItem& item : line.items) {
    left = std::min(left, item.x);
    right = std::max(right, item.x + std::max(item.width, 0.0f));
  }
  const float x = script.items.front().x;
  if (!(x >= left && x <= right + 0.5f * size)) return false;
  // Stacked over an index of the line (x with i below and m above) it reads apart from it.
  const float end = x + std::max(script.items.front().width, 0.0f);
  return std::none_of(line.items.begin(), line.items.end(), [&](const TextItem& item) {
    return item.font_size <= 0.85f * size && item.x < end && item.x + std::max(item.width, 0.0f) > x;
  });
}

// An exponent set well above its line forms a line of its own between the line before and its
// own, and a word broken at the end of the line before then closes around it ("parame" d
// "ters"): it joins the line it is raised over.
void attach_script_lines(std::vector<TextLine>& lines) {
  const size_t n = lines.size();
  std::vector<bool> joins(n, false);
  bool any = false;
  for (size_t i = 0; i + 1 < n; ++i) {
    joins[i] = (is_script_line(lines[i], largest_size(lines[i + 1])) || is_mark_line(lines[i], lines[i + 1])) &&
               raised_over(lines[i], lines[i + 1]);
    any = any || joins[i];
  }
  if (!any) return;
  std::vector<TextLine> out;
  out.reserve(n);
  std::vector<TextItem> carried;
  for (size_t i = 0; i < n; ++i) {
    std::vector<TextItem>& items = lines[i].items;
    if (joins[i]) {
      std::move(items.begin(), items.end(), std::back_inserter(carried));
      continue;
    }
    out.push_back(std::move(lines[i]));
    std::move(carried.begin(), carried.end(), std::back_inserter(out.back().items));
    carried.clear();
  }
  lines = std::move(out);
}

// A run in the script size set right where the line's last run ends.
bool script_at_line_end(const TextItem& run, const TextLine& line) {
  const TextItem& last = line.items.back();
  const float size = largest_size(line);
  if (!(size > 0) || !(run.font_size <= 0.85f * size) || !run.kind.is_text()) return false;
  const float end = last.x + std::max(last.width, 0.0f);
  return run.x >= end - 0.3f * size && run.x <= end + 0.5f * size;
}

// A raised run set right where the line's last run ends: an exponent inside the line ("CN"
// "(1,2)" "of k seeds") or a note mark after a name ("Jensen,¹"), which goes on with it rather
// than splitting the line in three (an author line into one line a name).
// Lowered runs are left alone: a fraction's denominator sits there too.
// An exponent of a number or a bracket ("2002" "1", "(x+y)" "2") or a mark after a space is left
// to the script rules.
bool continues_as_script(const TextItem& run, const TextLine& line) {
  const float size = largest_size(line);
  const float rise = run.y - line.y;
  if (!(rise > 0.15f * size && rise < 0.7f * size && script_at_line_end(run, line))) return false;
  const std::string& before = line.items.back().text;
  if (before.empty() || before.back() == ' ') return false;
  const char32_t end = unicode::last_char(before);
  const std::string_view mark = trimmed(run.text);
  const bool figures = !mark.empty() && std::all_of(mark.begin(), mark.end(), [](char c) { return c >= '0' && c <= '9'; });
  return !(figures && ((end >= '0' && end <= '9') || end == ')' || end == ']'));
}

}  // namespace

std::vector<TextLine> group_single_column(std::vector<TextItem> items, float space_factor) {
  if (items.empty()) return {};
  sort_when_out_of_order(items);

  std::vector<TextLine> lines;
  OpenLine open;
  for (TextItem& run : items) {
    bool new_line = lines.empty() || lines.back().page != run.page;
    if (!new_line) {
      const TextLine& line = lines.back();
      const TextItem& last = line.items.back();
      float dy = std::fabs(line.y - run.y);
      if (dy >= 3.0f && continues_as_script(run, line)) {
        new_line = false;
      } else if (dy >= 3.0f) {
        new_line = true;
      } else if (dy > 0.5f && (std::fabs(run.x - line.items.front().x) <= 5.0f || run.x < last.x - 10.0f) &&
                 // An index of a short first word ("r" "t ← spread") is no wrapped line.
                 !(run.y < line.y && script_at_line_end(run, line))) {
        new_line = true;
      } else {
        float gap = run.x - (last.x + last.width);
        float threshold = std::max(30.0f, 3.0f * std::max(run.font_size, last.font_size));
        if (!(gap <= threshold)) new_line = starts_new_line_after_wide_gap(run, line, open);
      }
    }
    if (new_line) {
      TextLine line;
      line.y = run.y;
      line.page = run.page;
      line.space_factor = space_factor;
      lines.push_back(std::move(line));
      open = OpenLine{};
    }
    open.all_bold = open.all_bold && run.bold;
    lines.back().items.push_back(std::move(run));
  }
  attach_script_lines(lines);
  for (TextLine& line : lines) order_line_items(line.items);
  log_debug("group_single_column: {} lines", lines.size());
  return lines;
}

void order_line_items(std::vector<TextItem>& items) {
  if (items.size() <= 1) return;
  ScriptCounts counts;
  for (const TextItem& item : items) counts.add(item.text);
  if (counts.rtl_dominant()) {
    std::stable_sort(items.begin(), items.end(),
                     [](const TextItem& a, const TextItem& b) { return total_greater(a.x, b.x); });
  } else {
    std::stable_sort(items.begin(), items.end(),
                     [](const TextItem& a, const TextItem& b) { return total_less(a.x, b.x); });
  }
}

float average_line_pitch(std::span<const TextLine> lines) {
  if (lines.size() < 2) return 0;
  std::vector<float> ys;
  ys.reserve(lines.size());
  for (const TextLine& line : lines) ys.push_back(line.y);
  std::sort(ys.begin(), ys.end(), total_less);
  return (ys.back() - ys.front()) / static_cast<float>(lines.size() - 1);
}

bool is_newspaper_layout(std::span<const std::vector<TextLine>> columns, std::span<const ColumnRange> ranges) {
  if (columns.size() < 2) return false;
  size_t shortest = columns[0].size(), longest = columns[0].size();
  size_t fewest = 0;
  for (size_t k = 1; k < columns.size(); ++k) {
    if (columns[k].size() < shortest) {
      shortest = columns[k].size();
      fewest = k;
    }
    longest = std::max(longest, columns[k].size());
  }
  if (shortest <= 4) return false;
  float line_ratio = static_cast<float>(shortest) / static_cast<float>(longest);

  if (shortest <= 14) {
    // A narrow sidebar beside a long text column still reads one column after the other.
    if (columns.size() != 2 || ranges.size() != 2) return false;
    float w0 = ranges[0].x_max - ranges[0].x_min, w1 = ranges[1].x_max - ranges[1].x_min;
    size_t narrow = w0 < w1 ? 0 : 1;
    size_t wide = 1 - narrow;
    float narrow_width = std::min(w0, w1), wide_width = std::max(w0, w1);
    if (!(narrow_width / wide_width < 0.5f && line_ratio < 0.35f)) return false;
    if (longest < 20) return false;
    if (!(narrow_width >= 160.0f)) return false;
    if (!(columns[narrow].size() < columns[wide].size())) return false;
    float wide_pitch = average_line_pitch(columns[wide]);
    float narrow_pitch = average_line_pitch(columns[narrow]);
    return wide_pitch > 0 && narrow_pitch / wide_pitch >= 2.5f;
  }
  if (line_ratio > 0.7f) return true;

  std::vector<float> others;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k == fewest) continue;
    for (const TextLine& line : columns[k]) {
      if (!std::isnan(line.y)) others.push_back(line.y);
    }
  }
  std::sort(others.begin(), others.end());
  size_t aligned = 0;
  for (const TextLine& line : columns[fewest]) {
    auto it = std::upper_bound(others.begin(), others.end(), line.y - 5.0f);
    if (it != others.end() && *it < line.y + 5.0f) ++aligned;
  }
  return static_cast<float>(aligned) / static_cast<float>(columns[fewest].size()) > 0.5f;
}

}  // namespace pagewright::layout
