/*
 * Turns a form XObject painted with Do into page text items, and feeds its stroked segments,
 * painted shapes and bar-like rules to whichever sinks the context sets. expand_form_xobject
 * charges the shared budget, fetches or builds a PreparedForm in ctx.cache through prepare, then
 * runs a FormInterpreter over the decoded operations. prepare decodes the stream once per object
 * id and reads its fonts, XObject kinds, Matrix and BBox. The interpreter keeps a q/Q-saved
 * graphics state plus text and path state, and calls back into expand_form_xobject for nested
 * forms one depth deeper. All levels share the same budget counters.
 */
#include "extractor/forms.h"

#include <fmt/format.h>

#include <cmath>

#include "extractor/image_rules.h"
#include "extractor/path_shapes.h"
#include "extractor/shown_text.h"
#include "extractor/text.h"
#include "log/log.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

// Every early return leaves usable false, so expand_form_xobject yields nothing for that form; the
// result is cached anyway, so a broken form is not read again on later paints.
std::shared_ptr<const PreparedForm> prepare(FormContext& ctx, objects::ObjId id) {
  auto form = std::make_shared<PreparedForm>();
  try {
    objects::Handle h = objects::qpdf_of(ctx.doc).getObject(static_cast<int>(id.number), id.generation);
    auto stream = objects::deref_stream(h);
    if (!stream) return form;
    std::string data;
    const objects::StreamRead read = objects::read_stream_until_damage(*stream, data, true);
    if (read == objects::StreamRead::OverCap) return form;
    std::vector<size_t> damaged_ends;
    // A stream that broke part way keeps what was read, and the position where it stopped is
    // handed to the decoder as a damaged end.
    if (read == objects::StreamRead::Damaged) damaged_ends.push_back(data.size());
    form->ops = decode_content_ops(data, limits::max_content_operations, std::move(damaged_ends));
    if (form->ops.outcome != ContentOps::Outcome::Decoded) return form;
    // Bytes the filters could not decode at all are read as they stand, for a stream whose
    // filter is named wrongly; a fault in them says they are compressed data, not content.
    if (read == objects::StreamRead::FilterFailed && form->ops.faults > 0) {
      // Clearing the operations as well as leaving usable false means nothing from this stream is
      // interpreted.
      form->ops = ContentOps{};
      return form;
    }
    if (form->ops.faults > 0)
      log::write(log::Level::Warn, "pagewright::extractor::content_stream",
                 fmt::format("page {}: form {} damaged in {} place(s); the operations around each are kept",
                             ctx.page_number, id.number, form->ops.faults));
    objects::Handle dict = stream->getDict();
    // Without /Resources the font tables stay empty, so strings still decode but have no widths:
    // the tests expect width 0 and no advance for such a form.
    auto resources = objects::deref_dict(dict.getKey("/Resources"));
    if (resources) {
      objects::FontMap fonts;
      if (auto font_dict = objects::deref_dict(resources->getKey("/Font"))) {
        // Only referenced font dictionaries count inside forms.
        for (auto [key, value] : font_dict->getDictAsMap()) {
          if (!value.isIndirect()) continue;
          // The key's leading slash is dropped so the table is looked up by the bare name that Tf
          // gives.
          if (auto d = objects::deref_dict(value)) fonts.emplace(key.substr(1), *d);
        }
      }
      form->fonts = prepare_font_tables(fonts, ctx.font_cmaps, ctx.font_cache);
    }
    // Called even when resources is absent, which gives an empty lookup, so every Do in such a
    // form is ignored.
    form->xobjects = collect_xobject_kinds(resources);
    objects::Handle m = dict.getKey("/Matrix");
    // Only a direct array of at least six entries replaces the default matrix; a non-number entry
    // keeps its identity value, so [2 0 0 x 100 100] reads as [2 0 0 1 100 100].
    if (!m.isIndirect() && m.isArray() && m.getArrayNItems() >= 6) {
      float v[6] = {1, 0, 0, 1, 0, 0};
      for (int i = 0; i < 6; ++i) {
        if (auto n = objects::number(m.getArrayItem(i))) v[i] = to_float(*n);
      }
      form->matrix = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    if (auto box = objects::deref_array(dict.getKey("/BBox")); box && box->getArrayNItems() >= 4) {
      std::array<float, 4> v{};
      bool numbers = true;
      for (int i = 0; i < 4; ++i) {
        auto n = objects::number(box->getArrayItem(i));
        numbers = numbers && n;
        if (n) v[i] = to_float(*n);
      }
      // A BBox with any non-number entry is dropped entirely rather than partly used, so the form
      // is then clipped only by the clip at its Do.
      if (numbers) form->bbox = v;
    }
    form->usable = true;
  } catch (const std::exception&) {
    // Any exception thrown while reading the object or its dictionaries makes the whole form
    // unusable, even if operations were already decoded.
    form->usable = false;
  }
  return form;
}

// Graphics state that q saves and Q restores; the text matrices and the pending path are kept
// outside it. white means the current fill colour is near white, and such text is skipped.
struct FormState {
  std::string font;
  Matrix ctm;
  float tc = 0, tw = 0, tl = 0, font_size = 12;
  bool white = false;
  Clip clip;
};

// A missing or non-number operand counts as 0.
float num0(const Operand& o) { return o.number().value_or(0.0f); }

class FormInterpreter {
 public:
  FormInterpreter(FormContext& ctx, const PreparedForm& form, const Matrix& ctm, const Clip& clip, uint8_t depth)
      : ctx_(ctx), form_(form), depth_(depth) {
    // The form matrix applies before the painting matrix: with /Matrix [2 0 0 2 100 100] and an
    // identity ctm, text at 10,10 lands at 120,120 with size 20, as the tests check.
    st_.ctm = multiply(form.matrix, ctm);
    st_.clip = clip;
    if (form.bbox) {
      const auto& [x0, y0, x1, y1] = *form.bbox;
      // The BBox corners are mapped into page space and intersected with the clip at the Do; if
      // box_bounds gives nothing, the inherited clip stays as it is.
      if (auto frame = box_bounds(x0, y0, x1, y1, st_.ctm)) st_.clip = narrow_clip(st_.clip, *frame);
    }
  }

  std::vector<TextItem> run() {
    for (const Operation& op : form_.ops.ops) {
      // The operation count is shared across the page and all nested forms; once the limit is
      // reached it stops this form and marks the page truncated. The test with a limit of ten and
      // five operations per paint gets two items.
      if (ctx_.budget.operations >= ctx_.budget.max_operations) {
        ctx_.budget.truncated = true;
        break;
      }
      ++ctx_.budget.operations;
      // The clip tracker sees every operation, with the current matrix and clip, before dispatch
      // handles it.
      clip_path_.on_op(op.op, op.operands, st_.ctm, st_.clip);
      dispatch(op);
    }
    // The items are moved out, so run gives a result only once per interpreter.
    return std::move(items_);
  }

 private:
  void next_line() {
    // Leading is TL when set, else 1.2 times the font size: size 10 with TL 0 moves the line start
    // 12 units down the text y axis.
    float lead = st_.tl != 0 ? st_.tl : 1.2f * st_.font_size;
    tlm_.e -= lead * tlm_.c;
    tlm_.f -= lead * tlm_.d;
    tm_ = tlm_;
  }

  void dispatch(const Operation& op) {
    const std::string& o = op.op;
    const auto& a = op.operands;
    if (o == "q") {
      stack_.push_back(st_);
    } else if (o == "Q") {
      // An unbalanced Q is ignored instead of emptying the state.
      if (!stack_.empty()) {
        st_ = stack_.back();
        stack_.pop_back();
      }
    } else if (o == "cm") {
      // The new matrix is premultiplied, so it acts in the coordinates already in force.
      if (a.size() >= 6) st_.ctm = multiply(Matrix{num0(a[0]), num0(a[1]), num0(a[2]), num0(a[3]), num0(a[4]), num0(a[5])}, st_.ctm);
    } else if (o == "BT") {
      // Each BT starts from the identity text and line matrices; the graphics state is left
      // unchanged.
      tm_ = tlm_ = Matrix{};
      in_text_ = true;
    } else if (o == "ET") {
      in_text_ = false;
    } else if (o == "Tf") {
      if (a.size() >= 2) {
        if (a[0].name()) st_.font = unicode::lossy_utf8(a[0].bytes);
        // A missing or non-number size falls back to 12, the same default as FormState.
        st_.font_size = a[1].number().value_or(12.0f);
      }
    } else if (o == "TL") {
      if (!a.empty() && a[0].number()) st_.tl = *a[0].number();
    } else if (o == "Tc") {
      if (!a.empty() && a[0].number()) st_.tc = *a[0].number();
    } else if (o == "Tw") {
      if (!a.empty() && a[0].number()) st_.tw = *a[0].number();
    } else if (o == "Td" || o == "TD") {
      if (a.size() >= 2) {
        float tx = num0(a[0]), ty = num0(a[1]);
        // The offset is measured along the line matrix's own axes, and the text matrix restarts at
        // the new line start; TD also sets the leading to -ty.
        tlm_.e += tx * tlm_.a + ty * tlm_.c;
        tlm_.f += tx * tlm_.b + ty * tlm_.d;
        tm_ = tlm_;
        if (o == "TD") st_.tl = -ty;
      }
    } else if (o == "Tm") {
      if (a.size() >= 6) {
        auto v = [&](size_t i, float d) { return a[i].number().value_or(d); };
        // Non-number entries fall back to their identity value.
        tm_ = tlm_ = Matrix{v(0, 1), v(1, 0), v(2, 0), v(3, 1), v(4, 0), v(5, 0)};
      }
    } else if (o == "T*") {
      next_line();
    } else if (o == "Tj") {
      if (!a.empty()) show_string(a.back());
    } else if (o == "'") {
      next_line();
      if (!a.empty()) show_string(a.back());
    } else if (o == "\"") {
      // The word and character spacing change only when all three operands are there; the string
      // is still shown with the old values otherwise.
      if (a.size() >= 3) {
        if (a[0].number()) st_.tw = *a[0].number();
        if (a[1].number()) st_.tc = *a[1].number();
      }
      next_line();
      if (!a.empty()) show_string(a.back());
    } else if (o == "TJ") {
      // Unlike Tj, TJ is skipped outside BT here; show_string makes the same check itself.
      if (!a.empty() && in_text_ && a[0].type == Operand::Type::Array) show_array(a[0]);
    } else if (o == "g") {
      // Gray, RGB and CMYK fills count as white above 0.95 or below 0.05 in every component.
      if (!a.empty() && a[0].number()) st_.white = *a[0].number() > 0.95f;
    } else if (o == "rg") {
      if (a.size() >= 3)
        st_.white = a[0].number() && a[1].number() && a[2].number() && *a[0].number() > 0.95f &&
                    *a[1].number() > 0.95f && *a[2].number() > 0.95f;
    } else if (o == "k") {
      if (a.size() >= 4) {
        bool all = true;
        for (size_t i = 0; i < 4; ++i) all = all && a[i].number() && *a[i].number() < 0.05f;
        st_.white = all;
      }
    } else if (o == "sc" || o == "scn") {
      std::vector<float> v;
      for (const auto& x : a)
        if (auto n = x.number()) v.push_back(*n);
      // sc/scn keep only numeric operands: four are read as CMYK, three as RGB, and any other
      // count, a single gray value included, is not white.
      if (v.size() == 4) st_.white = v[0] < 0.05f && v[1] < 0.05f && v[2] < 0.05f && v[3] < 0.05f;
      else if (v.size() == 3) st_.white = v[0] > 0.95f && v[1] > 0.95f && v[2] > 0.95f;
      else st_.white = false;
    } else if (o == "Do") {
      if (!a.empty() && a[0].name()) paint_xobject(unicode::lossy_utf8(a[0].bytes));
    } else if (o == "BI") {
      // An inline image is not decoded; only its placement under the ctm is tested as a possible
      // rule.
      paint_image_rule();
    } else if (ctx_.stroke_lines) {
      path_op(o, a);
    }
  }

  // Straight segments of the current path, kept until it is painted; only stroked ones are
  // handed on.
  void path_op(const std::string& o, const std::vector<Operand>& a) {
    if (o == "m") {
      if (a.size() < 2) return;
      cur_x_ = start_x_ = num0(a[0]);
      cur_y_ = start_y_ = num0(a[1]);
      has_point_ = true;
      // The subpath's first segment index is recorded so fill_bar_rules can split the path; the
      // point itself adds no segment.
      subpath_starts_.push_back(path_.size());
      shapes_.move(cur_x_, cur_y_);
    } else if (o == "l") {
      // A lineto before any moveto is dropped.
      if (a.size() < 2 || !has_point_) return;
      const float x = num0(a[0]), y = num0(a[1]);
      path_.push_back({cur_x_, cur_y_, x, y});
      cur_x_ = x;
      cur_y_ = y;
      shapes_.line(x, y);
    } else if (o == "c" || o == "v" || o == "y") {
      // Curves are not segments; the path goes on from their end point.
      if (a.size() >= 2) {
        cur_x_ = num0(a[a.size() - 2]);
        cur_y_ = num0(a[a.size() - 1]);
        std::vector<float> points;
        for (const Operand& x : a) points.push_back(num0(x));
        shapes_.curve(points);
      }
    } else if (o == "h") {
      shapes_.close();
      // Closing adds the segment back to the subpath start, giving the triangle in the tests its
      // third side.
      if (has_point_) path_.push_back({cur_x_, cur_y_, start_x_, start_y_});
      cur_x_ = start_x_;
      cur_y_ = start_y_;
    } else if (o == "re") {
      if (a.size() < 4) return;
      const float x = num0(a[0]), y = num0(a[1]), w = num0(a[2]), h = num0(a[3]);
      subpath_starts_.push_back(path_.size());
      // The rectangle becomes four segments in drawing order and a subpath of its own.
      path_.push_back({x, y, x + w, y});
      path_.push_back({x + w, y, x + w, y + h});
      path_.push_back({x + w, y + h, x, y + h});
      path_.push_back({x, y + h, x, y});
      cur_x_ = start_x_ = x;
      cur_y_ = start_y_ = y;
      has_point_ = true;
      shapes_.rect();
    } else if (o == "S" || o == "s" || o == "b" || o == "B" || o == "b*" || o == "B*") {
      // Only s, b and b* close the path before it is stroked.
      if ((o == "s" || o == "b" || o == "b*") && has_point_) path_.push_back({cur_x_, cur_y_, start_x_, start_y_});
      const Matrix& m = st_.ctm;
      for (const auto& [x1, y1, x2, y2] : path_) {
        // Zero-length segments are dropped. The others are mapped to page space: with form matrix
        // [1 0 0 1 100 0] painted under cm 0 100, 10,10 to 40,30 becomes 110,110 to 140,130.
        if (x1 == x2 && y1 == y2) continue;
        ctx_.stroke_lines->push_back(PdfLine{m.a * x1 + m.c * y1 + m.e, m.b * x1 + m.d * y1 + m.f,
                                             m.a * x2 + m.c * y2 + m.e, m.b * x2 + m.d * y2 + m.f,
                                             ctx_.page_number});
      }
      // Filled-and-stroked paints pass their shapes on as filled, stroke-only ones as outlines.
      paint_shapes(o != "S" && o != "s");
      path_.clear();
      subpath_starts_.clear();
      has_point_ = false;
    } else if (o == "f" || o == "F" || o == "f*" || o == "n") {
      if (o == "n") {
        // n paints nothing, so pending shapes are discarded and no rule is looked for.
        shapes_.clear();
      } else {
        fill_bar_rules();
        paint_shapes(true);
      }
      path_.clear();
      subpath_starts_.clear();
      has_point_ = false;
    }
  }

  // Filled outlines of thin upright bars are rules, like the page's.
  void fill_bar_rules() {
    if (!ctx_.image_rules) return;
    // Subpath s spans from its start to the next start, or to the path end for the last one;
    // subpaths with no segments or more than five are skipped.
    for (size_t s = 0; s < subpath_starts_.size(); ++s) {
      const size_t begin = subpath_starts_[s];
      const size_t end = s + 1 < subpath_starts_.size() ? subpath_starts_[s + 1] : path_.size();
      if (begin >= end || end - begin > 5) continue;
      // The points are the subpath start followed by each segment's end: 100 560 m 500 560 l 500
      // 560.5 l 100 560.5 l gives four corners, which outline_bar_rule turns into a 400 by 0.5
      // rule.
      std::vector<PathPoint> points{{path_[begin].x1, path_[begin].y1}};
      for (size_t k = begin; k < end; ++k) points.push_back({path_[k].x2, path_[k].y2});
      if (auto rule = outline_bar_rule(points, st_.ctm, ctx_.page_number)) ctx_.image_rules->push_back(*rule);
    }
  }

  void paint_shapes(bool filled) {
    if (ctx_.shapes) {
      shapes_.paint(filled, st_.ctm, ctx_.page_number, *ctx_.shapes);
    } else {
      // Pending shapes are cleared even without a sink, so they never carry over into the next
      // path.
      shapes_.clear();
    }
  }

  void paint_image_rule() {
    if (!ctx_.image_rules) return;
    if (auto rule = image_bar_rule(st_.ctm, ctx_.page_number)) ctx_.image_rules->push_back(*rule);
  }

  // Type 3 fonts scale the font size through the table's factor; other fonts are expected to give
  // 1.
  float em() const { return st_.font_size * form_.fonts.type3_scale(st_.font); }

  float size_of(const Matrix& trm) const {
    float l1 = std::sqrt(trm.a * trm.a + trm.b * trm.b), l2 = std::sqrt(trm.c * trm.c + trm.d * trm.d);
    // The size is the longer text axis times the em, so a matrix scaling by 2 at size 10 gives 20;
    // std::max with NaN depends on argument order, so a NaN length is returned outright.
    float len = std::isnan(l1) || std::isnan(l2) ? l1 : std::max(l1, l2);
    return len * em();
  }

  void push_item(std::string_view text, float x, float y, float width, float size) {
    TextItem item;
    item.text = clean_text_run(text);
    blank_space_.prefix(item.text, y, size);
    item.font = st_.font;
    item.kind = ItemKind::text();
    item.x = x;
    item.y = y;
    item.width = width;
    item.height = item.font_size = size;
    item.page = ctx_.page_number;
    fonts::FontStyle style = form_.fonts.style(st_.font);
    item.bold = style.bold;
    item.italic = style.italic;
    item.monospace = style.monospace;
    item.in_form = true;
    items_.push_back(std::move(item));
  }

  std::optional<std::string> decode(const std::string* bytes) {
    // Looked up again only when the font changes.
    if (!decoding_ || decoding_->font_name != st_.font)
      decoding_ = form_.fonts.decoding(st_.font, ctx_.font_cmaps);
    return fonts::decode_text(bytes, *decoding_, ctx_.map_choices);
  }

  void show_string(const Operand& operand) {
    if (!in_text_) return;
    const fonts::FontInfo* info = form_.fonts.info(st_.font);
    const std::string* bytes = operand.string_bytes();
    // Only called where both info and bytes are known to be non-null.
    auto width = [&] { return fonts::string_width(*bytes, *info, st_.font_size, st_.tc, st_.tw); };
    if (st_.white) {
      if (info && bytes) {
        float w = width();
        // White text is not emitted but still advances the text matrix, so visible text after it
        // lands where it would have: the tests check that "shown" starts past 10.
        tm_.e += w * tm_.a;
        tm_.f += w * tm_.b;
      }
      return;
    }
    auto text = decode(bytes);
    if (!text) return;
    // Taken before the advance, so the item's origin is where the string starts.
    Matrix trm = multiply(tm_, st_.ctm);
    float item_width = 0;
    std::optional<float> advance;
    if (info && bytes) {
      advance = width();
      tm_.e += *advance * tm_.a;
      tm_.f += *advance * tm_.b;
      // The width is the advance scaled by the page-space x component of the text x axis; without
      // font metrics it stays 0 and the text matrix does not move.
      item_width = std::fabs((tm_.a * st_.ctm.a + tm_.b * st_.ctm.c) * *advance);
    }
    if (unicode::is_blank(*text)) {
      // A blank string gives no item but is recorded at its baseline and size; an empty string is
      // not recorded.
      if (!text->empty()) blank_space_.note(items_, trm.f, size_of(trm));
      return;
    }
    if (text_outside_clip(st_.clip, trm, advance, em())) return;
    push_item(*text, trm.e, trm.f, item_width, size_of(trm));
  }

  void show_array(const Operand& array) {
    const TjFont font{form_.fonts.info(st_.font), form_.fonts.space_code_is_space(st_.font, ctx_.font_cmaps),
                      st_.font_size, st_.tc, st_.tw};
    auto decode_string = [this](const std::string* bytes) { return decode(bytes); };
    // Visibility is passed as !white, so white TJ text only moves the position; runs carry their
    // offsets from the array start.
    TjText shown = split_tj_array(array.items, font, !st_.white, decode_string);
    if (shown.only_blank) {
      Matrix trm = multiply(tm_, st_.ctm);
      blank_space_.note(items_, trm.f, size_of(trm));
    }
    if (!shown.runs.empty()) {
      Matrix trm = multiply(tm_, st_.ctm);
      float size = size_of(trm);
      for (const TjRun& r : shown.runs) {
        // Each run starts at its own offset along the text x axis, so the clip test and the page
        // position use that start, not the array's.
        float px = tm_.e + r.start * tm_.a, py = tm_.f + r.start * tm_.b;
        if (text_outside_clip(st_.clip, multiply(Matrix{tm_.a, tm_.b, tm_.c, tm_.d, px, py}, st_.ctm), r.width, em()))
          continue;
        float x = st_.ctm.a * px + st_.ctm.c * py + st_.ctm.e;
        float y = st_.ctm.b * px + st_.ctm.d * py + st_.ctm.f;
        float w = r.width ? std::fabs(*r.width * (tm_.a * st_.ctm.a + tm_.b * st_.ctm.c)) : 0.0f;
        push_item(r.text, x, y, w, size);
      }
    }
    // The whole array's advance is applied once, after all runs have been placed.
    if (shown.advance) {
      tm_.e += *shown.advance * tm_.a;
      tm_.f += *shown.advance * tm_.b;
    }
  }

  void paint_xobject(const std::string& name) {
    auto it = form_.xobjects.find(name);
    // A name not among the form's resource XObjects paints nothing.
    if (it == form_.xobjects.end()) return;
    if (!it->second.is_form) {
      // An image may also be a rule; a 50 by 40 picture fails the bar test and gives only the
      // placeholder item.
      paint_image_rule();
      Box box = unit_square_bounds(st_.ctm);
      TextItem item;
      item.text = "[Image: " + name + "]";
      item.kind = ItemKind::image();
      item.x = box.x;
      item.y = box.y;
      item.width = box.width;
      item.height = box.height;
      item.page = ctx_.page_number;
      items_.push_back(std::move(item));
      return;
    }
    // The depth limit stops silently, without marking truncation, which is how a form that paints
    // itself ends.
    if (depth_ >= limits::max_form_depth) return;
    if (ctx_.budget.invocations >= ctx_.budget.max_invocations || ctx_.budget.operations >= ctx_.budget.max_operations) {
      ctx_.budget.truncated = true;
      return;
    }
    auto nested = expand_form_xobject(ctx_, it->second.form, st_.ctm, st_.clip, static_cast<uint8_t>(depth_ + 1));
    // Nested items are appended where the Do occurs, keeping paint order.
    items_.insert(items_.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
  }

  FormContext& ctx_;
  const PreparedForm& form_;
  uint8_t depth_;
  // The last decoding used, reused while the font name stays the same.
  std::optional<fonts::FontDecoding> decoding_;
  FormState st_;
  std::vector<FormState> stack_;
  // tm_ is the current text position and tlm_ the start of the current line; neither is saved by
  // q.
  Matrix tm_, tlm_;
  bool in_text_ = false;
  BlankShowSpace blank_space_;
  std::vector<TextItem> items_;
  struct Segment {
    float x1, y1, x2, y2;
  };
  std::vector<Segment> path_;
  std::vector<size_t> subpath_starts_;  // where each subpath's segments begin in path_
  PathShapes shapes_;
  ClipPathTracker clip_path_;
  // The current point and the current subpath's start, valid only while has_point_ is set.
  float cur_x_ = 0, cur_y_ = 0, start_x_ = 0, start_y_ = 0;
  bool has_point_ = false;
};

}  // namespace

std::vector<TextItem> expand_form_xobject(FormContext& ctx, objects::ObjId id, const Matrix& ctm, const Clip& clip,
                                          uint8_t depth) {
  FormBudget& budget = ctx.budget;
  // Checked again here because the page's own Do calls arrive directly, not through paint_xobject.
  if (budget.invocations >= budget.max_invocations || budget.operations >= budget.max_operations) {
    budget.truncated = true;
    return {};
  }
  // Counted before the cache lookup, so painting an unusable form still uses an invocation.
  ++budget.invocations;
  auto it = ctx.cache.find(id);
  // Forms are prepared on first use by id and reused for every later paint, in this form or
  // another.
  if (it == ctx.cache.end()) it = ctx.cache.emplace(id, prepare(ctx, id)).first;
  std::shared_ptr<const PreparedForm> form = it->second;  // keeps it alive through nested paints
  if (!form->usable) return {};
  return FormInterpreter(ctx, *form, ctm, clip, depth).run();
}

}  // namespace pagewright::extractor
