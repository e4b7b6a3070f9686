// Whether the line being written is a heading, and its level.
#include <algorithm>
#include <cmath>

#include "markdown/analysis.h"
#include "markdown/heading.h"
#include "markdown/line_facts.h"
#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// The first letter is not in lower case (a capital, or a script without case), or a number
// comes first.
bool starts_like_title(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (c >= '0' && c <= '9') return true;
    if (unicode::is_alphabetic(c)) return !unicode::is_lowercase(c);
  }
  return false;
}

bool list_continuation_candidate(const HeadingInputs& in, float x) {
  if (in.line->items.empty() || !in.in_list || !in.list_x) return false;
  float d = in.step;
  return d >= 0 && d <= in.paragraph_gap && x >= *in.list_x - 5.0f && x <= *in.list_x + 50.0f &&
         !is_list_item(in.plain_text);
}

// Steps 3 to 6: size against the body and the heading sizes, a body-size line's score,
// then the document-wide pass.
std::optional<int> detected_level(const HeadingInputs& in, float s, size_t words) {
  const TextLine& line = *in.line;
  const float body = in.body_size;
  const size_t n = in.heading_sizes.size();
  if (auto level = size_heading_level(s, body, in.heading_sizes, [&] { return is_bold_dominant(line); })) return level;
  const HeadingEvidence& ev = *in.evidence;
  if (s >= 0.95f * body && words >= 1 && words <= 15 && !ev.bold_paragraph_lines.contains(in.index)) {
    float q = size_rarity(s, *in.stats);
    bool bold = all_bold(line);
    bool isolated = ev.isolated.contains(in.index);
    float score = 0.5f * q + (in.pending ? 0.0f : 0.2f) + (bold ? 0.3f : 0.0f) + (isolated ? 0.3f : 0.0f);
    // A plain line is a title only when it starts like one and is not a row of a table or
    // figure (items far apart).
    bool title_like = !bold && starts_like_title(in.plain_text) && !has_wide_gap(line);
    bool heading = (bold && is_numbered_section(in.plain_text)) || (bold && !in.pending && score >= 0.5f) ||
                   (title_like && isolated && words >= 2 && !in.pending && score >= 0.5f) ||
                   (title_like && !isolated && q >= 0.97f && words >= 2 && words <= 8 && !in.pending && score >= 0.5f);
    if (heading) return static_cast<int>(std::min<size_t>(std::max<size_t>(n, 1), 5) + 1);
  }
  if (ev.own_line.contains(in.index)) return static_cast<int>(std::min<size_t>(std::max<size_t>(n, 1), 5) + 1);
  if (in.heading_map) {
    if (auto it = in.heading_map->find(in.index); it != in.heading_map->end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> decide_heading(const HeadingInputs& in) {
  const TextLine& line = *in.line;
  float x = first_x(line);
  bool attempt = in.detect_headings && !in.non_heading_role && !in.code_line && in.plain_text.size() >= 4 &&
                 !in.evidence->not_headings.contains(in.index) && !list_continuation_candidate(in, x);
  std::optional<int> level;
  if (attempt) {
    size_t words = count_words_up_to(in.plain_text, 16);
    float s = line.items.empty() ? in.body_size : line.items.front().font_size;
    // The filters only stop a detection, so the text tests run for the few lines that would
    // become headings.
    if (words < 16) level = detected_level(in, s, words);
    if (level && (is_bullet_item(in.plain_text) || ends_with_leader_page_number(in.plain_text) ||
                  is_prose_line(in.plain_text) || (in.contents_seen && line.page == in.contents_page)))
      level.reset();
  }
  if (in.role_level) return in.role_level;
  // A bookmarked title is a heading: at the level the page gives it, else one below a title
  // per depth; levels are nested with the others at the end.
  if (in.outline_depth && in.detect_headings && !in.non_heading_role && !in.code_line)
    return level ? level : std::min(6, *in.outline_depth + 2);
  return level;
}

}  // namespace pagewright::markdown
