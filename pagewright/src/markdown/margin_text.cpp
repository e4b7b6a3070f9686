/*
 * Separates text printed in a page's side margins from its body text. split_margin_text first
 * drops margin line numbers found by line_number_items. It then measures each page's text block
 * from the remaining upright runs with text_blocks and checks every long item that lies outside
 * that block. Rotated items there become margin lines. An upright label goes to the margin lines
 * when it recurs at one rounded place on three or more pages; it is kept only from the lowest of
 * those pages. with_margin_lines later merges the margin lines into the ordered lines, after the
 * last line of each page.
 */
#include "markdown/margin_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// The defaults are unbounded, so a side with no shared edge stays open: outside() can never be
// true on that side.
struct TextBlock {
  float left = -INFINITY;
  float right = INFINITY;
};

// The page's text block: the leftmost start and the rightmost end that three or more upright
// runs share (to the point), so that one label in the margin does not widen it.
std::map<uint32_t, TextBlock> text_blocks(const std::vector<TextItem>& items) {
  // For each page, runs are counted by floored start and by ceiled end, keyed in ascending x.
  // Rotated runs and single-character runs are not counted.
  std::map<uint32_t, std::pair<std::map<int32_t, int>, std::map<int32_t, int>>> edges;
  for (const TextItem& item : items) {
    if (item.rotated || unicode::char_count(item.text) < 2) continue;
    auto& [lefts, rights] = edges[item.page];
    ++lefts[saturating_cast<int32_t>(std::floor(item.x))];
    ++rights[saturating_cast<int32_t>(std::ceil(item.x + item_extent_width(item)))];
  }
  std::map<uint32_t, TextBlock> blocks;
  for (const auto& [page, pair] : edges) {
    TextBlock block;
    // The map iterates in ascending x, so the first key with three runs is the leftmost shared
    // start. For example, starts {50:1, 72:5, 90:3} give a left edge of 72, and the lone run at 50
    // lies in the margin.
    for (const auto& [x, count] : pair.first) {
      if (count >= 3) {
        block.left = static_cast<float>(x);
        break;
      }
    }
    // Reverse iteration gives the rightmost end that three runs share.
    for (auto it = pair.second.rbegin(); it != pair.second.rend(); ++it) {
      if (it->second >= 3) {
        block.right = static_cast<float>(it->first);
        break;
      }
    }
    blocks[page] = block;
  }
  return blocks;
}

// Rotated items are judged by x alone. Upright ones count as outside when they end no more than
// one unit past the left edge or start within one unit of the right edge. With a left edge of 72,
// a run ending at 72.5 is outside, while one ending at 73.5 is not.
bool outside(const TextItem& item, const TextBlock& block) {
  if (item.rotated) return item.x < block.left || item.x > block.right;
  return item.x + item_extent_width(item) <= block.left + 1.0f || item.x >= block.right - 1.0f;
}

// Wraps one item as a line of its own, at its baseline and page.
TextLine line_of(TextItem item) {
  TextLine line;
  line.y = item.y;
  line.page = item.page;
  line.items.push_back(std::move(item));
  return line;
}

// 1 to 4 digits and nothing else.
std::optional<uint32_t> bare_number(const TextItem& item) {
  // The length check is in bytes, but only ASCII digits pass the loop, so the value is at most
  // 9999 and cannot overflow.
  std::string_view t = unicode::trim(item.text);
  if (t.empty() || t.size() > 4 || item.rotated) return std::nullopt;
  uint32_t value = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// Line numbers down a side margin (a review copy's): bare numbers left or right of every other
// run of the page, rising line after line down most of its height. They are no text of the
// page; read into its lines, each would open or close one.
std::vector<bool> line_number_items(const std::vector<TextItem>& items) {
  constexpr size_t kMinNumbers = 5;
  constexpr float kMinGap = 4.0f;
  std::vector<bool> out(items.size(), false);
  // Item indices per page, in input order. Image items and blank items go into neither map.
  std::map<uint32_t, std::vector<size_t>> numbers, others;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind.is_image() || unicode::trim(items[i].text).empty()) continue;
    (bare_number(items[i]) ? numbers : others)[items[i].page].push_back(i);
  }
  for (const auto& [page, candidates] : numbers) {
    auto text = others.find(page);
    // A page needs five candidate numbers and some other text to measure against.
    if (candidates.size() < kMinNumbers || text == others.end()) continue;
    // The extent of the page's other text, which the margin numbers must lie outside.
    float left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    for (size_t i : text->second) {
      left = std::fmin(left, items[i].x);
      right = std::fmax(right, items[i].x + item_extent_width(items[i]));
      bottom = std::fmin(bottom, items[i].y);
      top = std::fmax(top, items[i].y);
    }
    for (bool left_margin : {true, false}) {
      std::vector<size_t> side;
      for (size_t i : candidates) {
        const float x = items[i].x, end = x + item_extent_width(items[i]);
        // A number must end at least 4 units before the leftmost other text, or start at least 4
        // units past the rightmost end.
        if (left_margin ? end <= left - kMinGap : x >= right + kMinGap) side.push_back(i);
      }
      if (side.size() < kMinNumbers) continue;
      // Sorted by descending y, so that adjacent entries are neighbours down the margin.
      std::stable_sort(side.begin(), side.end(),
                       [&](size_t a, size_t b) { return total_greater(items[a].y, items[b].y); });
      size_t rising = 0;
      // Counts the adjacent pairs whose number grows from one entry to the next.
      for (size_t k = 1; k < side.size(); ++k) rising += *bare_number(items[side[k]]) > *bare_number(items[side[k - 1]]);
      const float span = items[side.front()].y - items[side.back()].y;
      // At least four fifths of the steps must rise, and the span must cover half the text's
      // height. With 11 numbers there are 10 steps, so 8 must rise. A NaN span also fails the
      // negated test.
      if (5 * rising < 4 * (side.size() - 1) || !(span >= 0.5f * (top - bottom))) continue;
      for (size_t i : side) out[i] = true;
    }
  }
  return out;
}

}  // namespace

