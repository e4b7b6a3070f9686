// Paths, images, forms and marked content of the page interpreter.
#include <cmath>

#include "extractor/image_rules.h"
#include "extractor/page_state.h"
#include "extractor/text.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {
// Gives `fallback` when the index is past the operands or the operand is not a number.
float num_or(const std::vector<Operand>& ops, size_t i, float fallback) {
  if (i >= ops.size()) return fallback;
  return ops[i].number().value_or(fallback);
}
// Points within 0.01 on both axes count as the same point.
bool differs(float ax, float ay, float bx, float by) { return std::fabs(ax - bx) > 0.01f || std::fabs(ay - by) > 0.01f; }

// The points of each run of segments that join end to start: the subpaths of a path filled
// at once ("m l l l m l l l f"), which reach the paint as one list.
std::vector<std::vector<PathPoint>> outline_chains(const std::vector<Segment>& segments) {
  // A segment starts a new chain when its start lies more than 0.01 from the last chain's end. For
  // example, (0,0)-(1,0), (1,0)-(1,1), (5,5)-(6,5) gives [(0,0),(1,0),(1,1)] and [(5,5),(6,5)].
  std::vector<std::vector<PathPoint>> chains;
  for (const Segment& s : segments) {
    if (chains.empty() || differs(s.x1, s.y1, chains.back().back().x, chains.back().back().y))
      chains.push_back({{s.x1, s.y1}});
    chains.back().push_back({s.x2, s.y2});
  }
  return chains;
}
}  // namespace

// The path is kept in user space. `segments_` holds the straight sides of the current subpath,
// `closed_` holds the subpaths ended by h, and `path_rects_` holds re rectangles already mapped to
// the page. `shapes_` is fed alongside.
void PageInterpreter::path_op(const Operation& op) {
  const std::string& o = op.op;
  const auto& a = op.operands;
  if (o == "m") {
    if (a.size() < 2) return;
    cur_x_ = start_x_ = num_or(a, 0, 0);
    cur_y_ = start_y_ = num_or(a, 1, 0);
    has_current_ = subpath_open_ = true;
    shapes_.move(cur_x_, cur_y_);
  } else if (o == "l") {
    // A line before any move, or after end_path, is dropped.
    if (a.size() < 2 || !has_current_) return;
    float x = num_or(a, 0, 0), y = num_or(a, 1, 0);
    segments_.push_back(Segment{cur_x_, cur_y_, x, y});
    cur_x_ = x;
    cur_y_ = y;
    shapes_.line(x, y);
  } else if (o == "c" || o == "v" || o == "y") {
    // A curve is no segment; the path goes on from its end point.
    if (!has_current_ || a.size() < 4) return;
    std::vector<float> points;
    // For c, v and y alike, the last two operands are the end point; operands that are not numbers
    // count as 0.
    for (size_t i = 0; i < a.size(); ++i) points.push_back(num_or(a, i, 0));
    cur_x_ = points[points.size() - 2];
    cur_y_ = points[points.size() - 1];
    shapes_.curve(points);
  } else if (o == "h") {
    shapes_.close();
    if (subpath_open_ && has_current_) {
      // The closing side is added only when the pen is more than 0.01 from the subpath's start.
      if (differs(cur_x_, cur_y_, start_x_, start_y_)) segments_.push_back(Segment{cur_x_, cur_y_, start_x_, start_y_});
      cur_x_ = start_x_;
      cur_y_ = start_y_;
    }
    // Moving the sides to `closed_` lets each closed subpath be tested as a rectangle on its own.
    if (!segments_.empty()) closed_.push_back(std::exchange(segments_, {}));
  } else if (o == "re") {
    if (a.size() < 4) return;
    const Matrix& m = gs_.ctm;
    float x = num_or(a, 0, 0), y = num_or(a, 1, 0), w = num_or(a, 2, 0), h = num_or(a, 3, 0);
    // The origin goes through the full matrix, but width and height are scaled only by a and d.
    // For example, under a scale of 2, re 10 10 5 5 gives x 20, y 20, w 10, h 10.
    PdfRect r{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f, w * m.a, h * m.d, page_};
    all_rects_.push_back(r);
    path_rects_.push_back(r);
    // The tracker ignores lines after re until the next move.
    shapes_.rect();
  } else if (o == "S") {
    paint('S');
  } else if (o == "s") {
    paint('s');
  } else if (o == "b" || o == "b*") {
    paint('b');
  } else if (o == "f" || o == "F" || o == "f*") {
    paint('f');
  } else if (o == "n") {
    end_path();
  } else if (o == "W" || o == "W*") {
    // The open sides are tested if there are any, otherwise the last closed subpath.
    std::vector<Segment> segs = segments_;
    if (segs.empty()) {
      if (closed_.empty()) return;
      segs = closed_.back();
    }
    if (auto r = rect_test(std::move(segs), true)) clip_rects_.push_back(*r);
  }
}

