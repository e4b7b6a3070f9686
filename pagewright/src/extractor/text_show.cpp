// Text showing of the page interpreter: Tj, TJ and ' and the items they make.
#include <cmath>

#include "extractor/page_state.h"
#include "extractor/shown_text.h"
#include "extractor/text.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

// The longer of the matrix's two axis lengths scales the font size, and a NaN length gives way to
// the other one. Example: a=2, b=0, c=0, d=3 gives a length of 3, so a 10-point font with
// type3_scale 1 comes out at 30.
float effective_size(const Matrix& t, float font_size, float type3_scale) {
  float l1 = std::sqrt(t.a * t.a + t.b * t.b);
  float l2 = std::sqrt(t.c * t.c + t.d * t.d);
  float len = std::isnan(l1) ? l2 : std::isnan(l2) ? l1 : std::max(l1, l2);
  return len * font_size * type3_scale;
}

}  // namespace

std::optional<std::string> PageInterpreter::decode(const std::string* bytes) {
  // Looked up again only when the font changes.
  if (!decoding_ || decoding_->font_name != gs_.font)
    decoding_ = fonts_.decoding(gs_.font, forms_.font_cmaps);
  // An empty result makes show_tj and show_quote drop the show without an item or an advance from
  // that branch.
  return fonts::decode_text(bytes, *decoding_, forms_.map_choices);
}

// Moves the text origin by w units along the matrix's own x axis, so a rotated matrix moves it in
// y as well.
void PageInterpreter::advance(float w) {
  tm_.e += w * tm_.a;
  tm_.f += w * tm_.b;
}

void PageInterpreter::count_rotation(const Matrix& t) {
  // A show counts as upward only when it runs across lines and b is positive; a crossing show with
  // b of zero or less counts as downward.
  if (!runs_across_lines(t)) ++horizontal_shows_;
  else if (t.b > 0) ++upward_shows_;
  else ++downward_shows_;
}

void PageInterpreter::capture_first_show() {
  // Only the first show inside an open span is kept; later shows leave first_show_ as it is.
  if (span_open() && !first_show_captured_) {
    first_show_ = TextCapture{tm_, gs_.rise};
    first_show_captured_ = true;
  }
}

// Blank text makes no item. Its baseline and size go to blank_space_, and with a known advance its
// extent is recorded with min and max so a negative width still gives left before right.
void PageInterpreter::note_blank_show(std::optional<float> advance) {
  Matrix t = multiply(tm_, gs_.ctm);
  const float size = effective_size(t, gs_.font_size, fonts_.type3_scale(gs_.font));
  blank_space_.note(items_, t.f, size);
  if (advance) {
    const float width = *advance * (tm_.a * gs_.ctm.a + tm_.b * gs_.ctm.c);
    blank_space_.record({std::min(t.e, t.e + width), std::max(t.e, t.e + width), t.f, size});
  }
}

void PageInterpreter::form_item(std::string_view text, float start, std::optional<float> advance_width) {
  // The start offset moves the origin along the baseline and the rise along the matrix's y axis,
  // both in text space before the CTM applies.
  float ox = tm_.e + start * tm_.a, oy = tm_.f + start * tm_.b;
  if (gs_.rise != 0) {
    ox += gs_.rise * tm_.c;
    oy += gs_.rise * tm_.d;
  }
  Matrix t = multiply(Matrix{tm_.a, tm_.b, tm_.c, tm_.d, ox, oy}, gs_.ctm);
  // Clipped-out text returns before any item exists, so rotated_lengths_ and items_ stay in step.
  if (text_outside_clip(gs_.clip, t, advance_width, gs_.font_size * fonts_.type3_scale(gs_.font))) return;
  TextItem item;
  item.mcid = current_mcid();
  item.text = clean_text_run(text);
  const float size = effective_size(t, gs_.font_size, fonts_.type3_scale(gs_.font));
  blank_space_.prefix(item.text, t.f, size);
  item.font = gs_.font;
  item.kind = ItemKind::text();
  item.x = t.e;
  item.y = t.f;
  // An unknown advance gives width zero.
  item.width = advance_width ? std::fabs(*advance_width * t.a) : 0.0f;
  item.font_size = size;
  item.height = item.font_size;
  item.page = page_;
  fonts::FontStyle style = fonts_.style(gs_.font);
  item.bold = style.bold;
  item.italic = style.italic;
  item.monospace = style.monospace;
  item.rotated = runs_across_lines(t);
  // items_.size() taken before push_back is the index the new item gets.
  if (item.rotated && advance_width) rotated_lengths_.push_back({items_.size(), baseline_length(*advance_width, t)});
  items_.push_back(std::move(item));
}

