#pragma once
// The phases of the cross-page furniture analysis, shared between its source files.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "layout/furniture.h"

namespace pagewright::layout::furniture_detail {

using Candidates = std::span<const std::optional<uint32_t>>;

// One sighting of a numbered header or footer segment.
struct Occurrence {
  uint32_t page = 0;
  float y = 0;
  // (item index, number) of the candidates at the segment's ends, left to right.
  std::vector<std::pair<size_t, uint32_t>> edges;
};

using Signatures = std::map<std::string, std::vector<Occurrence>>;

// Larger of 100 and 4 × page count, saturating.
uint32_t number_limit(uint32_t page_count);

// Smallest x and largest right edge per page over items with non-blank text.
std::map<uint32_t, PageTextExtent> page_text_extents(std::span<const TextItem> items);

// Rows and segments of each page: keeps numbers that are content, marks labelled numbers,
// and files numbered header and footer segments under their signatures.
Signatures analyze_segments(std::span<const TextItem> items, Candidates candidates, uint32_t limit,
                            FurnitureAnalysis& analysis);

void confirm_repeated_lines(std::span<const TextItem> items, const Signatures& signatures, uint32_t page_count,
                            uint32_t limit, FurnitureAnalysis& analysis);
void confirm_facing_pages(std::span<const TextItem> items, Candidates candidates,
                          const std::map<uint32_t, PageTextExtent>& extents, FurnitureAnalysis& analysis);
void confirm_alternating_margins(std::span<const TextItem> items, Candidates candidates,
                                 const std::map<uint32_t, PageTextExtent>& extents, uint32_t limit,
                                 FurnitureAnalysis& analysis);

}  // namespace pagewright::layout::furniture_detail
