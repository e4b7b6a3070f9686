/*
 * Runs the cross-page analysis and turns its verdict into a removal mask, then compacts the item
 * list with that mask. analyze_furniture fills two per-item flag lists: the segment pass sets
 * keep_number and marks labelled numbers, and the three confirming passes after it only ever add
 * furniture flags, reading keep_number as the segment pass left it. An item is removed when it is
 * flagged furniture, or when it is a candidate whose number was not kept, so a candidate that no
 * pass remarks on goes by default.
 */
#include "layout/furniture.h"

#include <algorithm>

#include "layout/furniture_phases.h"

namespace pagewright::layout {

using namespace furniture_detail;

namespace {

// Compacts the list in place, keeping order; no second list of the document's size is made.
std::vector<TextItem> keep_unmasked(std::vector<TextItem> items, const std::vector<bool>& mask) {
  // The mask must hold one flag per item; kept never passes i, so each move lands in a slot that
  // has already been read.
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (mask[i]) continue;
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
  return items;
}

}  // namespace

FurnitureAnalysis analyze_furniture(std::span<const TextItem> items,
                                    std::span<const std::optional<uint32_t>> candidates, uint32_t page_count) {
  FurnitureAnalysis analysis;
  analysis.keep_number.assign(items.size(), false);
  analysis.furniture.assign(items.size(), false);
  // Empty input, or a candidate list of another length, returns all-false flags without running
  // any phase.
  if (items.empty() || candidates.size() != items.size()) return analysis;
  uint32_t limit = number_limit(page_count);
  Signatures signatures = analyze_segments(items, candidates, limit, analysis);
  confirm_repeated_lines(items, signatures, page_count, limit, analysis);
  // Extents are taken once and shared by both margin passes, which test goes and stays against the
  // flags left by the passes before them.
  auto extents = page_text_extents(items);
  confirm_facing_pages(items, candidates, extents, analysis);
  confirm_alternating_margins(items, candidates, extents, limit, analysis);
  return analysis;
}

std::vector<bool> furniture_mask(std::span<const TextItem> items, uint32_t page_count) {
  auto candidates = page_number_candidates(items);
  FurnitureAnalysis analysis = analyze_furniture(items, candidates, page_count);
  std::vector<bool> mask(items.size(), false);
  for (size_t i = 0; i < items.size(); ++i) {
    mask[i] = analysis.furniture[i] || (candidates[i] && !analysis.keep_number[i]);
  }
  return mask;
}

bool has_furniture_candidates(std::span<const TextItem> items, uint32_t page_count) {
  auto candidates = page_number_candidates(items);
  FurnitureAnalysis analysis = analyze_furniture(items, candidates, page_count);
  for (size_t i = 0; i < items.size(); ++i) {
    if (candidates[i] && analysis.keep_number[i] && !analysis.furniture[i]) return true;
  }
  return false;
}

FurnitureRemoval remove_page_furniture(std::vector<TextItem> items, uint32_t page_count) {
  FurnitureRemoval result;
  result.removed = furniture_mask(items, page_count);
  for (size_t i = 0; i < items.size(); ++i) {
    // Pages are gathered before compaction, while removed still lines up index for index with
    // items.
    if (result.removed[i]) result.pages_with_furniture.insert(items[i].page);
  }
  result.items = keep_unmasked(std::move(items), result.removed);
  return result;
}

std::vector<TextItem> strip_page_furniture(std::vector<TextItem> items) {
  if (items.empty()) return items;
  uint32_t page_count = 0;
  // The early return above means at least one item sets this value.
  for (const TextItem& item : items) page_count = std::max(page_count, item.page);
  std::vector<bool> mask = furniture_mask(items, page_count);
  return keep_unmasked(std::move(items), mask);
}

}  // namespace pagewright::layout
