// Text showing of the page interpreter: Tj, TJ and ' and the items they make.
#include <cmath>

#include "extractor/page_state.h"
#include "extractor/text.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

float effective_size(const Matrix& t, float font_size, float type3_scale) {
  float l1 = std::sqrt(t.a * t.a + t.b * t.b);
  float l2 = std::sqrt(t.c * t.c + t.d * t.d);
  float len = std::isnan(l1) ? l2 : std::isnan(l2) ? l1 : std::max(l1, l2);
  return len * font_size * type3_scale;
}

}  // namespace

std::optional<std::string> PageInterpreter::decode(const std::string* bytes) {
  return fonts::decode_text(bytes, gs_.font, fonts_.base_font(gs_.font), decode_tables_, forms_.map_choices);
}

void PageInterpreter::advance(float w) {
  tm_.e += w * tm_.a;
  tm_.f += w * tm_.b;
}

void PageInterpreter::count_rotation(const Matrix& t) {
  if (std::fabs(t.b) <= std::fabs(t.a)) ++horizontal_shows_;
  else ++rotated_shows_;
}

void PageInterpreter::capture_first_show() {
  if (span_open() && !first_show_captured_) {
    first_show_ = TextCapture{tm_, gs_.rise};
    first_show_captured_ = true;
  }
}

void PageInterpreter::note_blank_show() {
  if (items_.empty() || !items_.back().kind.is_text()) return;
  const TextItem& last = items_.back();
  Matrix t = multiply(tm_, gs_.ctm);
  float size = effective_size(t, gs_.font_size, fonts_.type3_scale(gs_.font));
  if (std::fabs(t.f - last.y) < 0.5f * std::max(size, last.font_size) && !last.text.empty() &&
      !unicode::is_white_space(unicode::last_char(last.text)))
    pending_space_y_ = last.y;
}

void PageInterpreter::form_item(std::string_view text, float start, std::optional<float> advance_width) {
  float ox = tm_.e + start * tm_.a, oy = tm_.f + start * tm_.b;
  if (gs_.rise != 0) {
    ox += gs_.rise * tm_.c;
    oy += gs_.rise * tm_.d;
  }
  Matrix t = multiply(Matrix{tm_.a, tm_.b, tm_.c, tm_.d, ox, oy}, gs_.ctm);
  TextItem item;
  item.mcid = current_mcid();
  item.text = clean_text_run(text);
  const float size = effective_size(t, gs_.font_size, fonts_.type3_scale(gs_.font));
  if (pending_space_y_ && std::fabs(t.f - *pending_space_y_) < 0.5f * size && !item.text.empty() &&
      !unicode::is_white_space(unicode::first_char(item.text)))
    item.text.insert(item.text.begin(), ' ');
  pending_space_y_.reset();
  item.font = gs_.font;
  item.kind = ItemKind::text();
  item.x = t.e;
  item.y = t.f;
  item.width = advance_width ? std::fabs(*advance_width * (tm_.a * gs_.ctm.a + tm_.b * gs_.ctm.c)) : 0.0f;
  item.font_size = size;
  item.height = item.font_size;
  item.page = page_;
  fonts::FontStyle style = fonts_.style(gs_.font);
  item.bold = style.bold;
  item.italic = style.italic;
  item.monospace = style.monospace;
  items_.push_back(std::move(item));
}

void PageInterpreter::show_tj(const Operation& op) {
  if (!in_text_ || op.operands.empty()) return;
  const fonts::FontInfo* info = fonts_.info(gs_.font);
  const std::string* bytes = op.operands[0].string_bytes();
  std::optional<float> w;
  if (info && bytes) w = fonts::string_width(*bytes, *info, gs_.font_size, gs_.char_spacing, gs_.word_spacing);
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
    if (!text->empty()) note_blank_show();
    if (w) advance(*w);
    return;
  }
  Matrix before = tm_;
  if (w) advance(*w);
  Matrix after = tm_;
  tm_ = before;
  form_item(*text, 0, w);
  tm_ = after;
}

void PageInterpreter::show_quote(const Operation& op) {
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
      note_blank_show();
    }
  }
  if (w) advance(*w);
}

void PageInterpreter::show_tj_array(const Operation& op) {
  if (!in_text_ || op.operands.empty() || op.operands[0].type != Operand::Type::Array) return;
  const Operand& array = op.operands[0];
  const fonts::FontInfo* info = fonts_.info(gs_.font);
  const float t0 =
      tj_word_gap_threshold(info, fonts_.space_code_is_space(gs_.font, forms_.font_cmaps), array.items);
  const bool apart = spacing_parts_glyphs(info, t0, gs_.char_spacing, gs_.font_size, array.items);
  bool suppressed;
  if (visible_) {
    suppressed = span_open();
  } else {
    suppressed = true;
    for (const auto& item : array.items)
      if (item.string_bytes() && !item.bytes.empty()) invisible_text_ = true;
  }
  capture_first_show();

  struct Run {
    std::string text;
    float start, end;
  };
  std::vector<Run> runs;
  float total = 0, run_start = 0;
  std::string buffer;
  for (const Operand& element : array.items) {
    if (const std::string* bytes = element.string_bytes()) {
      if (info) total += fonts::string_width(*bytes, *info, gs_.font_size, gs_.char_spacing, gs_.word_spacing);
      if (!suppressed) {
        auto text = apart ? decode_apart(*bytes, [&](const std::string* glyph) { return decode(glyph); }) : decode(bytes);
        if (text) buffer += *text;
      }
    } else if (auto n = element.number()) {
      float adj = *n / -1000.0f * gs_.font_size;
      const float gap = tj_gap(*n, gs_.char_spacing, gs_.font_size);
      if (suppressed) {
        total += adj;
      } else if (gap < -4 * t0) {
        if (!buffer.empty()) {
          runs.push_back(Run{std::move(buffer), run_start, total});
          buffer.clear();
          total += adj;
          run_start = total;
        } else {
          total += adj;
        }
      } else if (gap < -t0) {
        total += adj;
        if (!buffer.empty() && buffer.back() != ' ') buffer.push_back(' ');
      } else {
        total += adj;
      }
    }
  }
  if (!suppressed && !unicode::is_blank(buffer)) runs.push_back(Run{std::move(buffer), run_start, total});
  else if (!suppressed && runs.empty() && !buffer.empty()) note_blank_show();
  if (!runs.empty()) {
    count_rotation(multiply(tm_, gs_.ctm));
    for (const Run& run : runs) {
      std::optional<float> w;
      // Spacing that parts glyphs follows the last one too, but draws nothing.
      if (info) w = run.end - run.start - (apart ? gs_.char_spacing : 0.0f);
      form_item(run.text, run.start, w);
    }
  }
  if (info) advance(total);
}

}  // namespace pagewright::extractor