void PageInterpreter::end_path() {
  segments_.clear();
  closed_.clear();
  path_rects_.clear();
  shapes_.clear();
  subpath_open_ = false;
  // `has_current_` is false, so l, c, v and y are ignored until the next m.
  start_x_ = cur_x_;
  start_y_ = cur_y_;
  has_current_ = false;
}

void PageInterpreter::paint(char kind) {
  // s and b close the open subpath with a side back to its start before painting.
  if (kind == 's' || kind == 'b') {
    if (subpath_open_ && has_current_ && differs(cur_x_, cur_y_, start_x_, start_y_))
      segments_.push_back(Segment{cur_x_, cur_y_, start_x_, start_y_});
  }
  if (kind == 'f') {
    if (!segments_.empty()) closed_.push_back(std::exchange(segments_, {}));
    for (const auto& sub : closed_) {
      // Each closed subpath is tried as a rectangle; if it is not one, its straight chains are
      // tried as thin bars.
      if (auto r = rect_test(sub, false)) {
        fill_rects_.push_back(*r);
      } else {
        for (const auto& chain : outline_chains(sub)) {
          if (auto rule = outline_bar_rule(chain, gs_.ctm, page_)) image_rules_.push_back(*rule);
        }
      }
    }
  } else {
    for (const Segment& s : segments_) stroke(s);
  }
  shapes_.paint(kind == 'f' || kind == 'b' || kind == 'B', gs_.ctm, page_, shape_boxes_);
  // re rectangles count as painted whether the path is filled or stroked.
  painted_rects_.insert(painted_rects_.end(), path_rects_.begin(), path_rects_.end());
  end_path();
}

// The width is the line width scaled by how far the matrix stretches the segment's unit normal.
// For example, a horizontal segment has normal (0,1); under a scale of x 2, y 3 that becomes
// (0,3), so the width is 3 times the line width. A segment of near-zero length keeps the unscaled
// width.
void PageInterpreter::stroke(const Segment& s) {
  const Matrix& m = gs_.ctm;
  float x1 = m.a * s.x1 + m.c * s.y1 + m.e, y1 = m.b * s.x1 + m.d * s.y1 + m.f;
  float x2 = m.a * s.x2 + m.c * s.y2 + m.e, y2 = m.b * s.x2 + m.d * s.y2 + m.f;
  stroke_lines_.push_back(PdfLine{x1, y1, x2, y2, page_});
  float lw = std::fabs(gs_.line_width);
  float dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  float len = std::sqrt(dx * dx + dy * dy);
  float width = lw;
  if (len > 1.1920929e-07f) {
    float nx = -dy / len, ny = dx / len;
    float tx = m.a * nx + m.c * ny, ty = m.b * nx + m.d * ny;
    width = std::sqrt(tx * tx + ty * ty) * lw;
  }
  stroke_segments_.push_back(StrokeSegment{x1, y1, x2, y2, width, page_});
}

