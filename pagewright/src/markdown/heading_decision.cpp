// Whether the line being written is a heading, and its level.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "log/log.h"
#include "markdown/analysis.h"
#include "markdown/heading.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_facts.h"
#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr std::string_view kTarget = "pagewright::markdown::heading";

// Which rule made line `index` a heading, for the debug log.
void note_rule(size_t index, std::string_view rule, std::string_view text) {
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget, fmt::format("line {} is a heading by {}: {}", index, rule, text));
}

// The first letter is not in lower case (a capital, or a script without case), or a section
// number comes first ("1-best" or "95 per cent" is no title's number).
bool starts_like_title(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (c >= '0' && c <= '9') return title_number(text).has_value();
    if (unicode::is_alphabetic(c)) return !unicode::is_lowercase(c);
  }
  return false;
}

// A plain title does not stop on "is", "the" or "of": the sentence goes on in the next line.
bool ends_with_function_word(std::string_view text) {
  std::vector<std::string_view> words = split_words(text);
  return words.size() >= 2 && is_function_word(unicode::to_lower(words.back()));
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
  if (auto level = size_heading_level(s, body, in.heading_sizes, [&] { return is_bold_dominant(line); })) {
    note_rule(in.index, "size", in.plain_text);
    return level;
  }
  const HeadingEvidence& ev = *in.evidence;
  if (s >= 0.95f * body && words >= 1 && words <= 15 && !ev.bold_paragraph_lines.contains(in.index)) {
    float q = size_rarity(s, *in.stats);
    bool bold = all_bold(line);
    bool isolated = ev.isolated.contains(in.index);
    float score = 0.5f * q + (in.pending ? 0.0f : 0.2f) + (bold ? 0.3f : 0.0f) + (isolated ? 0.3f : 0.0f);
    // A plain line is a title only when it starts like one and is not a row of a table or
    // figure (items far apart).
    bool title_like = !bold && starts_like_title(in.plain_text) && !has_wide_gap(line);
    // A numbered title set in bold may end in another face: "2.3 Relation Assessment with"
    // and a name in small capitals, a formula's symbols.
    const bool bold_number = !line.items.empty() && line.items.front().bold && is_bold_dominant(line);
    bool heading = ((bold || bold_number) && is_numbered_section(in.plain_text)) || (bold && !in.pending && score >= 0.5f) ||
                   (title_like && isolated && words >= 2 && !in.pending && score >= 0.5f) ||
                   (title_like && !isolated && q >= 0.97f && words >= 2 && words <= 8 && !in.pending && score >= 0.5f);
    if (heading) {
      note_rule(in.index, "score", in.plain_text);
      return static_cast<int>(std::min<size_t>(std::max<size_t>(n, 1), 5) + 1);
    }
  }
  if (ev.own_line.contains(in.index)) {
    note_rule(in.index, "own line", in.plain_text);
    return static_cast<int>(std::min<size_t>(std::max<size_t>(n, 1), 5) + 1);
  }
  if (in.heading_map) {
    if (auto it = in.heading_map->find(in.index); it != in.heading_map->end()) {
      note_rule(in.index, "sequence", in.plain_text);
      return it->second;
    }
  }
  return std::nullopt;
}

// A title of three capitals set bold ("EEG", "MRI"): shorter lines are no titles.
bool is_bold_acronym(const TextLine& line, std::string_view text) {
  return text.size() == 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
         is_bold_dominant(line);
}

}  // namespace

std::optional<int> decide_heading(const HeadingInputs& in) {
  const TextLine& line = *in.line;
  // The paper's title is a heading of the first level, however long or small it is set.
  if (in.evidence->title == in.index && in.detect_headings && !in.non_heading_role && !in.code_line) {
    note_rule(in.index, "title", in.plain_text);
    return in.role_level ? in.role_level : 1;
  }
  float x = first_x(line);
  // A line right under a sentence that goes on is its next line, however large the inline
  // math that opens it.
  const bool continues_sentence = in.sentence_open && in.step > 0 && in.step <= in.paragraph_gap;
  bool attempt = in.detect_headings && !in.non_heading_role && !in.code_line &&
                 (in.plain_text.size() >= 4 || is_bold_acronym(line, in.plain_text)) &&
                 !in.evidence->not_headings.contains(in.index) && !list_continuation_candidate(in, x) &&
                 !continues_sentence;
  std::optional<int> level;
  if (attempt) {
    size_t words = count_words_up_to(in.plain_text, 16);
    // The size most of the line is set in: a larger symbol of inline math that opens a line of
    // body text makes no heading of it.
    float s = line.items.empty() ? in.body_size : dominant_size(line);
    // The filters only stop a detection, so the text tests run for the few lines that would
    // become headings.
    if (words < 16) level = detected_level(in, s, words);
    // A title never ends on a comma (a list of names goes on), is no formula and no label of a
    // step that the text below carries out.
    if (level && (is_bullet_item(in.plain_text) || ends_with_leader_page_number(in.plain_text) ||
                  is_prose_line(in.plain_text) || (in.contents_seen && line.page == in.contents_page) ||
                  reads_as_formula(in.plain_text) || reads_as_symbols(in.plain_text) ||
                  is_item_label(in.plain_text) || unicode::last_char(in.plain_text) == ',' ||
                  (!is_bold_dominant(line) && ends_with_function_word(in.plain_text))))
      level.reset();
  }
  if (in.role_level && !in.evidence->untrusted_tags.contains(in.index)) return in.role_level;
  // A bookmarked title is a heading: at the level the page gives it, else one below a title
  // per depth; levels are nested with the others at the end.
  if (in.outline_depth && in.detect_headings && !in.non_heading_role && !in.code_line)
    return level ? level : std::min(6, *in.outline_depth + 2);
  return level;
}

}  // namespace pagewright::markdown
