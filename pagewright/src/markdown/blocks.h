#pragma once
// Finished tables and image placeholders waiting for their place among a page's lines.

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "markdown/markdown.h"

namespace pagewright::markdown {

// A page whose prose columns run beside one chart region: the region and the gutter's x.
struct ChartSplit {
  BoundingBox box;
  float split_x = 0;
};

struct PlacedBlock {
  std::string markdown;
  std::optional<ChartSplit> chart_split;
  // Anchor: a table's first row and column position, an image's corner.
  float y = 0;
  float x = 0;
  // The right end of what the block covers: a table's last column position, an image's right
  // edge; +inf when not known. A block goes before the first line below it that shares its
  // horizontal stretch, so a table of the right-hand column does not land in the left one.
  float x_max = INFINITY;
  // A table's last row position: where it ends down the page.
  float y_min = 0;
};

// Blocks by page, each page's list in the order the blocks were made.
using BlockMap = std::map<uint32_t, std::vector<PlacedBlock>>;

}  // namespace pagewright::markdown
