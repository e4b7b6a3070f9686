/*
 * Clusters boxes that touch once each is grown by tol, using one shared UnionFind whose full
 * clusters drop out of all later comparisons. A box whose grown extent covers at most 65 grid
 * cells per axis is filed in SmallBoxGrid and compared only within each cell. The rest form the
 * big list. Big boxes are first swept against the small boxes' cells row by row, so index_rows
 * must run before unite_big. They are then split into tall, wide and huge groups, compared within
 * each group and, when few pairs result, across groups. Finally the roots are gathered into
 * clusters of at least min_size.
 */
#include "tables/rect_cluster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace pagewright::tables {

namespace {

// Tests allowed in one batch: one call of unite_near_pairs or merge_with_neighbours, or one visit
// of a cell by a big box.
constexpr size_t kTestsPerBatch = 16384;
// A grown extent spanning more than 64 cell steps on either axis, i.e. more than 65 cells, makes a
// box big instead of filed in the grid.
constexpr int64_t kMaxSmallSteps = 64;
// Cell indices are clamped to plus or minus one million, so huge or infinite coordinates still
// give int32 keys with room for row + 1.
constexpr float kCellLimit = 1'000'000.0f;
// Huge boxes are grouped by bands 64 cells tall; with cell 64 a band is 4096 units.
constexpr int32_t kBandCells = 64;
// A huge box spanning more than 65 bands is filed once under this key instead of under each band.
constexpr int32_t kSharedHugeKey = std::numeric_limits<int32_t>::min();
constexpr uint64_t kMaxCrossPairs = 16384;
// Filed (cell, box) entries over the whole call; a box that would pass it goes to the big
// list, so a page of huge overlapping boxes cannot fill memory with grid entries.
constexpr size_t kMaxFiledEntries = size_t{1} << 20;

// Floor of v over cell, with NaN mapped to cell 0; with cell 64, v = 130 gives 2 and v = -1 gives
// -1.
int32_t cell_of(float v, float cell) {
  float f = std::floor(v / cell);
  if (std::isnan(f)) return 0;
  if (f > kCellLimit) return static_cast<int32_t>(kCellLimit);
  if (f < -kCellLimit) return -static_cast<int32_t>(kCellLimit);
  return static_cast<int32_t>(f);
}

struct CellSpan {
  int32_t x0, x1, y0, y1;
  // A box within one cell has 0 steps; ends are widened to 64 bits before subtracting.
  int64_t x_steps() const { return int64_t{x1} - x0; }
  int64_t y_steps() const { return int64_t{y1} - y0; }
};

// The cells the grown box covers, lower and upper ends taken in either order.
CellSpan span_of(const BoundingBox& b, float tol, float cell) {
  int32_t ax = cell_of(b.x - tol, cell), bx = cell_of(b.x + b.width + tol, cell);
  int32_t ay = cell_of(b.y - tol, cell), by = cell_of(b.y + b.height + tol, cell);
  return {std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by)};
}

// Saturates instead of wrapping, so a huge pair estimate still compares as large against
// kMaxCrossPairs.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Subtracting INT32_MIN maps signed indices onto 0..2^32-1 in the same order, so sorted keys order
// cells by column, then row; column -1 becomes 0x7FFFFFFF and column 0 becomes 0x80000000.
uint64_t cell_key(int32_t cx, int32_t cy) {
  auto biased = [](int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v) - INT32_MIN); };
  return biased(cx) << 32 | biased(cy);
}

// One grid cell of small boxes: its coordinates and its slice of the filed positions.
struct GridCell {
  int32_t cx, cy;
  // Half-open slice of positions_; end moves back when members of full clusters are cleared.
  size_t begin, end;
  // The count of full clusters when the slice was last cleared of their members.
  size_t cleared_at;
};

