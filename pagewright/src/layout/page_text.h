#pragma once
// A page's text runs with a finite place, top to bottom, and their extent: what the strategies
// that look for columns by the page's lines read.

#include <cstdint>
#include <limits>
#include <vector>

#include "layout/text_measure.h"

namespace pagewright::layout {

struct PageText {
  std::vector<const TextItem*> items;
  float min_x = std::numeric_limits<float>::infinity();
  float max_x = -std::numeric_limits<float>::infinity();
  // Enough runs across enough of a page, and no wider than any page.
  bool usable() const {
    const float extent = max_x - min_x;
    return items.size() >= 20 && extent >= 200.0f && extent <= 14400.0f;
  }
};

// The runs of `page` that are no images.
PageText page_text(ItemRefs items, uint32_t page);

}  // namespace pagewright::layout
