#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "extractor/layout_runs.h"
#include "types/numeric.h"

namespace pagewright::extractor {

namespace {

// No copy lies further than this from the mark it repeats; the cells of the index are as wide.
constexpr float kMaxOffset = 8.0f;

// Drawn again close enough to read as one mark: within a fifth of the size, and, along the
// line, within a third of the run's own advance, so the second "l" of "ll" shown glyph by
// glyph is never taken for a copy of the first.
bool overprints(const TextItem& kept, const TextItem& item) {
  const float size = std::max(kept.font_size, item.font_size);
  if (!(size > 0) || std::fabs(kept.font_size - item.font_size) > 0.05f * size) return false;
  float across = std::min(0.2f * size, kMaxOffset);
  float along = across;
  if (kept.width > 0) along = std::min(along, 0.3f * kept.width);
  return std::fabs(item.x - kept.x) <= along && std::fabs(item.y - kept.y) <= across;
}

// The text's hash is taken once per item: each item looks in nine cells.
struct Cell {
  std::string_view text;
  size_t text_hash;
  uint32_t page;
  int64_t x, y;
  bool operator==(const Cell& o) const { return x == o.x && y == o.y && page == o.page && text == o.text; }
};
struct CellHash {
  size_t operator()(const Cell& c) const {
    size_t h = c.text_hash;
    for (uint64_t v : {static_cast<uint64_t>(c.page), static_cast<uint64_t>(c.x), static_cast<uint64_t>(c.y)})
      h = h * 1000003u ^ std::hash<uint64_t>()(v);
    return h;
  }
};

int64_t cell_of(float v) { return grid_cell(v, kMaxOffset); }

}  // namespace

void drop_overprinted_text(std::vector<TextItem>& items) {
  // Kept text items by string, page and position cell: a copy can only sit in a neighbouring cell.
  // Each cell holds the last item kept in it; `earlier` chains the ones kept there before.
  constexpr size_t kNone = SIZE_MAX;
  std::unordered_map<Cell, size_t, CellHash> kept;
  kept.reserve(items.size());
  std::vector<size_t> earlier(items.size(), kNone);
  std::vector<bool> drop(items.size(), false);
  bool any = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& item = items[i];
    if (!item.kind.is_text()) continue;
    const int64_t cx = cell_of(item.x), cy = cell_of(item.y);
    const size_t text_hash = std::hash<std::string_view>()(item.text);
    for (int64_t dx = -1; dx <= 1 && !drop[i]; ++dx) {
      for (int64_t dy = -1; dy <= 1 && !drop[i]; ++dy) {
        auto found = kept.find(Cell{item.text, text_hash, item.page, cx + dx, cy + dy});
        if (found == kept.end()) continue;
        for (size_t k = found->second; k != kNone; k = earlier[k]) {
          if (overprints(items[k], item)) {
            drop[i] = any = true;
            break;
          }
        }
      }
    }
    if (drop[i]) continue;
    auto [cell, added] = kept.try_emplace(Cell{item.text, text_hash, item.page, cx, cy}, i);
    if (!added) {
      earlier[i] = cell->second;
      cell->second = i;
    }
  }
  if (any) remove_flagged(items, drop);
}

void remove_flagged(std::vector<TextItem>& items, const std::vector<bool>& flagged) {
  size_t out = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i < flagged.size() && flagged[i]) continue;
    if (out != i) items[out] = std::move(items[i]);
    ++out;
  }
  items.resize(out);
}

}  // namespace pagewright::extractor
