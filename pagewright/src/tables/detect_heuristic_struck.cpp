/*
 * Finds bands of the page where struck-through text fills two or more nearby rows, and decides
 * which plain items inside those bands may still take part in a table. find_struck_zones groups
 * struck items into rows by y and rows into zones, and merges each zone's x ranges. It then
 * gathers the plain items that overlap each zone and looks among them for left-aligned runs
 * holding underlined text. zone_of, overlaps_interval and inside_column search those sorted
 * results by binary partition. zone_allows and protected_items read the returned StruckZones,
 * whose zones and underline_columns share one index and whose zones are kept in ascending y.
 */
#include <algorithm>
#include <cmath>

#include "tables/heuristic_steps.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

// Struck items within 8 of a row's first y share that row; underline_columns_of uses the same
// tolerance to tell rows apart.
constexpr float kRowTolerance = 8.0f;
// Struck rows whose keys differ by 64 or less stay in one zone, and a larger jump ends the zone.
constexpr float kZoneRowGap = 64.0f;
// Each merged x range is widened by 12 on both sides only after the wide test, so the padding
// never counts toward coverage.
constexpr float kIntervalPad = 12.0f;
// A zone reaches 36 above its top row's key and 36 below its bottom row's key.
constexpr float kZonePad = 36.0f;
// Plain items whose left edges lie within 4 of a run's first left edge belong to that run, and the
// run's column range is widened by 4 each way.
constexpr float kColumnRun = 4.0f;

// key is the y of the row's first item in y order, not a running mean, so every member lies within
// 8 of it.
struct StruckRow {
  float key;
  std::vector<XRange> intervals;
};

// Index of the zone holding y, or npos: the first zone reaching up to y must start below it.
size_t zone_of(const std::vector<StruckZone>& zones, float y) {
  // Needs zones in ascending y, as find_struck_zones leaves them; a NaN y fails every comparison
  // and yields npos.
  auto it = std::partition_point(zones.begin(), zones.end(), [y](const StruckZone& z) { return !(z.y_max >= y); });
  // y can fall in the gap between two zones, below the found zone's y_min: then no zone holds it.
  if (it == zones.end() || !(it->y_min <= y)) return static_cast<size_t>(-1);
  return static_cast<size_t>(it - zones.begin());
}

// Relies on intervals sorted by x0 with ascending x1, as merged_intervals returns them. The first
// range ending at or right of item.x is the only one that can overlap the item, so checking its x0
// against the item's right edge suffices.
bool overlaps_interval(const StruckZone& zone, const TextItem& item) {
  float x = item.x;
  auto it =
      std::partition_point(zone.intervals.begin(), zone.intervals.end(), [x](const XRange& r) { return !(r.x1 >= x); });
  return it != zone.intervals.end() && it->x0 <= item.x + item.width;
}

// True when x falls within one of the sorted column ranges; both edges count as inside.
bool inside_column(const std::vector<XRange>& columns, float x) {
  auto it = std::partition_point(columns.begin(), columns.end(), [x](const XRange& r) { return !(r.x1 >= x); });
  return it != columns.end() && it->x0 <= x;
}

// Ranges whose gap is at most a fifth of text_width are merged. With text_width 500, 100..150 and
// 240..300 (gap 90) merge into 100..300. Its 200 of coverage reaches the 175 (35%) needed for
// wide, and padding then makes it 88..312.
std::vector<XRange> merged_intervals(std::vector<XRange> intervals, float text_width, bool& wide) {
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const XRange& a, const XRange& b) { return total_less(a.x0, b.x0); });
  std::vector<XRange> merged;
  for (const XRange& r : intervals) {
    // Negative gaps, from overlapping ranges, merge too; x1 takes the larger end so that a
    // contained range cannot shorten it.
    if (!merged.empty() && r.x0 - merged.back().x1 <= 0.2f * text_width) {
      merged.back().x1 = std::fmax(merged.back().x1, r.x1);
    } else {
      merged.push_back(r);
    }
  }
  float covered = 0;
  for (const XRange& r : merged) covered += r.x1 - r.x0;
  wide = covered >= 0.35f * text_width;
  for (XRange& r : merged) r = {r.x0 - kIntervalPad, r.x1 + kIntervalPad};
  return merged;
}

// Left-aligned runs of members over three rows that hold underlined text.
std::vector<XRange> underline_columns_of(const std::vector<const TextItem*>& members, bool wide) {
  std::vector<XRange> columns;
  size_t start = 0;
  // members arrive sorted by x, so each run is a contiguous slice [start, end) anchored at its
  // first item's x rather than chained from item to item.
  while (start < members.size()) {
    float first_x = members[start]->x;
    size_t end = start + 1;
    while (end < members.size() && members[end]->x - first_x <= kColumnRun) ++end;

    std::vector<float> row_ys;
    const TextItem* first_underlined = nullptr;
    bool second_underlined = false;
    for (size_t k = start; k < end; ++k) {
      const TextItem* m = members[k];
      // Three rows settle the question; recording stops there.
      if (row_ys.size() < 3 &&
          std::all_of(row_ys.begin(), row_ys.end(), [&](float y) { return std::fabs(m->y - y) > kRowTolerance; })) {
        row_ys.push_back(m->y);
      }
      if (!m->underline) continue;
      if (!first_underlined) {
        first_underlined = m;
      } else if (std::fabs(m->y - first_underlined->y) > kRowTolerance) {
        second_underlined = true;
      }
    }
    // A run needs three distinct rows and one underlined item; in a wide zone it also needs
    // underlines on two rows more than 8 apart.
    bool qualifies = row_ys.size() >= 3 && first_underlined && (!wide || second_underlined);
    if (qualifies) {
      XRange range{first_x - kColumnRun, members[end - 1]->x + kColumnRun};
      // Qualifying runs whose ranges touch are joined, which keeps columns sorted for
      // inside_column.
      if (!columns.empty() && columns.back().x1 >= range.x0) {
        columns.back().x1 = std::fmax(columns.back().x1, range.x1);
      } else {
        columns.push_back(range);
      }
    }
    start = end;
  }
  return columns;
}

}  // namespace

