#pragma once
// An item handed to a detector step together with its position in the detector's list.

#include <cmath>
#include <cstddef>
#include <utility>

#include "types/records.h"

namespace pagewright::tables {

using ItemPair = std::pair<size_t, const TextItem*>;

// Items placed at an infinite or NaN position are kept away from every detector.
inline bool has_finite_position(const TextItem& item) { return std::isfinite(item.x) && std::isfinite(item.y); }

}  // namespace pagewright::tables
