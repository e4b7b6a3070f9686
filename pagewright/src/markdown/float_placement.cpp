#include "markdown/float_placement.h"

#include <algorithm>
#include <cmath>

#include "markdown/heading_candidates.h"
#include "markdown/line_facts.h"
#include "markdown/line_tests.h"
#include "markdown/margin_text.h"
#include "markdown/page_line_index.h"
#include "markdown/words.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// Enough for a figure's labels, its caption and a footnote block.
constexpr size_t kMaxFloatLines = 40;

bool body_sized(const TextLine& line, float body_size) {
  return std::fabs(dominant_size(line) - body_size) <= 0.1f * body_size;
}

float width_of(const TextLine& line) {
  auto [left, right] = line_extent(line);
  return right > left ? right - left : 0.0f;
}

// The width most body lines reach: a column's or the page's measure.
float measure(std::span<const TextLine> lines, float body_size) {
  std::vector<float> widths;
  for (const TextLine& line : lines) {
    if (body_sized(line, body_size)) widths.push_back(width_of(line));
  }
  if (widths.empty()) return 0.0f;
  std::sort(widths.begin(), widths.end(), total_less);
  return widths[widths.size() * 3 / 4];
}

bool closes_bracket(std::string_view text) {
  const char32_t last = unicode::last_char(text);
  return last == ')' || last == ']';
}

// Words strung with function words ("how similar their distributions P(t|e)"), no formula.
bool reads_as_running_text(std::string_view text) {
  if (reads_as_symbols(text) || reads_as_formula(text)) return false;
  const std::vector<std::string_view> words = split_words(text);
  return std::any_of(words.begin(), words.end(),
                     [](std::string_view word) { return is_function_word(lowered_letters(word)); });
}

class FloatScan {
 public:
  FloatScan(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size, float gap)
      : lines_(lines),
        texts_(texts),
        body_(body_size),
        gap_(gap),
        measure_(measure(lines, body_size)),
        figure_text_(lines.size(), false) {
    for (size_t i : find_figure_text(lines, texts, body_size)) figure_text_[i] = true;
  }

  // Line `j` takes up paragraph line `p` where it broke: at the top of a later column of its
  // page (above it, well apart) or on a later page. A figure's label in lower case does not.
  bool continues(size_t p, size_t j) const {
    const TextLine& a = lines_[p];
    const TextLine& b = lines_[j];
    if (figure_text_[j] || !goes_on_sentence(b, texts_[j], body_) || !left_open_for(texts_[p], texts_[j]))
      return false;
    if (b.page > a.page) return true;
    return b.page == a.page && b.y > a.y + body_ && std::fabs(first_x(b) - first_x(a)) > 50.0f;
  }

  // Line `j` follows the line before it at line spacing.
  bool next_line_of(size_t j) const {
    if (j == 0 || lines_[j - 1].page != lines_[j].page) return false;
    const float step = lines_[j - 1].y - lines_[j].y;
    return step > 0 && step <= gap_;
  }

  // A line that is no running text: a caption and the lines that run on from it, a figure's
  // text over its caption, small type (a footnote, a figure's labels), margin text, a short
  // line that is no title.
  bool float_like(size_t j, bool after_caption) const {
    const TextLine& line = lines_[j];
    if (is_caption(texts_[j]) || figure_text_[j] || is_rotated_line(line) || line.side_note) return true;
    if (after_caption && next_line_of(j)) return true;
    const float size = dominant_size(line);
    if (size < 0.9f * body_) return true;
    return size <= 1.05f * body_ && !is_bold_dominant(line) && width_of(line) < 0.5f * measure_;
  }

