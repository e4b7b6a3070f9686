#pragma once
// Pages whose text runs in two columns within a band anchored to their images: the band is
// found and the page cut into region nodes in reading order.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "layout/text_measure.h"
#include "types/records.h"

namespace pagewright::layout {

// Four corners' worth of a box: left, bottom, right, top as given (no order relied on).
struct CornerBox {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  bool operator==(const CornerBox&) const = default;
};

struct ImageFlowBand {
  float split_x = 0;
  float y_bottom = 0;
  float y_top = 0;
  bool operator==(const ImageFlowBand&) const = default;
};

enum class RegionKind { FullWidth, Column };
std::string_view region_kind_name(RegionKind kind);

struct RegionNode {
  RegionKind kind = RegionKind::FullWidth;
  std::vector<TextItem> items;
};

// `split_x` is the right edge of the first of two detected columns; ignored unless
// `two_columns` is true.
std::optional<ImageFlowBand> detect_image_flow(ItemRefs items, std::span<const CornerBox> images,
                                               bool two_columns, float split_x);
std::optional<ImageFlowBand> detect_image_flow(std::span<const TextItem> items, std::span<const CornerBox> images,
                                               bool two_columns, float split_x);

// Above the band, the band's left and right columns (right first for right-to-left text), below
// the band; empty nodes are left out. Every item moves into exactly one node.
std::vector<RegionNode> build_region_nodes(std::vector<TextItem> items, const ImageFlowBand& band);

// Letters, words and CJK characters of the items' joined texts make prose.
bool looks_like_prose(ItemRefs items);

}  // namespace pagewright::layout