StruckZones find_struck_zones(std::span<const TextItem> items, float text_width) {
  std::vector<const TextItem*> struck;
  for (const auto& item : items) {
    if (item.strikethrough) struck.push_back(&item);
  }
  // total_less gives a total order even with NaN ys, and the stable sort keeps equal ys in input
  // order.
  std::stable_sort(struck.begin(), struck.end(),
                   [](const TextItem* a, const TextItem* b) { return total_less(a->y, b->y); });
  std::vector<StruckRow> rows;
  for (const TextItem* item : struck) {
    // A NaN distance fails the test, so such an item opens a row of its own.
    if (rows.empty() || !(std::fabs(item->y - rows.back().key) <= kRowTolerance)) rows.push_back({item->y, {}});
    rows.back().intervals.push_back({item->x, item->x + item->width});
  }

  StruckZones out;
  size_t run_start = 0;
  for (size_t i = 1; i <= rows.size(); ++i) {
    // Row keys 100, 150 and 300 give a run of 100 and 150 (50 apart), while 300 is 150 away and
    // starts a new run.
    bool run_ends = i == rows.size() || !(rows[i].key - rows[i - 1].key <= kZoneRowGap);
    if (!run_ends) continue;
    // A lone struck row forms no zone.
    if (i - run_start >= 2) {
      std::vector<XRange> all;
      for (size_t r = run_start; r < i; ++r) all.insert(all.end(), rows[r].intervals.begin(), rows[r].intervals.end());
      StruckZone zone;
      zone.intervals = merged_intervals(std::move(all), text_width, zone.wide);
      zone.y_min = rows[run_start].key - kZonePad;
      zone.y_max = rows[i - 1].key + kZonePad;
      out.zones.push_back(std::move(zone));
    }
    run_start = i;
  }
  // Padding can make neighbouring zones overlap, so they are cut at the midpoint: a y_max of 200
  // and a y_min of 180 both become 190.
  for (size_t z = 1; z < out.zones.size(); ++z) {
    StruckZone& earlier = out.zones[z - 1];
    StruckZone& later = out.zones[z];
    if (earlier.y_max >= later.y_min) {
      float meet = 0.5f * (earlier.y_max + later.y_min);
      earlier.y_max = meet;
      later.y_min = meet;
    }
  }

  std::vector<const TextItem*> plain;
  for (const auto& item : items) {
    if (!item.strikethrough) plain.push_back(&item);
  }
  // Sorting by x hands underline_columns_of its runs in left-to-right order.
  std::stable_sort(plain.begin(), plain.end(),
                   [](const TextItem* a, const TextItem* b) { return total_less(a->x, b->x); });
  std::vector<std::vector<const TextItem*>> members(out.zones.size());
  for (const TextItem* item : plain) {
    size_t z = zone_of(out.zones, item->y);
    // Only plain items that overlap a struck interval of their zone become members.
    if (z < out.zones.size() && overlaps_interval(out.zones[z], *item)) members[z].push_back(item);
  }
  out.underline_columns.reserve(out.zones.size());
  for (size_t z = 0; z < out.zones.size(); ++z) {
    out.underline_columns.push_back(underline_columns_of(members[z], out.zones[z].wide));
  }
  return out;
}

// Refuses struck items and lets through items outside every zone or beside the struck ranges.
// Items over struck ranges pass only inside an underline column, and a wide zone without any
// underline column refuses them all.
bool zone_allows(const TextItem& item, const StruckZones& zones) {
  if (item.strikethrough) return false;
  size_t z = zone_of(zones.zones, item.y);
  if (z >= zones.zones.size()) return true;
  const std::vector<XRange>& columns = zones.underline_columns[z];
  if (zones.zones[z].wide && columns.empty()) return false;
  if (!overlaps_interval(zones.zones[z], item)) return true;
  return inside_column(columns, item.x);
}

// Returns the indices of underlined items that sit over a zone's struck ranges inside one of its
// underline columns.
std::unordered_set<size_t> protected_items(std::span<const TextItem> items, const StruckZones& zones) {
  std::unordered_set<size_t> out;
  if (zones.zones.empty()) return out;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& item = items[i];
    if (!item.underline) continue;
    size_t z = zone_of(zones.zones, item.y);
    if (z < zones.zones.size() && overlaps_interval(zones.zones[z], item) &&
        inside_column(zones.underline_columns[z], item.x)) {
      out.insert(i);
    }
  }
  return out;
}

}  // namespace pagewright::tables
