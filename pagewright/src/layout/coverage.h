#pragma once
// The coverage histogram over x that the column strategies share: each bin counts the items
// whose extent covers it; items wider than 0.6 of the extent are left out.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout/text_measure.h"

namespace pagewright::layout {

struct HistogramBins {
  float bin_width = 2.0f;
  size_t count = 1;
};

// Bins at least 2 units wide, at most 65536 of them.
HistogramBins histogram_bins(float extent);

std::vector<uint32_t> coverage_histogram(ItemRefs page_items, float min_x, float extent, float bin_width,
                                         size_t bins);

}  // namespace pagewright::layout
