#include "markdown/tables_continued.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "markdown/line_tests.h"
#include "markdown/table_candidates.h"

namespace pagewright::markdown {

namespace {

std::string_view header_row(std::string_view markdown) { return markdown.substr(0, markdown.find('\n')); }

// Every line after the header and the separator, each with its "\n".
std::string_view body_rows(std::string_view markdown) {
  size_t first = markdown.find('\n');
  if (first == std::string_view::npos) return {};
  size_t second = markdown.find('\n', first + 1);
  return second == std::string_view::npos ? std::string_view() : markdown.substr(second + 1);
}

bool goes_on(const PlacedBlock& first, const PlacedBlock& next) {
  const size_t columns = table_column_count(first.markdown);
  return columns > 0 && columns == table_column_count(next.markdown) &&
         header_row(first.markdown) == header_row(next.markdown) && !body_rows(next.markdown).empty() &&
         !first.chart_split && !next.chart_split;
}

// «Table 4 (continued)», «Table 4 cont.»
bool is_continued_caption(std::string_view text) {
  if (!is_caption(text)) return false;
  std::string lowered(text);
  for (char& ch : lowered) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lowered.find("continued") != std::string::npos || lowered.find("cont.") != std::string::npos;
}

bool overlaps(const TextItem& item, float left, float right) {
  return item.x + std::fmax(item.width, 0.0f) > left && item.x < right;
}

}  // namespace

void join_tables_over_breaks(BlockMap& table_blocks, std::span<const TextItem> items) {
  // Text under `block` on its page, in its stretch or (`anywhere`) across the page; a
  // «Table 4 (continued)» line is part of the break.
  auto text_below = [&](uint32_t page, const PlacedBlock& block, bool anywhere) {
    return std::any_of(items.begin(), items.end(), [&](const TextItem& i) {
      return i.page == page && i.y < block.y_min - 1.0f && (anywhere || overlaps(i, block.x, block.x_max)) &&
             !is_continued_caption(i.text);
    });
  };
  auto text_above = [&](uint32_t page, const PlacedBlock& block, bool anywhere) {
    return std::any_of(items.begin(), items.end(), [&](const TextItem& i) {
      return i.page == page && i.y > block.y + 1.0f && (anywhere || overlaps(i, block.x, block.x_max)) &&
             !is_continued_caption(i.text);
    });
  };
  // A caption just over or under the table, other than a «(continued)» one: a table of its own.
  auto has_own_caption = [&](uint32_t page, const PlacedBlock& block) {
    constexpr float kCaptionReach = 40.0f;
    return std::any_of(items.begin(), items.end(), [&](const TextItem& i) {
      return i.page == page && i.y > block.y_min - kCaptionReach && i.y < block.y + kCaptionReach &&
             overlaps(i, block.x, block.x_max) && is_caption(i.text) && !is_continued_caption(i.text);
    });
  };
  // A table whose rows went on into another one stays in place, to be joined on from, until
  // the end; `holder` names the table that took its rows.
  std::map<const PlacedBlock*, PlacedBlock*> holder;
  auto join = [&](PlacedBlock& first, PlacedBlock& next) {
    auto it = holder.find(&first);
    PlacedBlock& target = it == holder.end() ? first : *it->second;
    target.markdown += body_rows(next.markdown);
    holder[&next] = &target;
    // Text under either part comes after the table (on the same page; the stretch of a part
    // on the next page stands for the same columns).
    target.x = std::fmin(target.x, next.x);
    target.x_max = std::fmax(target.x_max, next.x_max);
  };
  for (auto& [page, blocks] : table_blocks) {
    // Beside it in the next column of the page.
    for (PlacedBlock& first : blocks) {
      for (PlacedBlock& next : blocks) {
        if (&first == &next || holder.contains(&next) || !goes_on(first, next)) continue;
        if (!(next.x >= first.x_max) || !(next.y > first.y_min) || text_below(page, first, false) ||
            text_above(page, next, false) || has_own_caption(page, next))
          continue;
        join(first, next);
      }
    }
  }
  // On the following page: the page's lowest table and the next page's highest.
  for (auto it = table_blocks.begin(); it != table_blocks.end(); ++it) {
    auto next_it = std::next(it);
    if (next_it == table_blocks.end() || next_it->first != it->first + 1 || it->second.empty() ||
        next_it->second.empty())
      continue;
    auto lowest = std::min_element(it->second.begin(), it->second.end(),
                                   [](const PlacedBlock& a, const PlacedBlock& b) { return a.y_min < b.y_min; });
    auto highest = std::max_element(next_it->second.begin(), next_it->second.end(),
                                    [](const PlacedBlock& a, const PlacedBlock& b) { return a.y < b.y; });
    if (holder.contains(&*highest) || !goes_on(*lowest, *highest) || text_below(it->first, *lowest, true) ||
        text_above(next_it->first, *highest, true) || has_own_caption(next_it->first, *highest))
      continue;
    join(*lowest, *highest);
  }
  for (auto& [page, blocks] : table_blocks) {
    std::vector<PlacedBlock> kept;
    for (PlacedBlock& b : blocks) {
      if (!holder.contains(&b)) kept.push_back(std::move(b));
    }
    blocks = std::move(kept);
  }
  std::erase_if(table_blocks, [](const auto& entry) { return entry.second.empty(); });
}

}  // namespace pagewright::markdown
