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
  if (!(thin <= kMaxThickness) || !(length >= kMinAspect * std::max(thin, kThinnest))) return std::nullopt;
  return PdfRect{box.x, box.y, box.width, box.height, page};
}

}  // namespace pagewright::extractor