  // Line `j` stands under paragraph line `p` at the foot of its column, below the lines
  // before it (those after `p` at its foot too), set smaller than the paragraph, short or bold,
  // or, in a block set apart from the paragraph, closer than the paragraph's lines: a notice of
  // the first page ("To appear in…", "Permission to…", set a point smaller, in a box or bold),
  // a footnote under its mark. (Raised marks and scripts make lines closer inside a paragraph.)
  bool at_foot_of(size_t p, size_t j) const {
    const TextLine& a = lines_[p];
    const TextLine& b = lines_[j];
    const float step = lines_[j - 1].y - b.y;
    if (b.page != a.page || lines_[j - 1].page != b.page || !(step > 0)) return false;
    auto [a_left, a_right] = line_extent(a);
    auto [b_left, b_right] = line_extent(b);
    if (b_right < a_left || b_left > a_right) return false;
    if (dominant_size(b) <= 0.95f * dominant_size(a) || width_of(b) < 0.5f * measure_ || is_bold_dominant(b))
      return true;
    const float pitch = p > 0 && lines_[p - 1].page == a.page ? lines_[p - 1].y - a.y : 0.0f;
    return j > p + 1 && pitch > 0 && pitch <= gap_ && step < 0.95f * pitch &&
           a.y - lines_[p + 1].y > 1.2f * pitch;
  }

  // The float lines that follow paragraph line `p`, up to the line that takes up the paragraph
  // again; none when no such line follows. They stand at the foot of its column, then at the
  // top of the next column or page. A caption's lines go on in lower case as a sentence does
  // ("For the baseline sys-" / "tem (1), we used…"): the paragraph is taken up only after the
  // caption.
  size_t floats_after(size_t p) const {
    bool after_caption = false, in_caption = false, at_foot = true;
    for (size_t j = p + 1; j < lines_.size() && j - p <= kMaxFloatLines; ++j) {
      // A sentence that the caption has ended is not taken up in lower case: that is the
      // paragraph going on.
      const bool caption_goes_on = in_caption && next_line_of(j) &&
                                   !(ends_sentence(texts_[j - 1]) && unicode::is_lowercase(unicode::first_char(texts_[j])));
      if (j > p + 1 && !caption_goes_on && continues(p, j)) return j - p - 1;
      at_foot = at_foot && at_foot_of(p, j);
      if (!at_foot && !float_like(j, after_caption)) return 0;
      after_caption = after_caption || is_caption(texts_[j]);
      in_caption = is_caption(texts_[j]) || caption_goes_on;
    }
    return 0;
  }

  // Paragraph line `p` stops mid-sentence and the next line neither follows it at line spacing
  // nor takes it up elsewhere.
  bool breaks_off(size_t p) const {
    // A formula closed by a bracket may end its sentence, or go on with its next line below:
    // only running text is read as broken off there.
    const std::string_view text = texts_[p];
    if (p + 1 >= lines_.size() || !body_sized(lines_[p], body_) ||
        !(ends_mid_sentence(text) || (closes_bracket(text) && reads_as_running_text(text))))
      return false;
    const TextLine& next = lines_[p + 1];
    const float step = lines_[p].y - next.y;
    const bool next_line = next.page == lines_[p].page && step > 0 && step <= gap_ && body_sized(next, body_);
    return !next_line && !continues(p, p + 1);
  }

 private:
  std::span<const TextLine> lines_;
  std::span<const std::string> texts_;
  float body_;
  float gap_;
  float measure_;
  std::vector<bool> figure_text_;
};

}  // namespace

