#pragma once
// Ordered lookups that replace scans over every row or item made so far, with the same
// answers as those scans.

#include <cstddef>
#include <map>
#include <span>
#include <vector>

#include "types/records.h"

namespace pagewright::tables {

// Rows keyed by the y of the item that opened them: a value belongs to the first row, in
// creation order, whose key lies strictly within `tolerance` of it (|key - v| < tolerance
// in 32-bit floats), else it opens a new row.
class FirstNearKey {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  explicit FirstNearKey(float tolerance) : tolerance_(tolerance) {}
  // Creation index of the first row that takes `v`, or npos.
  size_t find(float v) const;
  // Opens a row keyed `key`; returns its creation index.
  size_t add(float key);
  // find, or add when nothing takes `v`.
  size_t find_or_add(float v);
  size_t size() const { return count_; }

 private:
  float tolerance_;
  size_t count_ = 0;
  // Keys that are numbers, widened to double; a NaN key takes nothing.
  std::multimap<double, size_t> by_key_;
};

// Positions of a list's items sorted by y, for range queries that give the items back in
// list order. Items with a NaN y are left out: no range holds them.
class YOrder {
 public:
  YOrder() = default;
  explicit YOrder(std::span<const TextItem> items);
  // Positions of the items with lo <= y <= hi (or lo < y when `lo_open`), ascending.
  std::vector<size_t> in_range(float lo, float hi, bool lo_open = false) const;

 private:
  std::vector<size_t> order_;
  std::vector<float> ys_;
};

}  // namespace pagewright::tables
