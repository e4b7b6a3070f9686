#pragma once
// The outlines a path paints that are neither rectangles nor straight strokes: subpaths with a
// curve (a node's circle, a rounded box, an arrow head, a plotted curve) and filled polygons (an
// arrow head, a diamond: sides drawn aslant), each kept as the box of its points on the page. Tables draw none of
// them; figures draw many.

#include <cstdint>
#include <span>
#include <vector>

#include "types/geometry.h"
#include "types/records.h"

namespace pagewright::extractor {

class PathShapes {
 public:
  void move(float x, float y);
  void line(float x, float y);
  // The control points and the end point of one curve, as x, y pairs.
  void curve(std::span<const float> points);
  void close();
  // A rectangle is a subpath of its own and never a shape.
  void rect();
  // The path is painted under `m`: its shapes join `out`. Stroked polygons are lines, not shapes.
  void paint(bool filled, const Matrix& m, uint32_t page, std::vector<PdfRect>& out);
  void clear();

 private:
  struct Subpath {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    size_t lines = 0;
    bool curved = false;
    bool slanted = false;  // a straight side neither along nor across the page
  };
  void extend(float x, float y);

  std::vector<Subpath> subpaths_;
  bool open_ = false;
  float x_ = 0, y_ = 0, start_x_ = 0, start_y_ = 0;
};

}  // namespace pagewright::extractor
