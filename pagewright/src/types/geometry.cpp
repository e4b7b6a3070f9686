/*
 * Composes affine matrices, bounds the unit square under a matrix, and removes near-duplicate
 * rectangles.
 */
#include "types/geometry.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "types/numeric.h"

namespace pagewright {

// Row-vector product: a point goes through m1 and then m2, so m1's translation is scaled by m2.
// For example, a translation with e=10 followed by a scale with a=2 gives e=20.
Matrix multiply(const Matrix& m1, const Matrix& m2) {
  return Matrix{m1.a * m2.a + m1.b * m2.c,        m1.a * m2.b + m1.b * m2.d,
                m1.c * m2.a + m1.d * m2.c,        m1.c * m2.b + m1.d * m2.d,
                m1.e * m2.a + m1.f * m2.c + m2.e, m1.e * m2.b + m1.f * m2.d + m2.f};
}

// Maps the corners (0,0), (1,0), (0,1) and (1,1) and takes their extremes. fmin and fmax drop a
// NaN argument, so a NaN corner is ignored unless all four are NaN.
Box unit_square_bounds(const Matrix& m) {
  const float xs[4] = {m.e, m.a + m.e, m.c + m.e, m.a + m.c + m.e};
  const float ys[4] = {m.f, m.b + m.f, m.d + m.f, m.b + m.d + m.f};
  float min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
  for (int i = 1; i < 4; ++i) {
    min_x = std::fmin(min_x, xs[i]);
    max_x = std::fmax(max_x, xs[i]);
    min_y = std::fmin(min_y, ys[i]);
    max_y = std::fmax(max_y, ys[i]);
  }
  return Box{min_x, min_y, max_x - min_x, max_y - min_y};
}

void dedup_near_rects(std::vector<PdfRect>& rects) {
  auto key = [](const PdfRect& r) {
    // Half-point buckets: 10.0 and 10.3 share key 20, and 10.6 gets 21. saturating_cast clamps
    // huge or NaN values instead of overflowing.
    auto k = [](float v) { return saturating_cast<int32_t>(static_cast<double>(v) * 2.0); };
    return std::make_tuple(r.page, k(r.x), k(r.y), k(r.width), k(r.height));
  };
  std::stable_sort(rects.begin(), rects.end(),
                   [&](const PdfRect& a, const PdfRect& b) { return key(a) < key(b); });
  auto near = [](const PdfRect& a, const PdfRect& b) {
    return a.page == b.page && std::fabs(a.x - b.x) < 0.5f && std::fabs(a.y - b.y) < 0.5f &&
           std::fabs(a.width - b.width) < 0.5f && std::fabs(a.height - b.height) < 0.5f;
  };
  std::vector<PdfRect> kept;
  kept.reserve(rects.size());
  for (const auto& r : rects) {
    // Compared only with the last kept rectangle, so 10.0, 10.3 and 10.6 keep 10.0 and 10.6: 10.3
    // is within 0.5 of 10.0, but 10.6 is not.
    if (!kept.empty() && near(kept.back(), r)) continue;
    kept.push_back(r);
  }
  rects = std::move(kept);
}

}  // namespace pagewright