MarginSplit split_margin_text(std::vector<TextItem> items) {
  const std::vector<bool> line_numbers = line_number_items(items);
  // Items are rebuilt only when something was dropped. Order is kept, and indices into
  // line_numbers refer to the original items.
  if (std::find(line_numbers.begin(), line_numbers.end(), true) != line_numbers.end()) {
    std::vector<TextItem> kept;
    kept.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      if (!line_numbers[i]) kept.push_back(std::move(items[i]));
    }
    items = std::move(kept);
  }
  // The blocks are measured after the line numbers are gone, so numbers of two or more digits
  // cannot set an edge.
  const std::map<uint32_t, TextBlock> blocks = text_blocks(items);
  using Place = std::tuple<std::string, int32_t, int32_t>;
  // Keyed by trimmed text and by x and y rounded in 2-unit steps: x 101.2 and 102.8 both give 51.
  // Each key maps to the pages where an upright margin item sits at that place.
  std::map<Place, std::set<uint32_t>> pages_at;
  auto place_of = [](const TextItem& item) {
    return Place{std::string(unicode::trim(item.text)), saturating_cast<int32_t>(std::round(item.x / 2.0f)),
                 saturating_cast<int32_t>(std::round(item.y / 2.0f))};
  };
  auto in_margin = [&](const TextItem& item) {
    auto it = blocks.find(item.page);
    // The item's page must have a block, and the trimmed text must have at least four characters.
    return it != blocks.end() && unicode::char_count(unicode::trim(item.text)) >= 4 && outside(item, it->second);
  };
  // All pages are collected before any item is placed, because a label's first page is known only
  // after every item has been seen.
  for (const TextItem& item : items) {
    if (!item.rotated && in_margin(item)) pages_at[place_of(item)].insert(item.page);
  }

  MarginSplit out;
  out.body.reserve(items.size());
  for (TextItem& item : items) {
    if (!in_margin(item)) {
      out.body.push_back(std::move(item));
      continue;
    }
    // A rotated margin item always becomes a margin line.
    if (item.rotated) {
      out.margin_lines.push_back(line_of(std::move(item)));
      continue;
    }
    // The first pass put every upright margin item into pages_at, so the entry exists.
    const std::set<uint32_t>& pages = pages_at[place_of(item)];
    // On fewer than three pages the item stays in the body. Otherwise only copies on the lowest
    // page become margin lines, and copies on other pages are dropped.
    if (pages.size() < 3) {
      out.body.push_back(std::move(item));
    } else if (item.page == *pages.begin()) {
      out.margin_lines.push_back(line_of(std::move(item)));
    }
  }
  return out;
}

std::vector<TextLine> with_margin_lines(std::vector<TextLine> lines, std::vector<TextLine> margin_lines) {
  if (margin_lines.empty()) return lines;
  // A stable sort by page keeps the order of lines within a page.
  std::stable_sort(margin_lines.begin(), margin_lines.end(),
                   [](const TextLine& a, const TextLine& b) { return a.page < b.page; });
  std::vector<TextLine> out;
  out.reserve(lines.size() + margin_lines.size());
  size_t m = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    while (m < margin_lines.size() && margin_lines[m].page < lines[i].page) out.push_back(std::move(margin_lines[m++]));
    out.push_back(std::move(lines[i]));
    // The last line of a page run is followed by that page's margin lines; this assumes the lines
    // are grouped by page.
    const bool page_ends = i + 1 == lines.size() || lines[i + 1].page != lines[i].page;
    while (page_ends && m < margin_lines.size() && margin_lines[m].page == lines[i].page)
      out.push_back(std::move(margin_lines[m++]));
  }
  while (m < margin_lines.size()) out.push_back(std::move(margin_lines[m++]));
  // Margin lines of pages after the last body line were appended by the loop above.
  return out;
}

// An empty line does not count as rotated.
bool is_rotated_line(const TextLine& line) {
  return !line.items.empty() &&
         std::all_of(line.items.begin(), line.items.end(), [](const TextItem& item) { return item.rotated; });
}

}  // namespace pagewright::markdown
