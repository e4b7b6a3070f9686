#include "markdown/heading_levels.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace pagewright::markdown {

namespace {

using StyleKey = std::tuple<int, bool, bool>;

StyleKey style_key(const WrittenTitle& t) { return {t.size_key, t.bold, t.capitals}; }

}  // namespace

std::vector<int> nested_levels(std::span<const WrittenTitle> titles) {
  std::vector<int> levels;
  levels.reserve(titles.size());
  for (const WrittenTitle& t : titles) levels.push_back(t.level);

  bool roman_sections = false;
  for (const WrittenTitle& t : titles)
    roman_sections = roman_sections || (t.number && t.number->kind == TitleNumber::Kind::Roman);
  auto depth_of = [&](const TitleNumber& n) {
    size_t depth = n.parts.size();
    if (n.kind == TitleNumber::Kind::Letter && roman_sections) ++depth;
    return static_cast<int>(std::min<size_t>(depth, 6));
  };

  // The first depth takes the level most numbered titles point to (ties to the higher
  // level); deeper ones follow it.
  std::map<int, size_t> bases;
  for (const WrittenTitle& t : titles) {
    if (!t.fixed && t.number) ++bases[std::max(1, t.level - (depth_of(*t.number) - 1))];
  }
  if (bases.empty()) return levels;
  const int base = std::max_element(bases.begin(), bases.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;

  // Each style's most common depth among the numbered titles set in it.
  std::map<StyleKey, std::map<int, size_t>> depths_by_style;
  for (size_t i = 0; i < titles.size(); ++i) {
    const WrittenTitle& t = titles[i];
    if (t.fixed || !t.number) continue;
    int depth = depth_of(*t.number);
    levels[i] = std::min(6, base + depth - 1);
    ++depths_by_style[style_key(t)][depth];
  }
  for (size_t i = 0; i < titles.size(); ++i) {
    const WrittenTitle& t = titles[i];
    if (t.fixed || t.number) continue;
    auto it = depths_by_style.find(style_key(t));
    if (it == depths_by_style.end()) continue;
    auto common = std::max_element(it->second.begin(), it->second.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    levels[i] = std::min(6, base + common->first - 1);
  }
  return levels;
}

}  // namespace pagewright::markdown
