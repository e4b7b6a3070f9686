/*
 * Decides whether a painted image or filled outline is really a thin axis-aligned bar, a table
 * rule, and if so gives its page rectangle. image_bar_rule tests the unit square under the matrix;
 * outline_bar_rule checks for a four-corner upright outline, builds the matrix mapping the unit
 * square onto it, and passes that to image_bar_rule.
 */
#include "extractor/image_rules.h"

#include <algorithm>
#include <cmath>

namespace pagewright::extractor {

std::optional<PdfRect> image_bar_rule(const Matrix& ctm, uint32_t page) {
  constexpr float kMaxThickness = 2.0f;
  constexpr float kMinAspect = 4.0f;
  constexpr float kThinnest = 0.25f;
  const float scale = std::max(std::fabs(ctm.a), std::fabs(ctm.d));
  // A turned bar is a drawing, not a rule.
  if (!(scale > 0) || !(std::fabs(ctm.b) <= 1e-3f * scale) || !(std::fabs(ctm.c) <= 1e-3f * scale)) return std::nullopt;
  const Box box = unit_square_bounds(ctm);
  if (!std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) || !std::isfinite(box.height))
    return std::nullopt;
  const float thin = std::min(box.width, box.height), length = std::max(box.width, box.height);
  // A 400 by 0.5 bar passes, since 400 is at least 4 times 0.5; 50 by 40 fails at the 2 thickness
  // limit; 0.1 by 0.3 fails, since the length needs at least 4 times 0.25.
  if (!(thin <= kMaxThickness) || !(length >= kMinAspect * std::max(thin, kThinnest))) return std::nullopt;
  return PdfRect{box.x, box.y, box.width, box.height, page};
}

std::optional<PdfRect> outline_bar_rule(std::span<const PathPoint> points, const Matrix& ctm, uint32_t page) {
  constexpr float kSameCoordinate = 0.01f;
  auto same = [](float a, float b) { return std::fabs(a - b) <= kSameCoordinate; };
  if (points.size() == 5 && same(points[4].x, points[0].x) && same(points[4].y, points[0].y))
    points = points.first(4);
  if (points.size() != 4) return std::nullopt;
  // Four corners, each side running along an axis, the sides turning at every corner.
  for (size_t i = 0; i < 4; ++i) {
    const PathPoint& a = points[i];
    const PathPoint& b = points[(i + 1) % 4];
    const PathPoint& c = points[(i + 2) % 4];
    const bool along_x = same(a.y, b.y) && !same(a.x, b.x);
    const bool along_y = same(a.x, b.x) && !same(a.y, b.y);
    if (!(along_x || along_y)) return std::nullopt;
    // Each side must have length along exactly one axis, and the next side must run along the
    // other axis.
    if (along_x ? !same(b.x, c.x) : !same(b.y, c.y)) return std::nullopt;
  }
  const auto [x0, x1] = std::minmax({points[0].x, points[1].x, points[2].x, points[3].x});
  const auto [y0, y1] = std::minmax({points[0].y, points[1].y, points[2].y, points[3].y});
  // The bounding box becomes a unit-square matrix: corners 100,560 and 500,560.5 give {400, 0, 0,
  // 0.5, 100, 560} before the ctm.
  return image_bar_rule(multiply(Matrix{x1 - x0, 0, 0, y1 - y0, x0, y0}, ctm), page);
}

}  // namespace pagewright::extractor
