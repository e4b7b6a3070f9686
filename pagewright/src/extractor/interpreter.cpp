/*
 * Turns one page's content into text items, rectangles, lines and shapes. The page's content
 * streams are decoded and joined, then refused or marked damaged according to the limits and
 * faults found. Comments are stripped and the operations are read one at a time into
 * PageInterpreter::step. Each step updates the graphics state, the saved-state stack and the text
 * matrices, then dispatches to the handler for its operator. After the last operation, finish is
 * called once: it picks the rectangles, turns the whole page upright when most of its text runs
 * sideways, and runs the text passes that come after.
 */
#include "extractor/interpreter.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "extractor/layout_runs.h"
#include "extractor/page_state.h"
#include "extractor/author_rules.h"
#include "extractor/underlines.h"
#include "log/log.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

constexpr const char* kTarget = "pagewright::extractor::content_stream";

// A missing operand and a non-numeric one both give the fallback. For example, "1 0 0 1 cm" has
// four operands, so e and f would read as 0, although cm itself needs all six.
float num_or(const std::vector<Operand>& ops, size_t i, float fallback) {
  if (i >= ops.size()) return fallback;
  return ops[i].number().value_or(fallback);
}

// Each missing entry falls back to its value in the identity matrix.
Matrix matrix_from(const std::vector<Operand>& ops) {
  return Matrix{num_or(ops, 0, 1), num_or(ops, 1, 0), num_or(ops, 2, 0),
                num_or(ops, 3, 1), num_or(ops, 4, 0), num_or(ops, 5, 0)};
}

// All of a page's content streams, decoded and joined.
struct PageBytes {
  std::string bytes;
  // Where a stream ends that a fault cut short: its filter failed there, or the file was cut
  // inside it.
  std::vector<size_t> damaged_ends;
  size_t undecodable = 0;  // streams of which nothing decoded: left out
  size_t damaged = 0;      // streams decoded up to a fault
  bool over_cap = false;   // the joined content passes the size cap; nothing is kept
};

// `cut` is the stream a cut left open.
PageBytes page_content(objects::Handle page, std::optional<objects::ObjId> cut) {
  std::vector<objects::Handle> streams;
  objects::Handle contents = page.getKey("/Contents");
  if (auto arr = objects::deref_array(contents)) {
    for (int i = 0; i < arr->getArrayNItems(); ++i) {
      if (auto s = objects::deref_stream(arr->getArrayItem(i))) streams.push_back(*s);
    }
  } else if (auto s = objects::deref_stream(contents)) {
    streams.push_back(*s);
  }
  PageBytes out;
  std::string& joined = out.bytes;
  std::string part;
  for (auto& s : streams) {
    bool damaged = false;
    switch (objects::read_stream_until_damage(s, part, false)) {
      case objects::StreamRead::OverCap:
        return PageBytes{.over_cap = true};
      case objects::StreamRead::FilterFailed:
        ++out.undecodable;
        continue;
      case objects::StreamRead::Damaged:
        ++out.damaged;
        damaged = true;
        break;
      case objects::StreamRead::Ok:
        break;
    }
    // The +1 counts the newline that joins this part to the streams before it.
    if (joined.size() + part.size() + 1 > limits::max_decoded_stream_bytes) return PageBytes{.over_cap = true};
    // The first stream with bytes is taken as it was read, not copied.
    if (joined.empty()) {
      joined.swap(part);
    } else {
      // The newline keeps the last token of one stream from running into the first token of the
      // next; "ET" followed by "BT" must not read as "ETBT".
      joined.push_back('\n');
      joined += part;
    }
    // The offset where this stream ends in the joined bytes is recorded. The reader later learns
    // from it where a stream was cut short, whether by a filter fault or by the file ending inside
    // it.
    if (damaged || (cut && objects::reference_id(s) == cut)) out.damaged_ends.push_back(joined.size());
  }
  return out;
}

// A damaged page costs its own text only: the rest of the document is still read.
PageContent unreadable_page(uint32_t page_number, std::string_view why) {
  log::write(log::Level::Warn, kTarget,
             fmt::format("page {}: skipping extraction \u2014 content stream {}", page_number, why));
  PageContent damaged;
  damaged.damaged = true;
  return damaged;
}

// A page a limit refuses goes to OCR.
PageContent refused_page() {
  PageContent refused;
  refused.unread = true;
  return refused;
}

}  // namespace

PageInterpreter::PageInterpreter(FormContext& forms, const PageFontTables& fonts,
                                 std::unordered_map<std::string, XObjectKind> xobjects, uint32_t page,
                                 bool include_invisible)
    : forms_(forms),
      fonts_(fonts),
      xobjects_(std::move(xobjects)),
      page_(page),
      include_invisible_(include_invisible) {}

