/*
 * Tracks an axis-aligned box for the clipping paths of a content stream and tests whether shown
 * text lies wholly outside it. ClipPathTracker takes each operator through on_op: path
 * construction adds points in device space, W or W* marks the path as a clip, and a painting
 * operator or "n" ends the path, narrowing the current Clip by the path's box when the path was a
 * clip and readable. An empty Clip means nothing clips yet. text_outside_clip builds a glyph box
 * through the text rendering matrix and compares it with the clip.
 */
#include "extractor/clip_region.h"

#include <algorithm>
#include <cmath>

namespace pagewright::extractor {

namespace {

// Room for rounding in producers' clip frames: a glyph grazing the edge is kept.
constexpr float kSlack = 1.0f;
// Glyph extent around the baseline, in ems: room for descenders and tall capitals.
constexpr float kDescent = 0.3f, kAscent = 1.0f;

ClipBounds bounds_of(const float (&xs)[4], const float (&ys)[4]) {
  return ClipBounds{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                    *std::max_element(ys, ys + 4)};
}

bool finite(const ClipBounds& b) {
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

}  // namespace

// With no clip yet, the path box becomes the clip. Otherwise the boxes intersect, which can leave
// x0 > x1; text_outside_clip treats that as everything outside.
Clip narrow_clip(const Clip& clip, const ClipBounds& path) {
  if (!clip) return path;
  return ClipBounds{std::max(clip->x0, path.x0), std::max(clip->y0, path.y0), std::min(clip->x1, path.x1),
                    std::min(clip->y1, path.y1)};
}

// All four corners are transformed, so a rotated box gets its enclosing box. E.g. a = d = 2, e =
// 10: x from 0 to 1 maps to 10 to 12.
std::optional<ClipBounds> box_bounds(float x0, float y0, float x1, float y1, const Matrix& m) {
  const float xs[4] = {m.a * x0 + m.c * y0 + m.e, m.a * x1 + m.c * y0 + m.e, m.a * x0 + m.c * y1 + m.e,
                       m.a * x1 + m.c * y1 + m.e};
  const float ys[4] = {m.b * x0 + m.d * y0 + m.f, m.b * x1 + m.d * y0 + m.f, m.b * x0 + m.d * y1 + m.f,
                       m.b * x1 + m.d * y1 + m.f};
  ClipBounds b = bounds_of(xs, ys);
  if (!finite(b)) return std::nullopt;
  return b;
}

// Any non-finite point marks the whole path unreadable, so end_path leaves the clip unchanged.
void ClipPathTracker::add_point(float x, float y, const Matrix& ctm) {
  const float px = ctm.a * x + ctm.c * y + ctm.e, py = ctm.b * x + ctm.d * y + ctm.f;
  if (!std::isfinite(px) || !std::isfinite(py)) {
    unreadable_ = true;
    return;
  }
  if (!has_point_) {
    bounds_ = ClipBounds{px, py, px, py};
    has_point_ = true;
    return;
  }
  bounds_.x0 = std::min(bounds_.x0, px);
  bounds_.y0 = std::min(bounds_.y0, py);
  bounds_.x1 = std::max(bounds_.x1, px);
  bounds_.y1 = std::max(bounds_.y1, py);
}

// Coordinates are read in x, y pairs from the front; operands beyond count are ignored.
void ClipPathTracker::add(const std::vector<Operand>& operands, size_t count, const Matrix& ctm) {
  if (operands.size() < count) {
    unreadable_ = true;
    return;
  }
  for (size_t i = 0; i + 1 < count; i += 2) {
    auto x = operands[i].number(), y = operands[i + 1].number();
    if (!x || !y) {
      unreadable_ = true;
      return;
    }
    add_point(*x, *y, ctm);
  }
}

// The state resets at every path end, clip or not, so the next path starts a fresh box.
void ClipPathTracker::end_path(Clip& clip) {
  if (clip_pending_ && has_point_ && !unreadable_) clip = narrow_clip(clip, bounds_);
  has_point_ = unreadable_ = clip_pending_ = false;
}

void ClipPathTracker::on_op(std::string_view op, const std::vector<Operand>& a, const Matrix& ctm, Clip& clip) {
  // Every handled operator is one or two characters, so longer ones are skipped before any
  // comparison.
  if (op.empty() || op.size() > 2) return;
  if (op == "m" || op == "l") {
    add(a, 2, ctm);
  } else if (op == "c") {
    add(a, 6, ctm);
  } else if (op == "v" || op == "y") {
    add(a, 4, ctm);
  } else if (op == "re") {
    // All four corners are added because the matrix may rotate or shear the rectangle.
    if (a.size() < 4 || !a[0].number() || !a[1].number() || !a[2].number() || !a[3].number()) {
      unreadable_ = true;
      return;
    }
    const float x = *a[0].number(), y = *a[1].number(), w = *a[2].number(), h = *a[3].number();
    add_point(x, y, ctm);
    add_point(x + w, y + h, ctm);
    add_point(x + w, y, ctm);
    add_point(x, y + h, ctm);
  } else if (op == "W" || op == "W*") {
    // W only marks the path; the clip takes effect at the painting operator that ends it.
    clip_pending_ = true;
  } else if (op == "n" || op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" ||
             op == "B*" || op == "b" || op == "b*") {
    end_path(clip);
  }
}

// Without a clip or a known advance the text is kept. The glyph box runs from -0.3 em to 1.0 em
// about the baseline, e.g. -3 to 10 at em 10.
bool text_outside_clip(const Clip& clip, const Matrix& trm, std::optional<float> advance, float em) {
  if (!clip || !advance) return false;
  if (clip->x0 > clip->x1 || clip->y0 > clip->y1) return true;
  const auto glyphs = box_bounds(0, -kDescent * em, *advance, kAscent * em, trm);
  if (!glyphs) return false;
  // Text counts as outside only when its whole box lies more than kSlack beyond one edge.
  return glyphs->x1 < clip->x0 - kSlack || glyphs->x0 > clip->x1 + kSlack || glyphs->y1 < clip->y0 - kSlack ||
         glyphs->y0 > clip->y1 + kSlack;
}

}  // namespace pagewright::extractor
