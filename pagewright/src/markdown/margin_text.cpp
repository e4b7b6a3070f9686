#include "markdown/margin_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

struct TextBlock {
  float left = -INFINITY;
  float right = INFINITY;
};

// The page's text block: the leftmost start and the rightmost end that three or more upright
// runs share (to the point), so that one label in the margin does not widen it.
std::map<uint32_t, TextBlock> text_blocks(const std::vector<TextItem>& items) {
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
    for (const auto& [x, count] : pair.first) {
      if (count >= 3) {
        block.left = static_cast<float>(x);
        break;
      }
    }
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

bool outside(const TextItem& item, const TextBlock& block) {
  if (item.rotated) return item.x < block.left || item.x > block.right;
  return item.x + item_extent_width(item) <= block.left + 1.0f || item.x >= block.right - 1.0f;
}

TextLine line_of(TextItem item) {
  TextLine line;
  line.y = item.y;
  line.page = item.page;
  line.items.push_back(std::move(item));
  return line;
}

}  // namespace

MarginSplit split_margin_text(std::vector<TextItem> items) {
  const std::map<uint32_t, TextBlock> blocks = text_blocks(items);
  using Place = std::tuple<std::string, int32_t, int32_t>;
  std::map<Place, std::set<uint32_t>> pages_at;
  auto place_of = [](const TextItem& item) {
    return Place{std::string(unicode::trim(item.text)), saturating_cast<int32_t>(std::round(item.x / 2.0f)),
                 saturating_cast<int32_t>(std::round(item.y / 2.0f))};
  };
  auto in_margin = [&](const TextItem& item) {
    auto it = blocks.find(item.page);
    return it != blocks.end() && unicode::char_count(unicode::trim(item.text)) >= 4 && outside(item, it->second);
  };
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
    if (item.rotated) {
      out.margin_lines.push_back(line_of(std::move(item)));
      continue;
    }
    const std::set<uint32_t>& pages = pages_at[place_of(item)];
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
  std::stable_sort(margin_lines.begin(), margin_lines.end(),
                   [](const TextLine& a, const TextLine& b) { return a.page < b.page; });
  std::vector<TextLine> out;
  out.reserve(lines.size() + margin_lines.size());
  size_t m = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    while (m < margin_lines.size() && margin_lines[m].page < lines[i].page) out.push_back(std::move(margin_lines[m++]));
    out.push_back(std::move(lines[i]));
    const bool page_ends = i + 1 == lines.size() || lines[i + 1].page != lines[i].page;
    while (page_ends && m < margin_lines.size() && margin_lines[m].page == lines[i].page)
      out.push_back(std::move(margin_lines[m++]));
  }
  while (m < margin_lines.size()) out.push_back(std::move(margin_lines[m++]));
  return out;
}

bool is_rotated_line(const TextLine& line) {
  return !line.items.empty() &&
         std::all_of(line.items.begin(), line.items.end(), [](const TextItem& item) { return item.rotated; });
}

}  // namespace pagewright::markdown
