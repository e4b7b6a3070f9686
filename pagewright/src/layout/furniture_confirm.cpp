/*
 * Three passes that turn page-number candidates into furniture on evidence from several pages or
 * from both margins. confirm_repeated_lines works on the signatures the segment pass filed: a
 * numbered header or footer text seen at one height on enough distinct pages, whose end numbers
 * rise with the page, has those numbers marked. confirm_facing_pages and
 * confirm_alternating_margins look only at candidates in the side margins of a page's text extent,
 * and mark a kept candidate when removed candidates in the opposite margin support it, on the same
 * page or on neighbouring pages. Each pass only ever sets furniture flags to true.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "layout/furniture_phases.h"
#include "layout/text_measure.h"
#include "types/numeric.h"

namespace pagewright::layout::furniture_detail {

namespace {

// Two heights count as one line only when they differ by strictly less than 3 units.
constexpr float kHeightTolerance = 3.0f;

// stays is exactly the negation of goes; goes matches the removal rule furniture_mask applies to
// candidates.
bool goes(const FurnitureAnalysis& a, size_t i) { return !a.keep_number[i] || a.furniture[i]; }
bool stays(const FurnitureAnalysis& a, size_t i) { return a.keep_number[i] && !a.furniture[i]; }

// Callers pass only Left or Right.
SideBand opposite(SideBand band) { return band == SideBand::Left ? SideBand::Right : SideBand::Left; }

// Candidate indices grouped by page, item order kept within a page.
std::map<uint32_t, std::vector<size_t>> candidates_by_page(std::span<const TextItem> items, Candidates candidates) {
  std::map<uint32_t, std::vector<size_t>> pages;
  for (size_t i = 0; i < items.size(); ++i) {
    if (candidates[i]) pages[items[i].page].push_back(i);
  }
  return pages;
}

// True when the ascending list holds a value strictly within the tolerance of y.
bool holds_height_near(const std::vector<float>& ys, float y) {
  // Example: ys {100, 104} and y 102: the first value above 99 is 100, which is below 105, so
  // true; y 108 finds 104 not above 105, so false.
  auto it = std::upper_bound(ys.begin(), ys.end(), y - kHeightTolerance);
  return it != ys.end() && *it < y + kHeightTolerance;
}

}  // namespace

void confirm_repeated_lines(std::span<const TextItem> items, const Signatures& signatures, uint32_t page_count,
                            uint32_t limit, FurnitureAnalysis& analysis) {
  // At least 30 % of the page count, rounded up, and never fewer than 4: 20 pages give (60 + 9) /
  // 10 = 6, while 6 pages give 2 and so 4.
  uint64_t threshold = std::max<uint64_t>(4, (3 * static_cast<uint64_t>(page_count) + 9) / 10);
  for (const auto& [signature, occurrences] : signatures) {
    uint64_t n = occurrences.size();
    if (n < threshold) continue;
    std::vector<uint32_t> pages;
    float low = std::numeric_limits<float>::infinity(), high = -std::numeric_limits<float>::infinity();
    for (const Occurrence& o : occurrences) {
      pages.push_back(o.page);
      low = std::min(low, o.y);
      high = std::max(high, o.y);
    }
    std::sort(pages.begin(), pages.end());
    // Two sightings on one page rule the signature out, which also leaves every page step below at
    // least 1.
    if (std::adjacent_find(pages.begin(), pages.end()) != pages.end()) continue;
    // All sightings must lie within 3 units of height of one another.
    if (!(high - low < kHeightTolerance)) continue;
    size_t edge_count = occurrences.front().edges.size();
    if (edge_count == 0) continue;
    // Every sighting needs the same number of end candidates so that edge j names the same end in
    // each.
    if (!std::all_of(occurrences.begin(), occurrences.end(),
                     [&](const Occurrence& o) { return o.edges.size() == edge_count; })) {
      continue;
    }
    for (size_t j = 0; j < edge_count; ++j) {
      struct Record {
        uint32_t page;
        uint32_t number;
        size_t index;
      };
      std::vector<Record> records;
      for (const Occurrence& o : occurrences) records.push_back({o.page, o.edges[j].second, o.edges[j].first});
      std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.page < b.page; });
      std::vector<uint32_t> numbers;
      for (const Record& r : records) numbers.push_back(r.number);
      std::sort(numbers.begin(), numbers.end());
      uint64_t distinct = std::unique(numbers.begin(), numbers.end()) - numbers.begin();
      uint64_t agreeing = 0;
      for (size_t k = 1; k < records.size(); ++k) {
        uint64_t page_step = records[k].page - records[k - 1].page;
        // A falling number gives step 0, which never agrees because the page step is at least 1.
        uint64_t number_step =
            records[k].number < records[k - 1].number ? 0 : records[k].number - records[k - 1].number;
        uint64_t double_step = std::min<uint64_t>(2 * page_step, UINT32_MAX);
        // A number may advance by one or by two per page advanced.
        if (number_step == page_step || number_step == double_step) ++agreeing;
      }
      bool within_limit = std::all_of(records.begin(), records.end(), [&](const Record& r) { return r.number <= limit; });
      // Example: five sightings on pages 2 to 6 numbered 1 to 5: distinct 5 (25 ≥ 20), agreeing 4
      // (20 ≥ 16), all within the limit, so all five numbers are marked.
      if (within_limit && 5 * distinct >= 4 * n && 5 * agreeing >= 4 * (n - 1)) {
        // Marked whatever keep_number says, which is how a header's number kept for touching its
        // words still goes.
        for (const Record& r : records) analysis.furniture[r.index] = true;
      }
    }
  }
  (void)items;
}

void confirm_facing_pages(std::span<const TextItem> items, Candidates candidates,
                          const std::map<uint32_t, PageTextExtent>& extents, FurnitureAnalysis& analysis) {
  for (const auto& [page, indices] : candidates_by_page(items, candidates)) {
    auto extent = extents.find(page);
    if (extent == extents.end()) continue;
    float left = extent->second.left, right = extent->second.right, width = right - left;
    // Zero, negative or NaN widths skip the page.
    if (!(width > 0)) continue;
    auto band_of = [&](const TextItem& item) -> std::optional<SideBand> {
      // Example: a 400-unit-wide extent admits only font sizes below 10, and only centres in its
      // left or right quarter.
      if (!(item.font_size < width / 40.0f)) return std::nullopt;  // only small print
      float c = centre_x(item);
      if (c <= left + 0.25f * width) return SideBand::Left;
      if (c >= right - 0.25f * width) return SideBand::Right;
      return std::nullopt;
    };
    // Built anew for each page, so only removed candidates of the same page count as evidence;
    // keyed by printed number and band, with heights sorted for holds_height_near.
    std::map<std::pair<uint32_t, SideBand>, std::vector<float>> going;
    for (size_t i : indices) {
      auto band = band_of(items[i]);
      if (band && goes(analysis, i) && !std::isnan(items[i].y)) going[{*candidates[i], *band}].push_back(items[i].y);
    }
    for (auto& [key, ys] : going) std::sort(ys.begin(), ys.end());
    for (size_t i : indices) {
      auto band = band_of(items[i]);
      if (!band || !stays(analysis, i)) continue;
      uint32_t number = *candidates[i];
      auto confirmed_by = [&](uint32_t neighbour) {
        auto list = going.find({neighbour, opposite(*band)});
        return list != going.end() && holds_height_near(list->second, items[i].y);
      };
      // A kept number becomes furniture when the number one below or above it is removed in the
      // opposite margin at about its height, e.g. kept 13 on the right at y 40 beside removed 12
      // on the left at y 41; the bounds checks keep number ± 1 from wrapping.
      if ((number > 0 && confirmed_by(number - 1)) || (number < UINT32_MAX && confirmed_by(number + 1))) {
        analysis.furniture[i] = true;
      }
    }
  }
}

void confirm_alternating_margins(std::span<const TextItem> items, Candidates candidates,
                                 const std::map<uint32_t, PageTextExtent>& extents, uint32_t limit,
                                 FurnitureAnalysis& analysis) {
  // Pages without an extent are judged against a default extent whose present flag is false.
  static const PageTextExtent kNoExtent{};
  auto band_of = [&](size_t i) {
    auto extent = extents.find(items[i].page);
    return side_band(items[i], extent == extents.end() ? kNoExtent : extent->second);
  };
  using PageKey = std::tuple<uint32_t, SideBand, int64_t>;
  using BandKey = std::pair<SideBand, int64_t>;
  std::map<PageKey, std::vector<size_t>> by_page;
  std::map<BandKey, std::vector<size_t>> by_band;
  std::vector<size_t> staying;
  for (size_t i = 0; i < items.size(); ++i) {
    // Numbers above the limit and items outside both side bands take no part, neither as evidence
    // nor as kept candidates.
    if (!candidates[i] || *candidates[i] > limit) continue;
    SideBand band = band_of(i);
    if (band == SideBand::Neither) continue;
    if (stays(analysis, i)) {
      staying.push_back(i);
      continue;
    }
    // Offset is printed number minus page index, e.g. page 7 printing 5 gives −2; evidence must
    // share the offset, so only pages numbered on one consistent scheme support one another.
    int64_t offset = static_cast<int64_t>(*candidates[i]) - static_cast<int64_t>(items[i].page);
    by_page[{items[i].page, band, offset}].push_back(i);
    // Heights that are not numbers can never fall in a window; leaving them out keeps the list sorted.
    if (!std::isnan(items[i].y)) by_band[{band, offset}].push_back(i);
  }
  auto by_height = [&](size_t a, size_t b) { return total_less(items[a].y, items[b].y); };
  for (auto& [key, list] : by_band) std::stable_sort(list.begin(), list.end(), by_height);
  // Only whether some candidate of the neighbouring page matches counts, so its list is
  // searched by height too.
  for (auto& [key, list] : by_page) {
    // With NaN heights gone, the height order holds, which partition_point in first_above needs.
    std::erase_if(list, [&](size_t k) { return std::isnan(items[k].y); });
    std::stable_sort(list.begin(), list.end(), by_height);
  }
  // Gives the first entry whose height is strictly above y.
  auto first_above = [&](const std::vector<size_t>& list, float y) {
    return std::partition_point(list.begin(), list.end(), [&](size_t k) { return !(items[k].y > y); });
  };

  // A kept candidate becomes furniture when a neighbouring page holds a removed candidate in the
  // opposite band at the same offset, within 3 units of height and 1 of font size, and a third
  // such candidate turns up on yet another page. Example: kept 8 on page 8 on the left, removed 7
  // on page 7 and removed 10 on page 10, both on the right at that height, mark 8.
  for (size_t i : staying) {
    const TextItem& item = items[i];
    SideBand other = opposite(band_of(i));
    int64_t offset = static_cast<int64_t>(*candidates[i]) - static_cast<int64_t>(item.page);
    auto same_offset = by_band.find({other, offset});
    if (same_offset == by_band.end()) continue;
    std::vector<uint32_t> neighbours;
    // The bounds checks keep page ± 1 from wrapping; the lower page is tried first.
    if (item.page > 0) neighbours.push_back(item.page - 1);
    if (item.page < UINT32_MAX) neighbours.push_back(item.page + 1);
    for (uint32_t q : neighbours) {
      auto facing = by_page.find({q, other, offset});
      if (facing == by_page.end()) continue;
      bool facing_match = false;
      // A unit of slack around the window; the exact test is the distance below.
      for (auto t = first_above(facing->second, item.y - kHeightTolerance - 1.0f);
           t != facing->second.end() && items[*t].y < item.y + kHeightTolerance + 1.0f && !facing_match; ++t) {
        facing_match = std::fabs(item.y - items[*t].y) < kHeightTolerance &&
                       std::fabs(item.font_size - items[*t].font_size) < 1.0f;
      }
      // No match on this page, so the other neighbour is tried.
      if (!facing_match) continue;
      const std::vector<size_t>& list = same_offset->second;
      for (auto entry = first_above(list, item.y - kHeightTolerance);
           entry != list.end() && items[*entry].y < item.y + kHeightTolerance; ++entry) {
        const TextItem& third = items[*entry];
        if (third.page != item.page && third.page != q &&
            std::fabs(third.font_size - item.font_size) < 1.0f) {
          analysis.furniture[i] = true;
          break;
        }
      }
      break;  // the nearer neighbouring page settles the candidate either way
    }
  }
}

}  // namespace pagewright::layout::furniture_detail