void PageInterpreter::show_tj(const Operation& op) {
  if (!in_text_ || op.operands.empty()) return;
  const fonts::FontInfo* info = fonts_.info(gs_.font);
  const std::string* bytes = op.operands[0].string_bytes();
  std::optional<float> w;
  if (info && bytes) w = fonts::string_width(*bytes, *info, gs_.font_size, gs_.char_spacing, gs_.word_spacing);
  // Inside an open span, text only moves the origin and makes no item.
  if (span_open()) {
    capture_first_show();
    if (w) advance(*w);
    return;
  }
  if (!visible_) {
    if (bytes && !bytes->empty()) invisible_text_ = true;
    if (w) advance(*w);
    return;
  }
  auto text = decode(bytes);
  if (!text) return;
  count_rotation(multiply(tm_, gs_.ctm));
  if (unicode::is_blank(*text)) {
    if (!text->empty()) note_blank_show(w);
    if (w) advance(*w);
    return;
  }
  // The origin after the whole show is saved, then tm_ goes back so each form_item measures from
  // the show's start; tm_ = after restores the end position.
  Matrix before = tm_;
  if (w) advance(*w);
  Matrix after = tm_;
  tm_ = before;
  const float accent = w && info ? last_glyph_advance(*bytes, *info, gs_.font_size) : 0.0f;
  auto at = accent > 0 ? trailing_accent_at(*text) : std::nullopt;
  // A trailing accent becomes its own item only when it is narrower than the whole string.
  // Example: w=20, accent=4 gives one item from 0 with width 16 and one from 16 with width 4.
  if (at && *w > accent) {
    form_item(std::string_view(*text).substr(0, *at), 0, *w - accent);
    form_item(std::string_view(*text).substr(*at), *w - accent, accent);
  } else {
    form_item(*text, 0, w);
  }
  tm_ = after;
}

void PageInterpreter::show_quote(const Operation& op) {
  // The move to the next line comes before capture, so a first show taken here records the new
  // line's matrix.
  next_line();
  capture_first_show();
  const fonts::FontInfo* info = fonts_.info(gs_.font);
  const std::string* bytes = op.operands.empty() ? nullptr : op.operands[0].string_bytes();
  std::optional<float> w;
  if (info && bytes) w = fonts::string_width(*bytes, *info, gs_.font_size, gs_.char_spacing, gs_.word_spacing);
  if (!visible_) {
    if (bytes && !bytes->empty()) invisible_text_ = true;
  } else if (!span_open() && !op.operands.empty()) {
    auto text = decode(op.operands[0].string_bytes());
    if (text && !unicode::is_blank(*text)) {
      count_rotation(multiply(tm_, gs_.ctm));
      form_item(*text, 0, w);
    } else if (text && !text->empty()) {
      note_blank_show(w);
    }
  }
  // The advance applies in every branch, whether invisible, suppressed or blank.
  if (w) advance(*w);
}

void PageInterpreter::show_tj_array(const Operation& op) {
  if (!in_text_ || op.operands.empty() || op.operands[0].type != Operand::Type::Array) return;
  const Operand& array = op.operands[0];
  bool suppressed;
  if (visible_) {
    suppressed = span_open();
  } else {
    suppressed = true;
    for (const auto& item : array.items)
      if (item.string_bytes() && !item.bytes.empty()) invisible_text_ = true;
  }
  capture_first_show();

  const TjFont font{fonts_.info(gs_.font), fonts_.space_code_is_space(gs_.font, forms_.font_cmaps), gs_.font_size,
                    gs_.char_spacing, gs_.word_spacing};
  auto decode_string = [this](const std::string* bytes) { return decode(bytes); };
  // A suppressed show still goes through split_tj_array, so its advance is applied even when no
  // run becomes an item.
  TjText shown = split_tj_array(array.items, font, !suppressed, decode_string);
  if (shown.only_blank) note_blank_show(shown.advance);
  if (!shown.runs.empty()) {
    count_rotation(multiply(tm_, gs_.ctm));
    for (const TjRun& run : shown.runs) form_item(run.text, run.start, run.width);
  }
  if (shown.advance) advance(*shown.advance);
}

}  // namespace pagewright::extractor
