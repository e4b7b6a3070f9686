#pragma once
// Printed page numbers and the words that label them ("page", "of", hyphens), found across a
// whole document and removed. The text of a numbered running header stays; only its number goes.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "types/records.h"

namespace pagewright::layout {

struct FurnitureAnalysis {
  // The candidate's number is content (a table cell, a number inside a sentence) and stays.
  std::vector<bool> keep_number;
  // The item goes, whatever keep_number says.
  std::vector<bool> furniture;
};

struct FurnitureRemoval {
  std::vector<TextItem> items;
  std::set<uint32_t> pages_with_furniture;
  // One flag per input item, true when it was removed, so parallel lists can follow.
  std::vector<bool> removed;
};

enum class SideBand { Left, Right, Neither };

// Text extent of one page over its items with non-blank text.
struct PageTextExtent {
  float left = 0;
  float right = 0;
  bool present = false;
};

FurnitureRemoval remove_page_furniture(std::vector<TextItem> items, uint32_t page_count);
// Page count taken as the highest page among the items.
std::vector<TextItem> strip_page_furniture(std::vector<TextItem> items);
// True when some candidate is kept as content: further pages could still confirm it.
bool has_furniture_candidates(std::span<const TextItem> items, uint32_t page_count);
std::vector<bool> furniture_mask(std::span<const TextItem> items, uint32_t page_count);
FurnitureAnalysis analyze_furniture(std::span<const TextItem> items,
                                    std::span<const std::optional<uint32_t>> candidates, uint32_t page_count);

// The per-item test: a Text or FormField item of 1 to 4 ASCII digits whose baseline lies
// below 100 or above 720.
std::optional<uint32_t> page_number_of(const TextItem& item);

// `page_number_of` for every item, with one more condition on pages whose text does not sit
// in an upright portrait frame (turned pages carry negative y): there a number must be the
// only short number of the top or bottom text row of its own page.
std::vector<std::optional<uint32_t>> page_number_candidates(std::span<const TextItem> items);

// The margin band of an item within its page's text extent, for pages at least 26 font sizes wide.
SideBand side_band(const TextItem& item, const PageTextExtent& extent);

}  // namespace pagewright::layout
