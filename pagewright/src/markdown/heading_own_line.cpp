// Headings that stand on a line of their own right above their section's first paragraph.
// Papers often set them at the body's line spacing, in a face that is only a little larger or
// heavier than the body, so the paragraph gap and the size rules miss them.
#include <algorithm>
#include <cmath>

#include "markdown/analysis.h"
#include "markdown/heading.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_facts.h"
#include "markdown/line_merges.h"
#include "markdown/line_tests.h"
#include "markdown/title_wraps.h"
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

// Every word with letters but "of", "and", "the"… starts in upper case.
bool in_title_case(std::string_view text) {
  for (std::string_view word : split_words(text)) {
    size_t pos = 0;
    const char32_t first = unicode::next_char(word, pos);
    if (unicode::is_lowercase(first) && !is_function_word(unicode::to_lower(word))) return false;
  }
  return true;
}

// Two lines start at one left edge or are centred on one another.
bool aligned(const TextLine& a, const TextLine& b) {
  const float left = left_of(a), right = right_of(a);
  const float b_left = left_of(b), b_right = right_of(b);
  return std::fabs(b_left - left) <= 30.0f || std::fabs((b_left + b_right) - (left + right)) <= 20.0f;
}

// The baseline of the line's last line: a title wrapped over two lines ends there.
float last_baseline(const TextLine& line, float body_size) {
  const float last = line.items.back().y;
  return line.y - last > 0.5f * body_size ? last : line.y;
}

// `line` is a short title set apart by size, weight or capitals (or numbered) that ends where
// the body-size paragraph `next` starts, in another font or style, running on further than the
// title (a reference list's paragraph may be a little smaller).
bool stands_over_paragraph(const TextLine& line, std::string_view text, const TextLine& next,
                           std::string_view next_text, float body_size) {
  if (line.items.empty() || next.items.empty() || next.page != line.page) return false;
  // The place and the face go before the words: they turn away most lines of a page sooner.
  const float step = last_baseline(line, body_size) - next.y;
  if (!(step > 0 && step <= 2.5f * body_size)) return false;
  const bool numbered = title_number(text).has_value();
  const LineStyle style = style_of(line, text);
  const float ratio = style.size / body_size;
  if (!(ratio >= 0.95f) || !(ratio >= 1.1f || style.bold || style.capitals || numbered)) return false;
  if (!title_text(text, numbered)) return false;
  const LineStyle next_style = style_of(next, next_text);
  const float next_ratio = next_style.size / body_size;
  if (!(next_ratio >= 0.7f && next_ratio < 1.1f) || next_style == style) return false;
  if (count_words_up_to(next_text, 3) < 3 || has_wide_gap(line) || has_wide_gap(next)) return false;
  if (!aligned(line, next)) return false;
  // A numbered title in a face of its own and in title case may fill its column.
  return right_of(line) - left_of(line) < 0.85f * (right_of(next) - left_of(next)) ||
         (numbered && style.font != next_style.font && in_title_case(without_title_number(text)));
}

// A short title in capitals, in a face of its own that may be smaller than the body (a
// journal's "REFERENCES" in a small sans-serif): space above it, text in another face right
// below, running on well past it.
bool small_capitals_title(std::span<const TextLine> lines, std::span<const std::string> texts, size_t i,
                          float body_size, float paragraph_gap) {
  if (i == 0 || i + 1 >= lines.size()) return false;
  const TextLine& above = lines[i - 1];
  const TextLine& line = lines[i];
  const TextLine& next = lines[i + 1];
  if (line.items.empty() || next.items.empty() || above.items.empty() || above.page != line.page ||
      next.page != line.page)
    return false;
  const std::string_view text = texts[i];
  if (!in_capitals(text) || count_words_up_to(text, 5) > 4 || title_number(text) || !title_text(text, false))
    return false;
  if (!(dominant_size(line) >= 0.7f * body_size) || !(above.y - line.y > paragraph_gap)) return false;
  const float step = line.y - next.y;
  if (!(step > 0 && step <= 2.5f * body_size) || count_words_up_to(texts[i + 1], 3) < 3 || is_caption(texts[i + 1]))
    return false;
  const std::string font = dominant_font(line);
  if (font == dominant_font(next) || font == dominant_font(above) || has_wide_gap(line) || has_wide_gap(next))
    return false;
  // At the text's left edge (its second line's, past a first-line indent) or centred over it,
  // closer than a badge beside its icon.
  const float slack = 0.6f * body_size;
  float edge = left_of(next);
  if (i + 2 < lines.size() && lines[i + 2].page == line.page && !lines[i + 2].items.empty() &&
      next.y - lines[i + 2].y > 0 && next.y - lines[i + 2].y <= paragraph_gap)
    edge = std::fmin(edge, left_of(lines[i + 2]));
  const bool lined_up = std::fabs(left_of(line) - edge) <= slack ||
                        std::fabs((left_of(line) + right_of(line)) - (left_of(next) + right_of(next))) <= 2.0f * slack;
  return lined_up && right_of(line) - left_of(line) < 0.5f * (right_of(next) - left_of(next));
}