class SmallBoxGrid {
 public:
  // Each box is either filed under every cell its grown extent covers or appended to `big`, when
  // it spans too many cells or its entries would pass kMaxFiledEntries. With tol 3 and cell 64, a
  // box over x 10..100 grows to 7..103 and covers columns 0..1.
  SmallBoxGrid(std::span<const BoundingBox> boxes, float tol, float cell, std::vector<size_t>& big) {
    std::vector<std::pair<uint64_t, size_t>> filed;
    for (size_t i = 0; i < boxes.size(); ++i) {
      CellSpan s = span_of(boxes[i], tol, cell);
      if (s.x_steps() > kMaxSmallSteps || s.y_steps() > kMaxSmallSteps) {
        big.push_back(i);
        continue;
      }
      // Both step counts are at most 64 here, so count is at most 65 x 65 = 4225.
      auto count = static_cast<size_t>((s.x_steps() + 1) * (s.y_steps() + 1));
      // Subtracting on the right keeps the comparison free of overflow, since filed.size() never
      // passes the cap.
      if (count > kMaxFiledEntries - filed.size()) {
        big.push_back(i);
        continue;
      }
      for (int32_t cx = s.x0; cx <= s.x1; ++cx) {
        for (int32_t cy = s.y0; cy <= s.y1; ++cy) filed.emplace_back(cell_key(cx, cy), i);
      }
    }
    // Sorting by key and then by position makes each cell one run, with its boxes ascending.
    std::sort(filed.begin(), filed.end());
    positions_.reserve(filed.size());
    for (size_t k = 0; k < filed.size(); ++k) {
      if (k == 0 || filed[k].first != filed[k - 1].first) {
        // Undoes the bias of cell_key to recover the signed column and row.
        auto cx = static_cast<int32_t>(static_cast<int64_t>(filed[k].first >> 32) + INT32_MIN);
        auto cy = static_cast<int32_t>(static_cast<int64_t>(filed[k].first & 0xffffffffu) + INT32_MIN);
        // cleared_at 0 equals full_clusters() before any cluster fills, so the first visit clears
        // nothing.
        cells_.push_back({cx, cy, k, k, 0});
      }
      positions_.push_back(filed[k].second);
      cells_.back().end = k + 1;
    }
  }

  // Column-major order: by column cell, then by row cell.
  std::vector<GridCell>& cells() { return cells_; }
  std::span<const size_t> members(const GridCell& c) const {
    return std::span<const size_t>(positions_).subspan(c.begin, c.end - c.begin);
  }

  // Cells ordered by row, then column, for the sweep of the big boxes.
  void index_rows() {
    // by_row_ holds indexes into cells_, so cells_ itself keeps the column-major order that
    // members() slices rely on.
    by_row_.resize(cells_.size());
    for (size_t k = 0; k < cells_.size(); ++k) by_row_[k] = k;
    std::sort(by_row_.begin(), by_row_.end(), [&](size_t a, size_t b) {
      return std::pair(cells_[a].cy, cells_[a].cx) < std::pair(cells_[b].cy, cells_[b].cx);
    });
  }

  // Unites box `b` with the touching small boxes of the cells its grown extent covers,
  // rows ascending, columns ascending, until its cluster is full.
  void unite_big(UnionFind& uf, std::span<const BoundingBox> boxes, size_t b, float tol, float cell) {
    const BoundingBox& box = boxes[b];
    int32_t col_lo = cell_of(box.x - tol, cell), col_hi = cell_of(box.x + box.width + tol, cell);
    int32_t row_lo = cell_of(box.y - tol, cell), row_hi = cell_of(box.y + box.height + tol, cell);
    auto at = [&](size_t k) { return std::pair(cells_[by_row_[k]].cy, cells_[by_row_[k]].cx); };
    auto first_at_or_after = [&](std::pair<int32_t, int32_t> key) {
      size_t lo = 0, hi = by_row_.size();
      while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (at(mid) < key) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      return lo;
    };
    // INT32_MIN as the column puts the key before every cell of row row_lo.
    size_t k = first_at_or_after({row_lo, std::numeric_limits<int32_t>::min()});
    // Rows without cells are jumped over by bisection, so cost follows occupied cells rather than
    // the row span.
    while (k < by_row_.size() && cells_[by_row_[k]].cy <= row_hi) {
      int32_t row = cells_[by_row_[k]].cy;
      // Within a row, the walk starts at the first cell at or after col_lo and stops past col_hi
      // or at the row's end.
      for (size_t j = first_at_or_after({row, col_lo}); j < by_row_.size(); ++j) {
        GridCell& c = cells_[by_row_[j]];
        if (c.cy != row || c.cx > col_hi) break;
        unite_with_cell(uf, boxes, b, c, tol);
        if (uf.is_full(b)) return;
      }
      // Cell coordinates are clamped far inside the i32 range, so row + 1 cannot overflow.
      k = first_at_or_after({row + 1, std::numeric_limits<int32_t>::min()});
    }
  }

 private:
  void unite_with_cell(UnionFind& uf, std::span<const BoundingBox> boxes, size_t b, GridCell& c, float tol) {
    // Members of full clusters would only be skipped; clearing them once per newly full
    // cluster keeps a cell revisited by many big boxes from being walked in vain.
    if (c.cleared_at != uf.full_clusters()) {
      // remove_if moves the kept positions to the front of the slice in order, and end is pulled
      // back; a slice [3, 7, 9] with 7 in a full cluster becomes [3, 9].
      auto first = positions_.begin() + static_cast<std::ptrdiff_t>(c.begin);
      auto last = positions_.begin() + static_cast<std::ptrdiff_t>(c.end);
      c.end =
          c.begin + static_cast<size_t>(std::remove_if(first, last, [&](size_t i) { return uf.is_full(i); }) - first);
      c.cleared_at = uf.full_clusters();
    }
    // The cap counts only tested boxes and restarts on each visit of the cell.
    size_t tests = 0;
    for (size_t p = c.begin; p < c.end && tests < kTestsPerBatch; ++p) {
      size_t other = positions_[p];
      if (uf.is_full(other)) continue;
      ++tests;
      if (boxes_touch(boxes[b], boxes[other], tol)) {
        uf.unite(b, other);
        if (uf.is_full(b)) return;
      }
    }
  }