// Visibility is worked out before the operation runs, so "3 Tr" hides only the shows that come
// after it. The clip tracker sees each operation with the matrix and clip in force before that
// operation takes effect.
void PageInterpreter::step(const Operation& op) {
  if (log::enabled(log::Level::Trace))
    log::write(log::Level::Trace, kTarget, fmt::format("{} ({} operands)", op.op, op.operands.size()));
  visible_ = gs_.render_mode != 3 || include_invisible_;
  clip_path_.on_op(op.op, op.operands, gs_.ctm, gs_.clip);
  dispatch(op);
}

// With no leading set, a line steps down 1.2 × the font size: at size 10, a T* moves from 700 to
// 688. The step runs along the line matrix's y axis (c, d), so it follows a turned matrix.
void PageInterpreter::next_line() {
  float lead = gs_.leading != 0 ? gs_.leading : gs_.font_size * 1.2f;
  tlm_.e -= lead * tlm_.c;
  tlm_.f -= lead * tlm_.d;
  tm_ = tlm_;
}

// Operators longer than three characters are dropped. Any operator not matched below falls through
// to path_op, so path building, painting, clipping and unknown operators all reach it.
void PageInterpreter::dispatch(const Operation& op) {
  const std::string& o = op.op;
  const auto& a = op.operands;
  if (o.empty() || o.size() > 3) return;
  switch (o[0]) {
    case 'c':
      // cm with fewer than six operands is ignored rather than padded from the identity.
      if (o == "cm" && a.size() >= 6) gs_.ctm = multiply(matrix_from(a), gs_.ctm);
      else if (o == "c") path_op(op);
      return;
    case 'q':
      // q saves a copy of the whole graphics state, clip included. A Q with nothing saved is
      // ignored, so a stray Q at the start of a page changes nothing.
      if (o == "q") stack_.push_back(gs_);
      return;
    case 'Q':
      if (o == "Q" && !stack_.empty()) {
        gs_ = std::move(stack_.back());
        stack_.pop_back();
      }
      return;
    case 'w':
      if (o == "w" && !a.empty()) {
        if (auto v = a[0].number()) gs_.line_width = *v;
      }
      return;
    case 'B':
      // BT also sets the render mode back to 0. Because of this, "3 Tr BT ... Tj" shows visible
      // text.
      if (o == "BT") {
        tm_ = tlm_ = Matrix{};
        in_text_ = true;
        gs_.render_mode = 0;
      } else if (o == "BMC") {
        begin_marked(op, false);
      } else if (o == "BDC") {
        begin_marked(op, true);
      } else if (o == "B" || o == "B*") {
        paint('B');
      } else if (o == "BI") {
        paint_image_rule();
      }
      return;
    case 'E':
      if (o == "ET") in_text_ = false;
      else if (o == "EMC") end_marked();
      return;
    case 'T':
      // Only two-letter T operators are handled. Any other, such as Tz, changes nothing.
      if (o.size() != 2) return;
      switch (o[1]) {
        case 'f':
          if (a.size() >= 2) {
            // The name and the size are taken independently. "/F1 /x Tf" keeps the old size, and
            // "5 10 Tf" keeps the old font.
            if (const std::string* name = a[0].name()) gs_.font = unicode::lossy_utf8(*name);
            if (auto size = a[1].number()) gs_.font_size = *size;
          }
          return;
        case 'c':
          if (!a.empty() && a[0].number()) gs_.char_spacing = *a[0].number();
          return;
        case 'w':
          if (!a.empty() && a[0].number()) gs_.word_spacing = *a[0].number();
          return;
        case 'L':
          if (!a.empty() && a[0].number()) gs_.leading = *a[0].number();
          return;
        case 's':
          if (!a.empty() && a[0].number()) gs_.rise = *a[0].number();
          return;
        case 'r':
          // The number is clamped into int32 range instead of overflowing.
          if (!a.empty() && a[0].number()) gs_.render_mode = saturating_cast<int32_t>(*a[0].number());
          return;
        case 'd':
        case 'D':
          // The offset is given in text-line space and mapped through the line matrix's axes. TD
          // also sets the leading to −ty, so "0 -14 TD" leaves a leading of 14 for later T* and '
          // operators.
          if (a.size() >= 2) {
            float tx = num_or(a, 0, 0), ty = num_or(a, 1, 0);
            tlm_.e += tx * tlm_.a + ty * tlm_.c;
            tlm_.f += tx * tlm_.b + ty * tlm_.d;
            tm_ = tlm_;
            if (o[1] == 'D') gs_.leading = -ty;
          }
          return;
        case 'm':
          if (a.size() >= 6) tm_ = tlm_ = matrix_from(a);
          return;
        case '*':
          next_line();
          return;
        case 'j':
          show_tj(op);
          return;
        case 'J':
          show_tj_array(op);
          return;
      }
      return;
    case '\'':
      if (o == "'") show_quote(op);
      return;
    case 'D':
      if (o == "Do") do_xobject(op);
      return;
    default:
      path_op(op);
  }
}

