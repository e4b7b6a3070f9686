/*
 * Tracks the box of each subpath as path operators arrive, and at paint time turns the ones that
 * qualify into boxes on the page. A move starts a new subpath and opens tracking. Line, curve and
 * close then widen that subpath's box and count its sides or mark it curved, and they do nothing
 * while tracking is closed. A rectangle closes tracking until the next move. Paint keeps curved
 * subpaths, and filled ones with at least three sides of which one is aslant. It maps each kept
 * box through the matrix and then clears all state.
 */
#include "extractor/path_shapes.h"

#include <algorithm>
#include <cmath>

namespace pagewright::extractor {

namespace {
// Both coordinates must change by more than 0.01: (0,0) to (5,5) is aslant, but (0,0) to (5,0.005)
// runs along the page.
bool aslant(float x1, float y1, float x2, float y2) { return std::fabs(x2 - x1) > 0.01f && std::fabs(y2 - y1) > 0.01f; }
}  // namespace

void PathShapes::move(float x, float y) {
  subpaths_.push_back({x, y, x, y});
  open_ = true;
  x_ = start_x_ = x;
  y_ = start_y_ = y;
}

void PathShapes::extend(float x, float y) {
  Subpath& s = subpaths_.back();
  s.x0 = std::fmin(s.x0, x);
  s.y0 = std::fmin(s.y0, y);
  s.x1 = std::fmax(s.x1, x);
  s.y1 = std::fmax(s.y1, y);
}

void PathShapes::line(float x, float y) {
  if (!open_) return;
  extend(x, y);
  Subpath& s = subpaths_.back();
  ++s.lines;
  s.slanted = s.slanted || aslant(x_, y_, x, y);
  x_ = x;
  y_ = y;
}

void PathShapes::curve(std::span<const float> points) {
  if (!open_) return;
  for (size_t i = 0; i + 1 < points.size(); i += 2) extend(points[i], points[i + 1]);
  subpaths_.back().curved = true;
  if (points.size() >= 2) {
    x_ = points[points.size() - 2];
    y_ = points[points.size() - 1];
  }
}

void PathShapes::close() {
  if (!open_) return;
  // The closing side of a polygon counts as one of its sides.
  Subpath& s = subpaths_.back();
  // A triangle whose third line already returns to the start, then closed, counts three sides, not
  // four.
  if (x_ != start_x_ || y_ != start_y_) {
    ++s.lines;
    s.slanted = s.slanted || aslant(x_, y_, start_x_, start_y_);
  }
  x_ = start_x_;
  y_ = start_y_;
}

void PathShapes::rect() { open_ = false; }

void PathShapes::paint(bool filled, const Matrix& m, uint32_t page, std::vector<PdfRect>& out) {
  for (const Subpath& s : subpaths_) {
    // A stroked triangle is skipped, and so is a filled box drawn with lines, because none of its
    // sides is aslant.
    if (!s.curved && !(filled && s.lines >= 3 && s.slanted)) continue;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // All four corners are mapped because a rotating matrix turns the box; the page box bounds the
    // mapped corners.
    for (const auto& [x, y] : {std::pair{s.x0, s.y0}, {s.x1, s.y0}, {s.x0, s.y1}, {s.x1, s.y1}}) {
      const float px = m.a * x + m.c * y + m.e, py = m.b * x + m.d * y + m.f;
      x0 = std::fmin(x0, px);
      y0 = std::fmin(y0, py);
      x1 = std::fmax(x1, px);
      y1 = std::fmax(y1, py);
    }
    // A subpath with a non-finite point, or a matrix that overflows, gives no box.
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) continue;
    out.push_back(PdfRect{x0, y0, x1 - x0, y1 - y0, page});
  }
  clear();
}

void PathShapes::clear() {
  subpaths_.clear();
  open_ = false;
}

}  // namespace pagewright::extractor