// The last line of a wrapped bold or capitalised sentence is no title.
bool ends_wrapped_sentence(std::span<const TextLine> lines, std::span<const std::string> texts, size_t i,
                           const LineStyle& style, float paragraph_gap) {
  if (i == 0) return false;
  const TextLine& previous = lines[i - 1];
  const float above = previous.y - lines[i].y;
  return previous.page == lines[i].page && above > 0 && above <= paragraph_gap && !ends_a_sentence(texts[i - 1]) &&
         style_of(previous, texts[i - 1]) == style;
}

// Line `i` is a numbered title set apart from the body whose number the title right below it
// extends by one part ("4." over "4.1"), at its left edge.
bool opens_first_subsection(std::span<const TextLine> lines, std::span<const std::string> texts, size_t i,
                            float body_size) {
  const TextLine& line = lines[i];
  const TextLine& next = lines[i + 1];
  if (line.items.empty() || next.page != line.page) return false;
  const std::optional<TitleNumber> number = title_number(texts[i]);
  const std::optional<TitleNumber> below = title_number(texts[i + 1]);
  if (!number || !below || below->kind != number->kind || below->parts.size() != number->parts.size() + 1 ||
      !std::equal(number->parts.begin(), number->parts.end(), below->parts.begin()))
    return false;
  if (!title_text(texts[i], true) || !(dominant_size(line) >= 0.95f * body_size)) return false;
  const float step = line.y - next.y;
  return step > 0 && step <= 2.5f * body_size && std::fabs(left_of(next) - left_of(line)) <= 30.0f;
}

// Lines `i` and `i + 1` are one title wrapped at the paragraph's line spacing: one style,
// aligned, the first neither ending a sentence nor going on from a line above in its style,
// and the two together a title over the paragraph that starts right below them.
bool wraps_title(std::span<const TextLine> lines, std::span<const std::string> texts, size_t i, float body_size,
                 float paragraph_gap, const ColumnMeasures& measures) {
  const TextLine& first = lines[i];
  const TextLine& second = lines[i + 1];
  if (first.items.empty() || second.items.empty() || second.page != first.page ||
      lines[i + 2].page != first.page)
    return false;
  const float step = first.y - second.y;
  if (!(step > 0 && step <= paragraph_gap) || ends_a_sentence(texts[i]) || !aligned(first, second)) return false;
  const LineStyle style = style_of(first, texts[i]);
  if (!(style_of(second, texts[i + 1]) == style) || ends_wrapped_sentence(lines, texts, i, style, paragraph_gap) ||
      title_stops_short(first, first.y, second, body_size, measures))
    return false;
  TextLine title = first;
  append_next_line(title, second.items);
  return stands_over_paragraph(title, plain_text(title), lines[i + 2], texts[i + 2], body_size);
}

}  // namespace

LineSet find_own_line_headings(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size,
                               float paragraph_gap) {
  LineSet out;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (small_capitals_title(lines, texts, i, body_size, paragraph_gap)) {
      out.insert(i);
      continue;
    }
    if (!stands_over_paragraph(lines[i], texts[i], lines[i + 1], texts[i + 1], body_size)) continue;
    const LineStyle style = style_of(lines[i], texts[i]);
    if (ends_wrapped_sentence(lines, texts, i, style, paragraph_gap)) continue;
    out.insert(i);
  }
  // A numbered title right above its first subsection's title, which stands on its own line
  // above the paragraph ("4. APPROXIMATION SCHEMES" over "4.1 Homogeneous Systems"). Bottom up,
  // so a title over its subsection over its sub-subsection is found too.
  for (size_t i = lines.empty() ? 0 : lines.size() - 1; i-- > 0;) {
    if (!out.contains(i + 1) || out.contains(i) || !opens_first_subsection(lines, texts, i, body_size)) continue;
    if (!ends_wrapped_sentence(lines, texts, i, style_of(lines[i], texts[i]), paragraph_gap)) out.insert(i);
  }
  return out;
}

std::vector<TextLine> merge_wrapped_titles(std::vector<TextLine> lines, float body_size, float paragraph_gap) {
  if (lines.size() < 3) return lines;
  const std::vector<std::string> texts = plain_texts(lines);
  // The lines of a title block (an address over its mail) are never a title.
  const LineSet title_block = find_author_lines(lines, texts, body_size);
  const ColumnMeasures measures(lines);
  std::vector<TextLine> out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i + 2 < lines.size() && !title_block.contains(i) && !title_block.contains(i + 1) &&
        wraps_title(lines, texts, i, body_size, paragraph_gap, measures)) {
      TextLine title = std::move(lines[i]);
      append_next_line(title, std::move(lines[++i].items));
      out.push_back(std::move(title));
    } else {
      out.push_back(std::move(lines[i]));
    }
  }
  return out;
}

}  // namespace pagewright::markdown