// A truncated form budget only adds a warning; what was read is still returned.
PageContent PageInterpreter::finish(bool truncated) {
  if (truncated) {
    log::write(log::Level::Warn, kTarget,
               fmt::format("page {}: Form XObject expansion truncated (invocation or operation budget reached); nested "
                           "form text may be incomplete",
                           page_));
  }
  // Painted and filled rectangles are the candidates for underlines, whichever set is returned as
  // the page's rectangles.
  std::vector<PdfRect> underline_rects = painted_rects_;
  underline_rects.insert(underline_rects.end(), fill_rects_.begin(), fill_rects_.end());

  std::vector<PdfRect> rects;
  if (!all_rects_.empty()) {
    rects = std::move(all_rects_);
  } else {
    // With no rectangles of the first kind, clip rectangles win over fills when there are more
    // than three of them and fewer than three fills per clip. For example, 5 clips and 1 fill give
    // the clips; 3 clips and 1 fill give the fill.
    if (clip_rects_.size() > 1) dedup_near_rects(clip_rects_);
    if (!fill_rects_.empty()) {
      rects = (fill_rects_.size() < 3 * clip_rects_.size() && clip_rects_.size() > 3) ? clip_rects_ : fill_rects_;
    } else {
      rects = clip_rects_;
    }
  }
  rects.insert(rects.end(), image_rules_.begin(), image_rules_.end());

  separate_words_at_blanks(items_, blank_space_.spans());
  PageContent out;
  const uint32_t rotated_shows = upward_shows_ + downward_shows_;
  const uint32_t total = horizontal_shows_ + rotated_shows;
  // The page counts as sideways when it has at least two items and at least two thirds of its
  // shows are rotated. One rotated show out of five gives 3 < 10, so the page stays as it is. The
  // counts are widened to 64 bits before multiplying, so they cannot overflow.
  if (items_.size() >= 2 && total > 0 && 3ull * rotated_shows >= 2ull * total) {
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kTarget,
                 fmt::format("detected rotated page text: {}/{} text ops are rotated \u2014 swapping coordinates",
                             rotated_shows, total));
    // A quarter turn that sets the page's text upright: lines that run up the page turn
    // clockwise, lines that run down it (a page shown turned by 270 degrees) the other way,
    // else their words would read from right to left.
    const bool down = downward_shows_ > upward_shows_;
    auto turn = [down](float x, float y) { return down ? std::pair{-y, x} : std::pair{y, -x}; };
    // Sideways items get back the lengths recorded along their runs. A width still under 0.5 is
    // estimated as half an em per character: 4 characters at size 10 give 20.
    for (const auto& [index, length] : rotated_lengths_) items_[index].width = length;
    for (auto& item : items_) {
      std::tie(item.x, item.y) = turn(item.x, item.y);
      // The flag flips, so text that was sideways now reads upright, and text that was upright is
      // now the rotated text.
      item.rotated = !item.rotated;
      if (item.width < 0.5f) item.width = static_cast<float>(unicode::char_count(item.text)) * item.font_size * 0.5f;
    }
    // Negative extents are normalized first. Running up, the box x 10, y 20, 100 by 2 becomes x
    // 20, y −110, 2 by 100.
    auto turn_rect = [&](PdfRect& r) {
      const float x0 = std::min(r.x, r.x + r.width), y0 = std::min(r.y, r.y + r.height);
      const float w = std::fabs(r.width), h = std::fabs(r.height);
      r = down ? PdfRect{-(y0 + h), x0, h, w, r.page} : PdfRect{y0, -(x0 + w), h, w, r.page};
    };
    // Rectangles, underline candidates, shapes and strokes all turn with the text, so later passes
    // compare them in one frame.
    for (auto& r : rects) turn_rect(r);
    for (auto& r : underline_rects) turn_rect(r);
    for (auto& r : shape_boxes_) turn_rect(r);
    for (auto& l : stroke_lines_) {
      std::tie(l.x1, l.y1) = turn(l.x1, l.y1);
      std::tie(l.x2, l.y2) = turn(l.x2, l.y2);
    }
    for (auto& s : stroke_segments_) {
      std::tie(s.x1, s.y1) = turn(s.x1, s.y1);
      std::tie(s.x2, s.y2) = turn(s.x2, s.y2);
    }
    out.rotated = true;
  }
  // These passes run after the turn, so items and rules share a frame. Underlines and author rules
  // are matched against the rectangles before runs are merged.
  attach_accent_items(items_);
  drop_overprinted_text(items_);
  detect_underlines(items_, underline_rects, stroke_segments_, page_);
  add_author_rule_dashes(items_, underline_rects, page_);
  out.items = attach_script_digits(merge_text_items(std::move(items_)));
  out.rects = std::move(rects);
  out.lines = std::move(stroke_lines_);
  out.shapes = std::move(shape_boxes_);
  out.gid_encoded = fonts_.gid_encoded;
  out.invisible_text = invisible_text_;
  return out;
}