std::vector<size_t> find_figure_text(std::span<const TextLine> lines, std::span<const std::string> texts,
                                     float body_size) {
  constexpr size_t kMaxLabelLines = 20;
  std::vector<size_t> out;
  const float column_measure = measure(lines, body_size);
  for (size_t c = 1; c < lines.size(); ++c) {
    if (!is_caption(texts[c])) continue;
    const std::string head = unicode::to_lower(texts[c].substr(0, 4));
    if (head.starts_with("tab")) continue;  // a table's caption stands above it
    for (size_t j = c; j-- > 0 && c - j <= kMaxLabelLines;) {
      const TextLine& line = lines[j];
      if (line.page != lines[c].page || !(line.y > lines[c].y) || is_caption(texts[j])) break;
      // Labels spread across the figure share a line with wide gaps between them, whatever
      // their face; a short line between two such rows is one of the labels.
      const bool label_row = has_wide_gap(line);
      const bool between_rows = j > 0 && j + 1 < c && has_wide_gap(lines[j + 1]) && lines[j - 1].page == line.page &&
                                has_wide_gap(lines[j - 1]) && count_words_up_to(texts[j], 4) <= 3;
      if (!label_row && !between_rows &&
          (width_of(line) >= 0.5f * column_measure || is_bold_dominant(line) ||
           dominant_size(line) > 1.05f * body_size || title_number(texts[j])))
        break;
      out.push_back(j);
    }
  }
  return out;
}

std::vector<size_t> find_caption_legends(std::span<const TextLine> lines, std::span<const std::string> texts,
                                         float body_size) {
  constexpr size_t kMaxLegendLines = 4;
  std::vector<size_t> out;
  for (size_t c = 0; c < lines.size(); ++c) {
    // A caption set like the body may run on into the body's next lines.
    if (!is_caption(texts[c]) || lines[c].items.empty() ||
        !(is_bold_dominant(lines[c]) || std::fabs(dominant_size(lines[c]) - body_size) > 0.3f))
      continue;
    for (size_t j = c + 1; j < lines.size() && j - c <= kMaxLegendLines; ++j) {
      const float step = lines[j - 1].y - lines[j].y;
      if (lines[j].page != lines[c].page || lines[j].items.empty() || !(step > 0 && step <= 1.5f * body_size) ||
          is_caption(texts[j]) || dominant_font(lines[j]) != dominant_font(lines[c]) ||
          std::fabs(dominant_size(lines[j]) - dominant_size(lines[c])) > 0.3f)
        break;
      out.push_back(j);
    }
  }
  return out;
}

bool ends_mid_sentence(std::string_view text) {
  char32_t last = unicode::last_char(text);
  return unicode::is_letter(last) || last == ',' || last == '-' || last == '%';
}

bool left_open_for(std::string_view text, std::string_view next) {
  return ends_mid_sentence(text) || (closes_bracket(text) && unicode::is_lowercase(unicode::first_char(next)));
}

bool ends_sentence(std::string_view text) {
  text = unicode::trim_end(text);
  while (!text.empty() && (text.back() == '*' || text.back() == '_')) text.remove_suffix(1);
  if (text.empty()) return true;
  char c = text.back();
  return c == '.' || c == '!' || c == '?' || c == ':' || c == ';';
}

bool goes_on_sentence(const TextLine& line, std::string_view text, float body_size) {
  if (!body_sized(line, body_size)) return false;
  const char32_t first = unicode::first_char(text);
  if (unicode::is_lowercase(first)) return true;
  // A number goes on a sentence too ("BM-" / "25 with", "is" / "6.87 words"), unless a capital
  // follows it, as in a numbered title or list item ("3 Experiments").
  if (!unicode::is_ascii_digit(first) || is_bold_dominant(line)) return false;
  for (size_t at = 0; at < text.size();) {
    const char32_t c = unicode::next_char(text, at);
    if (unicode::is_letter(c)) return unicode::is_lowercase(c);
  }
  return false;
}

std::vector<bool> floats_inside_paragraphs(std::span<const TextLine> lines, std::span<const std::string> texts,
                                           float body_size, float paragraph_gap) {
  std::vector<bool> held(lines.size(), false);
  FloatScan scan(lines, texts, body_size, paragraph_gap);
  for (size_t p = 0; p + 1 < lines.size(); ++p) {
    if (!scan.breaks_off(p)) continue;
    size_t count = scan.floats_after(p);
    for (size_t k = 1; k <= count; ++k) held[p + k] = true;
    p += count;
  }
  return held;
}

}  // namespace pagewright::markdown