// Three sides get a fourth. When filling, it runs back to the first side's start. When clipping,
// it runs back to the subpath's start, and only while the subpath is open. Exactly four sides must
// then remain. For example, (0,0)→(10,0)→(10,5)→(0,5) gains (0,5)→(0,0) and gives a 10 by 5 box.
std::optional<PdfRect> PageInterpreter::rect_test(std::vector<Segment> segs, bool clip) const {
  if (segs.size() == 3) {
    const Segment& third = segs[2];
    if (!clip && differs(third.x2, third.y2, segs[0].x1, segs[0].y1)) {
      segs.push_back(Segment{third.x2, third.y2, segs[0].x1, segs[0].y1});
    } else if (clip && subpath_open_ && differs(third.x2, third.y2, start_x_, start_y_)) {
      segs.push_back(Segment{third.x2, third.y2, start_x_, start_y_});
    }
  }
  if (segs.size() != 4) return std::nullopt;
  float min_x = segs[0].x1, max_x = segs[0].x1, min_y = segs[0].y1, max_y = segs[0].y1;
  for (const auto& s : segs) {
    min_x = std::fmin(min_x, std::fmin(s.x1, s.x2));
    max_x = std::fmax(max_x, std::fmax(s.x1, s.x2));
    min_y = std::fmin(min_y, std::fmin(s.y1, s.y2));
    max_y = std::fmax(max_y, std::fmax(s.y1, s.y2));
  }
  auto near_x = [&](float x) { return std::fabs(x - min_x) < 0.5f || std::fabs(x - max_x) < 0.5f; };
  auto near_y = [&](float y) { return std::fabs(y - min_y) < 0.5f || std::fabs(y - max_y) < 0.5f; };
  for (const auto& s : segs) {
    // Every endpoint must lie within 0.5 of the box's edges on both axes, so a side ending at
    // (5,2.5) inside the 10 by 5 box rejects it.
    if (!near_x(s.x1) || !near_x(s.x2) || !near_y(s.y1) || !near_y(s.y2)) return std::nullopt;
  }
  float w = max_x - min_x, h = max_y - min_y;
  // Boxes 1 unit thin or less are rejected, and so are NaN sizes.
  if (!(w > 1.0f && h > 1.0f)) return std::nullopt;
  const Matrix& m = gs_.ctm;
  return PdfRect{m.a * min_x + m.c * min_y + m.e, m.b * min_x + m.d * min_y + m.f, w * m.a, h * m.d, page_};
}