std::expected<PageContent, PdfError> run_content_stream(PdfDocument& doc, size_t page_index, uint32_t page_number,
                                                        const tounicode::FontCMaps& font_cmaps, bool include_invisible,
                                                        FontCache& font_cache, FormBudget& budget) {
  try {
    const auto& pages = objects::pages(doc);
    // Only an index past the page tree is an error. Unreadable content gives a page, not an error.
    if (page_index >= pages.size()) return std::unexpected(PdfError::parse("page not found"));
    objects::Handle page = pages[page_index];
    PageFontTables fonts = prepare_font_tables(objects::page_fonts(page), font_cmaps, font_cache);
    auto xobjects = collect_xobject_kinds(objects::page_own_resources(page));

    PageBytes read = page_content(page, doc.cut_stream());
    std::string& content = read.bytes;
    const bool over_cap = read.over_cap;
    // Only when no stream decoded at all does the page come back empty and damaged. If some
    // streams decoded, their text is kept and the others are reported.
    if (read.undecodable > 0 && content.empty() && !over_cap) return unreadable_page(page_number, "could not be decoded");
    if (read.undecodable > 0)
      log::write(log::Level::Warn, kTarget,
                 fmt::format("page {}: {} content stream(s) could not be decoded and are left out", page_number,
                             read.undecodable));
    if (read.damaged > 0)
      log::write(log::Level::Warn, kTarget,
                 fmt::format("page {}: {} content stream(s) are damaged; what decoded before the damage is kept",
                             page_number, read.damaged));
    // The comment stripper rewrites the recorded stream ends, so they still point into the
    // stripped text.
    if (!over_cap && content.find('%') != std::string::npos)
      content = strip_content_comments(content, &read.damaged_ends);
    // The operations are counted before interpreting, and only when the bytes passed the cap
    // check. An over-limit page costs no interpretation work.
    const bool too_many = !over_cap && exceeds_content_operators(content, limits::max_content_operations);
    if (over_cap || too_many) {
      if (over_cap)
        log::write(log::Level::Warn, kTarget,
                   fmt::format("page {}: skipping extraction \u2014 content stream exceeds {} bytes", page_number,
                               limits::max_decoded_stream_bytes));
      else
        log::write(log::Level::Warn, kTarget,
                   fmt::format("page {}: skipping extraction \u2014 content stream exceeds {} operations", page_number,
                               limits::max_content_operations));
      return refused_page();
    }

    // Map choices and forms are cached per page, while the font cache and the form budget are
    // shared by the caller.
    fonts::MapChoices map_choices;
    FormCache form_cache;
    FormContext forms{doc, page_number, font_cmaps, map_choices, font_cache, budget, form_cache};
    PageInterpreter interpreter(forms, fonts, std::move(xobjects), page_number, include_invisible);
    ContentReader reader(content, std::move(read.damaged_ends));
    Operation op;
    ContentReader::Step step;
    while ((step = reader.next(op)) == ContentReader::Step::Operation) interpreter.step(op);
    if (step == ContentReader::Step::TooManyOperations) {
      log::write(log::Level::Warn, kTarget,
                 fmt::format("page {}: skipping extraction \u2014 content stream exceeds {} operations", page_number,
                             limits::max_content_operations));
      return refused_page();
    }
    if (reader.faults() > 0)
      log::write(log::Level::Warn, kTarget,
                 fmt::format("page {}: content damaged in {} place(s); the operations around each are kept",
                             page_number, reader.faults()));
    PageContent out = interpreter.finish(budget.truncated);
    // The page is damaged if any stream failed, was cut short, or had places the reader could not
    // read.
    out.damaged = read.undecodable > 0 || read.damaged > 0 || reader.faults() > 0;
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(PdfError::io("out of memory"));
  } catch (const std::exception& e) {
    return std::unexpected(PdfError::parse(e.what()));
  }
}

}  // namespace pagewright::extractor
