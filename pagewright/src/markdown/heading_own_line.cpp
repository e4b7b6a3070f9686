// Headings that stand on a line of their own right above their section's first paragraph.
// Papers often set them at the body's line spacing, in a face that is only a little larger or
// heavier than the body, so the paragraph gap and the size rules miss them.
#include <cmath>

#include "markdown/analysis.h"
#include "markdown/heading.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_facts.h"
#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// A face that is heavier only by its name ("...TB", "...-Semibold") still differs by font.
struct LineStyle {
  std::string font;
  float size = 0;
  bool bold = false;
  bool capitals = false;
  bool operator==(const LineStyle& o) const {
    return font == o.font && std::fabs(size - o.size) < 0.3f && bold == o.bold && capitals == o.capitals;
  }
};

LineStyle style_of(const TextLine& line, std::string_view text) {
  return {dominant_font(line), dominant_size(line), is_bold_dominant(line), in_capitals(text)};
}

float left_of(const TextLine& line) {
  float x = INFINITY;
  for (const TextItem& item : line.items) x = std::fmin(x, item.x);
  return x;
}

float right_of(const TextLine& line) {
  float x = -INFINITY;
  for (const TextItem& item : line.items) x = std::fmax(x, item.x + item_extent_width(item));
  return x;
}

bool ends_a_sentence(std::string_view text) {
  char32_t last = unicode::last_char(text);
  return last == '.' || last == '?' || last == '!' || last == ':';
}

// The words of a title: short, with a letter, not ending like running text or a list.
bool title_text(std::string_view text, bool numbered) {
  size_t words = count_words_up_to(text, 13);
  if (words == 0 || words > 12 || unicode::char_count(text) > 120 || !has_alphabetic(text)) return false;
  char32_t last = unicode::last_char(text);
  if (last == ',' || last == ';' || last == '-' || (last == '.' && !numbered)) return false;
  if (is_function_word(unicode::to_lower(split_words(text).back()))) return false;
  return !is_bullet_item(text) && !is_caption(text) && !ends_with_leader_page_number(text) && !is_prose_line(text) &&
         (numbered || !is_list_item(text));
}

}  // namespace

LineSet find_own_line_headings(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size,
                               float paragraph_gap) {
  LineSet out;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const TextLine& line = lines[i];
    const TextLine& next = lines[i + 1];
    if (line.items.empty() || next.items.empty() || next.page != line.page) continue;
    const std::string& text = texts[i];
    const bool numbered = title_number(text).has_value();
    if (!title_text(text, numbered)) continue;
    const LineStyle style = style_of(line, text);
    const float ratio = style.size / body_size;
    if (!(ratio >= 0.95f) || !(ratio >= 1.1f || style.bold || style.capitals || numbered)) continue;

    // The paragraph starts right below, at body size (a reference list's a little smaller), in
    // another font or style,, and runs on further
    // than the title.
    const float step = line.y - next.y;
    if (!(step > 0 && step <= 2.5f * body_size)) continue;
    const LineStyle next_style = style_of(next, texts[i + 1]);
    const float next_ratio = next_style.size / body_size;
    if (!(next_ratio >= 0.7f && next_ratio < 1.1f) || next_style == style) continue;
    if (count_words_up_to(texts[i + 1], 3) < 3 || has_wide_gap(line) || has_wide_gap(next)) continue;
    const float left = left_of(line), right = right_of(line);
    const float next_left = left_of(next), next_right = right_of(next);
    const bool aligned = std::fabs(next_left - left) <= 30.0f ||
                         std::fabs((next_left + next_right) - (left + right)) <= 20.0f;
    if (!aligned || !(right - left < 0.85f * (next_right - next_left))) continue;

    // The last line of a wrapped bold or capitalised sentence is no title.
    if (i > 0) {
      const TextLine& previous = lines[i - 1];
      const float above = previous.y - line.y;
      if (previous.page == line.page && above > 0 && above <= paragraph_gap && !ends_a_sentence(texts[i - 1]) &&
          style_of(previous, texts[i - 1]) == style)
        continue;
    }
    out.insert(i);
  }
  return out;
}

}  // namespace pagewright::markdown