void PageInterpreter::do_xobject(const Operation& op) {
  if (op.operands.empty() || !op.operands[0].name()) return;
  std::string name = unicode::lossy_utf8(op.operands[0].bytes);
  auto it = xobjects_.find(name);
  if (it == xobjects_.end()) return;
  if (it->second.is_form) {
    // For the length of the call, the form's strokes, shapes and bars go into this page's lists;
    // the pointers are cleared afterwards.
    forms_.stroke_lines = &stroke_lines_;
    forms_.shapes = &shape_boxes_;
    forms_.image_rules = &image_rules_;
    auto items = expand_form_xobject(forms_, it->second.form, gs_.ctm, gs_.clip, 0);
    forms_.stroke_lines = nullptr;
    forms_.shapes = nullptr;
    forms_.image_rules = nullptr;
    items_.insert(items_.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    return;
  }
  paint_image_rule();
  // An image fills the unit square under the matrix, so its item takes the bounds of that square
  // on the page.
  Box box = unit_square_bounds(gs_.ctm);
  TextItem item;
  item.mcid = current_mcid();
  item.text = "[Image: " + name + "]";
  item.kind = ItemKind::image();
  item.x = box.x;
  item.y = box.y;
  item.width = box.width;
  item.height = box.height;
  item.page = page_;
  items_.push_back(std::move(item));
}

void PageInterpreter::paint_image_rule() {
  if (auto rule = image_bar_rule(gs_.ctm, page_)) image_rules_.push_back(*rule);
}

bool PageInterpreter::span_open() const {
  // Any open level with ActualText counts, not only the innermost one.
  for (const auto& m : marked_)
    if (m.actual_text) return true;
  return false;
}

std::optional<int64_t> PageInterpreter::current_mcid() const {
  // The innermost level that has an MCID wins.
  for (auto it = marked_.rbegin(); it != marked_.rend(); ++it)
    if (it->mcid) return it->mcid;
  return std::nullopt;
}

void PageInterpreter::begin_marked(const Operation& op, bool with_properties) {
  MarkedContent entry;
  if (with_properties && op.operands.size() >= 2) {
    const Operand& props = op.operands[1];
    // Properties given by resource name are not looked up; inline dictionaries are read.
    if (props.type == Operand::Type::Dict) {
      if (const Operand* at = props.find("ActualText"); at && at->string_bytes()) {
        std::string text = decode_text_string(at->bytes);
        if (!says_nothing_of_glyphs(text)) entry.actual_text = std::move(text);
      }
      if (const Operand* mcid = props.find("MCID"); mcid && mcid->type == Operand::Type::Integer) entry.mcid = mcid->integer;
    }
  }
  // The pen position and rise are captured when the span starts, and `first_show_` is cleared so
  // the span's first shown string can be recorded.
  if (entry.actual_text) {
    span_start_ = TextCapture{tm_, gs_.rise};
    first_show_.reset();
    first_show_captured_ = false;
  }
  marked_.push_back(std::move(entry));
}

void PageInterpreter::end_marked() {
  if (marked_.empty()) return;
  MarkedContent entry = std::move(marked_.back());
  marked_.pop_back();
  if (!entry.actual_text) return;
  // The item is placed at the span's first shown string if there was one, otherwise where the span
  // began. The rise moves that origin along the text matrix's vertical direction.
  std::optional<TextCapture> chosen = first_show_ ? first_show_ : span_start_;
  if (chosen) {
    const Matrix& ctm = gs_.ctm;
    float ox = chosen->tm.e, oy = chosen->tm.f;
    if (chosen->rise != 0) {
      ox += chosen->rise * chosen->tm.c;
      oy += chosen->rise * chosen->tm.d;
    }
    Matrix t = multiply(Matrix{chosen->tm.a, chosen->tm.b, chosen->tm.c, chosen->tm.d, ox, oy}, ctm);
    // Rotation is counted even when the replacement text is blank.
    count_rotation(t);
    if (!unicode::is_blank(*entry.actual_text)) {
      TextItem item;
      item.mcid = entry.mcid ? entry.mcid : current_mcid();
      item.text = normalize_actual_text(*entry.actual_text);
      item.font = gs_.font;
      item.kind = ItemKind::text();
      item.x = t.e;
      item.y = t.f;
      // The width is how far the pen moved across the line during the span. For example, with
      // identity matrices and e going from 100 to 160, the width is 60.
      item.width = std::fabs((tm_.e - chosen->tm.e) * (chosen->tm.a * ctm.a + chosen->tm.b * ctm.c));
      float l1 = std::sqrt(t.a * t.a + t.b * t.b), l2 = std::sqrt(t.c * t.c + t.d * t.d);
      // The larger axis length of t, times font size and Type 3 scale, gives the size: a scale of
      // 2 on a 10-point font gives 20.
      item.font_size = std::max(l1, l2) * gs_.font_size * fonts_.type3_scale(gs_.font);
      item.height = item.font_size;
      item.page = page_;
      fonts::FontStyle style = fonts_.style(gs_.font);
      item.bold = style.bold;
      item.italic = style.italic;
      item.monospace = style.monospace;
      // Text run up or down the page is measured along its baseline, as shown text is: the
      // width above only measures runs across the page.
      item.rotated = runs_across_lines(t);
      if (item.rotated) {
        const float de = tm_.e - chosen->tm.e, df = tm_.f - chosen->tm.f;
        // The pen's movement is mapped through the matrix's linear part. A span that moved the pen
        // nowhere records no length, and the index is that of the item pushed next.
        const float length = std::hypot(de * ctm.a + df * ctm.c, de * ctm.b + df * ctm.d);
        if (length > 0) rotated_lengths_.push_back({items_.size(), length});
      }
      items_.push_back(std::move(item));
    }
  }
  // Captures are reset whenever an ActualText span ends, even when it yields no item.
  span_start_.reset();
  first_show_.reset();
  first_show_captured_ = false;
}

}  // namespace pagewright::extractor
