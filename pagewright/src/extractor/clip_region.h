#pragma once
// The clip in effect, kept as page-space bounds. An included page cut down to one label by
// its frame still shows every other string of that page to an interpreter; a reader sees
// none of them, so text wholly outside the clip is not page text. Bounds only ever cover
// more than the true clip, so nothing a reader can see is lost.

#include <optional>
#include <string_view>
#include <vector>

#include "extractor/content_decode.h"
#include "types/geometry.h"

namespace pagewright::extractor {

struct ClipBounds {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Absent: nothing is clipped.
using Clip = std::optional<ClipBounds>;

// The clip narrowed by one more path's bounds; an empty overlap hides everything.
Clip narrow_clip(const Clip& clip, const ClipBounds& path);

// Page-space bounds of a user-space box (a form's BBox) under `m`; nothing when a value is
// not finite.
std::optional<ClipBounds> box_bounds(float x0, float y0, float x1, float y1, const Matrix& m);

// Follows path operators for the clip alone: the bounds of every point of the path (curve
// control points too, which hold the curve) and `W`/`W*`, applied when the painting
// operator ends the path. A path with a point that cannot be read clips nothing.
class ClipPathTracker {
 public:
  void on_op(std::string_view op, const std::vector<Operand>& operands, const Matrix& ctm, Clip& clip);

 private:
  void add(const std::vector<Operand>& operands, size_t first, const Matrix& ctm);
  void add_point(float x, float y, const Matrix& ctm);
  void end_path(Clip& clip);

  ClipBounds bounds_;
  bool has_point_ = false, unreadable_ = false, clip_pending_ = false;
};

// True when glyphs shown under `trm` (text space to page space) with the given advance and
// em (both in text space) lie wholly outside the clip. Unknown advance: never hidden.
bool text_outside_clip(const Clip& clip, const Matrix& trm, std::optional<float> advance, float em);

}  // namespace pagewright::extractor