  std::vector<size_t> positions_;
  std::vector<GridCell> cells_;
  std::vector<size_t> by_row_;
};

// The 64-bit counter lets the loop end even when hi is the largest int32.
void file_under(CellGroups& groups, int32_t lo, int32_t hi, size_t index) {
  for (int64_t key = lo; key <= hi; ++key) groups[static_cast<int32_t>(key)].push_back(index);
}

}  // namespace

UnionFind::UnionFind(size_t n) : parent_(n), rank_(n, 0), size_(n, 1) {
  for (size_t i = 0; i < n; ++i) parent_[i] = i;
}

// Finds the root, then points each node on the path straight at it, so later finds from them take
// one step.
size_t UnionFind::find(size_t i) {
  size_t root = i;
  while (parent_[root] != root) root = parent_[root];
  while (parent_[i] != root) {
    size_t next = parent_[i];
    parent_[i] = root;
    i = next;
  }
  return root;
}

void UnionFind::unite(size_t a, size_t b) {
  size_t ra = find(a);
  size_t rb = find(b);
  if (ra == rb) return;
  // A cluster is counted when a union first lifts it to 2000 or more; 1500 + 600 counts, 2100 + 5
  // does not.
  bool was_open = size_[ra] < kFullSize && size_[rb] < kFullSize;
  size_t sum = size_[ra] + size_[rb];
  if (rank_[ra] < rank_[rb]) {
    parent_[ra] = rb;
    size_[rb] = sum;
  } else {
    parent_[rb] = ra;
    size_[ra] = sum;
    if (rank_[ra] == rank_[rb]) ++rank_[ra];
  }
  if (was_open && sum >= kFullSize) ++full_clusters_;
}

// Growing both boxes by tol joins boxes up to 2 tol apart: with tol 3, a box ending at x 100
// touches one starting at 106, since 103 > 103 fails.
bool boxes_touch(const BoundingBox& a, const BoundingBox& b, float tol) {
  return !(b.y - tol > a.y + a.height + tol || b.x - tol > a.x + a.width + tol || a.x - tol > b.x + b.width + tol ||
           a.y - tol > b.y + b.height + tol);
}

void unite_near_pairs(UnionFind& uf, std::span<const BoundingBox> boxes, std::span<const size_t> indices, float tol) {
  // Full clusters are left out once up front and again whenever a union fills one, so
  // every step of the inner loop is a counted test.
  std::vector<size_t> live;
  live.reserve(indices.size());
  for (size_t i : indices) {
    if (!uf.is_full(i)) live.push_back(i);
  }
  size_t tests = 0;
  // The budget is checked before each outer position and after each test, so one call performs at
  // most kTestsPerBatch tests.
  for (size_t i = 0; i < live.size(); ++i) {
    if (tests >= kTestsPerBatch) return;
    size_t a = live[i];
    for (size_t j = i + 1; j < live.size(); ++j) {
      ++tests;
      if (boxes_touch(boxes[a], boxes[live[j]], tol)) {
        uf.unite(a, live[j]);
        // Once a is full, full members after i are dropped and the loop moves on, since a can
        // unite with nothing more.
        if (uf.is_full(a)) {
          auto tail = live.begin() + static_cast<std::ptrdiff_t>(i + 1);
          live.erase(std::remove_if(tail, live.end(), [&](size_t k) { return uf.is_full(k); }), live.end());
          break;
        }
      }
      if (tests >= kTestsPerBatch) return;
    }
  }
}

void merge_with_neighbours(UnionFind& uf, std::span<const BoundingBox> boxes, size_t a, const CellGroups& cell_index,
                           int32_t lo, int32_t hi, float tol) {
  if (uf.is_full(a) || lo > hi) return;
  // A box filed under several keys in the range is handled once; seen records a and full boxes
  // too.
  std::unordered_set<size_t> seen;
  size_t examined = 0;
  for (auto it = cell_index.lower_bound(lo); it != cell_index.end() && it->first <= hi; ++it) {
    for (size_t h : it->second) {
      if (!seen.insert(h).second) continue;
      // examined counts only real tests; checked before the skips, the loop ends at the first new
      // box after the cap.
      if (examined >= kTestsPerBatch) return;
      if (h == a || uf.is_full(h)) continue;
      ++examined;
      if (!boxes_touch(boxes[a], boxes[h], tol)) continue;
      uf.unite(a, h);
      if (uf.is_full(a)) return;
    }
  }
}

