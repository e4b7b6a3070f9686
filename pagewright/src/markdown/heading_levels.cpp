#include "markdown/heading_levels.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace pagewright::markdown {

namespace {

using StyleKey = std::tuple<int, bool, bool>;

StyleKey style_key(const WrittenTitle& t) { return {t.size_key, t.bold, t.capitals}; }

// A level no title uses between two that titles use closes up ("#" title, "###" sections
// become "#", "##"): nesting counts, not the distance. Tagged levels stand as tagged.
void close_gaps(std::span<const WrittenTitle> titles, std::vector<int>& levels) {
  if (std::any_of(titles.begin(), titles.end(), [](const WrittenTitle& t) { return t.fixed; })) return;
  std::set<int> used(levels.begin(), levels.end());
  if (used.empty()) return;
  std::map<int, int> closed;
  int next = *used.begin();
  for (int level : used) closed[level] = next++;
  for (int& level : levels) level = closed[level];
}

}  // namespace

std::vector<int> nested_levels(std::span<const WrittenTitle> titles) {
  std::vector<int> levels;
  levels.reserve(titles.size());
  for (const WrittenTitle& t : titles) levels.push_back(t.level);

  bool roman_sections = false;
  for (const WrittenTitle& t : titles)
    roman_sections = roman_sections || (t.number && t.number->kind == TitleNumber::Kind::Roman);
  // The numbering's depth; a bookmarked title without a number takes its bookmark's.
  auto depth_of = [&](const WrittenTitle& t) -> std::optional<int> {
    if (t.number) {
      size_t depth = t.number->parts.size();
      if (t.number->kind == TitleNumber::Kind::Letter && roman_sections) ++depth;
      if (t.number->kind == TitleNumber::Kind::Paren && roman_sections) depth = 3;
      return static_cast<int>(std::min<size_t>(depth, 6));
    }
    if (t.outline_depth) return std::min(6, *t.outline_depth + 1);
    return std::nullopt;
  };

  // The first depth takes the level most titles of known depth point to (ties to the higher
  // level); deeper ones follow it.
  std::map<int, size_t> bases;
  for (const WrittenTitle& t : titles) {
    if (auto depth = depth_of(t); depth && !t.fixed) ++bases[std::max(1, t.level - (*depth - 1))];
  }
  if (bases.empty()) return levels;
  const int base = std::max_element(bases.begin(), bases.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;

  // Each style's most common depth among the titles of known depth set in it.
  std::map<StyleKey, std::map<int, size_t>> depths_by_style;
  for (size_t i = 0; i < titles.size(); ++i) {
    const WrittenTitle& t = titles[i];
    auto depth = depth_of(t);
    if (t.fixed || !depth) continue;
    levels[i] = std::min(6, base + *depth - 1);
    ++depths_by_style[style_key(t)][*depth];
  }
  for (size_t i = 0; i < titles.size(); ++i) {
    const WrittenTitle& t = titles[i];
    if (t.fixed || depth_of(t)) continue;
    auto it = depths_by_style.find(style_key(t));
    if (it == depths_by_style.end()) continue;
    auto common = std::max_element(it->second.begin(), it->second.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    levels[i] = std::min(6, base + common->first - 1);
  }
  close_gaps(titles, levels);
  return levels;
}

}  // namespace pagewright::markdown
