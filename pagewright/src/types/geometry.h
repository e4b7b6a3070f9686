#pragma once
#include <vector>

#include "types/records.h"

namespace pagewright {

// Six floats (a, b, c, d, e, f) in PDF order; a point maps to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  bool operator==(const Matrix&) const = default;
};

// PDF product: apply `first`, then `second`.
Matrix multiply(const Matrix& first, const Matrix& second);

struct Box {
  float x = 0, y = 0, width = 0, height = 0;
};

// Axis-aligned bounds of the unit square under the matrix; extents are never negative.
Box unit_square_bounds(const Matrix& m);

// Sorts by page, then by doubled-and-truncated x, y, width, height, and drops each
// rectangle within 0.5 on every field of the last one kept on the same page.
void dedup_near_rects(std::vector<PdfRect>& rects);

}  // namespace pagewright