std::vector<Cluster> cluster_rects(std::span<const BoundingBox> boxes, float tol, size_t min_size) {
  const size_t n = boxes.size();
  if (n == 0) return {};
  UnionFind uf(n);
  // The cell is at least 64 and four times tol, so a grown small box stays within few cells; with
  // tol 3 it is 64.
  const float cell = std::fmax(4.0f * tol, 64.0f);

  std::vector<size_t> big;
  SmallBoxGrid grid(boxes, tol, cell, big);
  // Two touching small boxes share a point of their grown extents, whose cell both are filed
  // under, so per-cell comparisons reach every such pair.
  for (const GridCell& c : grid.cells()) unite_near_pairs(uf, boxes, grid.members(c), tol);

  grid.index_rows();
  for (size_t b : big) {
    if (!uf.is_full(b)) grid.unite_big(uf, boxes, b, tol, cell);
  }

  CellGroups tall, wide_groups, huge_groups;
  std::vector<size_t> wide, huge;
  // Big boxes are grouped so that only boxes sharing a key are compared. Tall boxes, those
  // spanning at most 65 columns, are keyed by column; this includes boxes sent to the big list by
  // the entry cap. Wide boxes are keyed by row, and huge boxes by band.
  for (size_t r : big) {
    CellSpan s = span_of(boxes[r], tol, cell);
    if (s.x_steps() <= kMaxSmallSteps) {
      file_under(tall, s.x0, s.x1, r);
    } else if (s.y_steps() <= kMaxSmallSteps) {
      wide.push_back(r);
      file_under(wide_groups, s.y0, s.y1, r);
    } else {
      huge.push_back(r);
      float band = static_cast<float>(kBandCells) * cell;
      int32_t b0 = cell_of(boxes[r].y - tol, band), b1 = cell_of(boxes[r].y + boxes[r].height + tol, band);
      int32_t lo = std::min(b0, b1), hi = std::max(b0, b1);
      if (int64_t{hi} - lo <= kMaxSmallSteps) {
        file_under(huge_groups, lo, hi, r);
      } else {
        huge_groups[kSharedHugeKey].push_back(r);
      }
    }
  }
  for (const CellGroups* groups : {&tall, &wide_groups, &huge_groups}) {
    for (const auto& [key, members] : *groups) unite_near_pairs(uf, boxes, members, tol);
  }

  // The guard keeps the subtraction from wrapping.
  uint64_t tall_count = big.size() >= wide.size() + huge.size() ? big.size() - wide.size() - huge.size() : 0;
  // Cross pairs are wide x huge + tall x (wide + huge); 10 tall, 3 wide and 2 huge give 6 + 50 =
  // 56.
  uint64_t pairs = saturating_add(saturating_mul(wide.size(), huge.size()),
                                  saturating_mul(tall_count, saturating_add(wide.size(), huge.size())));
  // Otherwise boxes of different big groups are linked only through other boxes.
  if (pairs >= 1 && pairs <= kMaxCrossPairs) {
    for (const std::vector<size_t>* list : {&wide, &huge}) {
      for (size_t r : *list) {
        const BoundingBox& b = boxes[r];
        // Wide and huge boxes meet tall ones through the tall boxes' column keys.
        merge_with_neighbours(uf, boxes, r, tall, cell_of(b.x - tol, cell), cell_of(b.x + b.width + tol, cell), tol);
      }
    }
    for (size_t r : huge) {
      const BoundingBox& b = boxes[r];
      // Huge boxes meet wide ones through the wide boxes' row keys.
      merge_with_neighbours(uf, boxes, r, wide_groups, cell_of(b.y - tol, cell), cell_of(b.y + b.height + tol, cell),
                            tol);
    }
  }

  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  std::vector<size_t> root_of(n);
  for (size_t j = 0; j < n; ++j) root_of[j] = uf.find(j);
  std::vector<size_t> slot(n, kNone);
  std::vector<Cluster> clusters;
  // Clusters are created in ascending root order, each only when it has at least min_size members.
  for (size_t r = 0; r < n; ++r) {
    if (root_of[r] != r || uf.cluster_size(r) < min_size) continue;
    slot[r] = clusters.size();
    clusters.emplace_back();
    clusters.back().reserve(uf.cluster_size(r));
  }
  // Walking positions in order lists each cluster's members ascending.
  for (size_t j = 0; j < n; ++j) {
    if (slot[root_of[j]] != kNone) clusters[slot[root_of[j]]].push_back(j);
  }
  return clusters;
}

}  // namespace pagewright::tables
