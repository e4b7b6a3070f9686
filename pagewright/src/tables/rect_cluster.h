#pragma once
// Grouping a page's drawn boxes into clusters of touching boxes. Pages with tens of
// thousands of rectangles (charts, maps, vector art) stay cheap: boxes are filed in a
// coarse grid and compared only with boxes of the same grid cell, oversized boxes are
// handled apart, and fixed caps bound the work on pathological pages.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "tables/rect_boxes.h"

namespace pagewright::tables {

// Union-find over box positions with union by rank and path compression. A cluster of
// 2000 members or more is full: it takes part in no further union.
class UnionFind {
 public:
  static constexpr size_t kFullSize = 2000;

  explicit UnionFind(size_t n);
  size_t find(size_t i);
  // Joins the clusters of a and b; on equal ranks a's representative stays.
  void unite(size_t a, size_t b);
  size_t cluster_size(size_t i) { return size_[find(i)]; }
  bool is_full(size_t i) { return cluster_size(i) >= kFullSize; }
  // How many clusters have become full so far; full clusters never change again.
  size_t full_clusters() const { return full_clusters_; }

 private:
  std::vector<size_t> parent_;
  std::vector<size_t> rank_;
  std::vector<size_t> size_;
  size_t full_clusters_ = 0;
};

// The two boxes, each grown by `tol` on every side, overlap or meet. A NaN separates nothing.
bool boxes_touch(const BoundingBox& a, const BoundingBox& b, float tol);

// One batch of pair tests over `indices` (every later position against every earlier
// one), at most 16384 tests; members of full clusters are skipped.
void unite_near_pairs(UnionFind& uf, std::span<const BoundingBox> boxes, std::span<const size_t> indices, float tol);

// Box positions filed under ordered grid keys.
using CellGroups = std::map<int32_t, std::vector<size_t>>;

// Unites box `a` with the touching boxes filed under keys lo..hi, each box examined once,
// at most 16384 examined, until a's cluster is full.
void merge_with_neighbours(UnionFind& uf, std::span<const BoundingBox> boxes, size_t a, const CellGroups& cell_index,
                           int32_t lo, int32_t hi, float tol);

// Clusters of at least `min_size` boxes linked by chains of touching boxes, each listing its
// positions ascending, ordered by their representative. Callers pass tol 3.
std::vector<Cluster> cluster_rects(std::span<const BoundingBox> boxes, float tol, size_t min_size);

}  // namespace pagewright::tables
