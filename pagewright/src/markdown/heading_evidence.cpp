// Document-wide evidence about which lines may be headings: lines standing apart, bold body
// text, lines that never are headings, and tagged heading levels used too often to mean one.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "log/log.h"
#include "markdown/bylines.h"
#include "markdown/float_placement.h"
#include "markdown/heading_candidates.h"
#include "markdown/heading.h"
#include "markdown/lead_lines.h"
#include "markdown/line_facts.h"
#include "markdown/line_merges.h"
#include "markdown/line_tests.h"
#include "markdown/margin_text.h"
#include "markdown/page_elements.h"
#include "markdown/paper_title.h"
#include "markdown/run_in_title.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr std::string_view kConvertTarget = "pagewright::markdown::convert";
// Sizes that differ by rounding only.
constexpr float kSameSize = 1.02f;

// True unless a neighbouring line on the same page lies within the gap; a neighbour on another
// page, or none at all, never holds the line back, and a distance exactly equal to the gap counts
// as close.
bool stands_apart(std::span<const TextLine> lines, size_t i, float gap) {
  const TextLine& line = lines[i];
  if (i > 0 && lines[i - 1].page == line.page && !(std::fabs(lines[i - 1].y - line.y) > gap)) return false;
  if (i + 1 < lines.size() && lines[i + 1].page == line.page && !(std::fabs(line.y - lines[i + 1].y) > gap))
    return false;
  return true;
}

// Word count comes from split words, but the four-character minimum is measured in bytes of the
// trimmed text; the last-word test keeps "Results of the" out while "Results" passes.
bool short_title_text(std::string_view t) {
  std::vector<std::string_view> words = split_words(t);
  if (words.empty() || words.size() > 6 || t.size() < 4) return false;
  if (is_list_item(t) || is_caption(t)) return false;
  char32_t last = unicode::last_char(t);
  if (last == ';' || last == ',' || last == '-') return false;
  return !is_function_word(unicode::to_lower(words.back()));
}

// A row of figures: two numbers or more, at least two in five of its words.
bool reads_as_number_row(std::string_view text) {
  size_t words = 0, numbers = 0;
  for (std::string_view word : split_words(text)) {
    ++words;
    size_t digits = 0, chars = 0;
    for (size_t pos = 0; pos < word.size(); ++chars) {
      if (unicode::is_ascii_digit(unicode::next_char(word, pos))) ++digits;
    }
    if (2 * digits >= chars) ++numbers;
  }
  return numbers >= 2 && 5 * numbers >= 2 * words;
}

// A short plain line right above a row of figures heads a table's columns ("Num Tokens").
LineSet find_table_head_lines(std::span<const TextLine> lines, std::span<const std::string> texts,
                              float body_size) {
  LineSet out;
  // The last line has no line after it to check, so it is never a table head.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const TextLine& next = lines[i + 1];
    const float step = lines[i].y - next.y;
    // Only a line followed on the same page by a positive step of at most two and a half body
    // sizes can head the row below it.
    if (next.page != lines[i].page || !(step > 0 && step <= 2.5f * body_size)) continue;
    // Numbered or bold lines are left to the heading rules: they may be section titles rather than
    // column heads.
    if (count_words_up_to(texts[i], 7) > 6 || title_number(texts[i]) || is_bold_dominant(lines[i])) continue;
    if (reads_as_number_row(texts[i + 1])) out.insert(i);
  }
  return out;
}

}  // namespace

LineSet find_isolated_lines(std::span<const TextLine> lines, float body_size, float paragraph_gap) {
  LineSet isolated;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    // Size here is the first item's size, not the dominant size, so a line opening with a small
    // run fails even if most of it is larger.
    const float size = line.items.empty() ? 0.0f : line.items.front().font_size;
    if (!(size >= 0.95f * body_size) || !stands_apart(lines, i, paragraph_gap)) continue;
    if (short_title_text(unicode::trim(text_utils::line_text(line)))) isolated.insert(i);
  }
  // With nothing isolated, the per-page counting is skipped.
  if (isolated.empty()) return isolated;
  std::map<uint32_t, std::pair<size_t, size_t>> per_page;  // lines, isolated lines
  for (size_t i = 0; i < lines.size(); ++i) {
    auto& [all, apart] = per_page[lines[i].page];
    ++all;
    if (isolated.contains(i)) ++apart;
  }
  // Whole pages lose their isolated lines at once: 4 of 12 lines (0.33) drops all four, while 3 of
  // 12 (exactly 0.25) keeps them; pages under ten lines are never thinned.
  std::erase_if(isolated, [&](size_t i) {
    auto [all, apart] = per_page[lines[i].page];
    return all >= 10 && static_cast<float>(apart) / static_cast<float>(all) > 0.25f;
  });
  return isolated;
}

LineSet find_bold_paragraph_lines(std::span<const TextLine> lines, float body_size, float paragraph_gap) {
  LineSet out;
  for (size_t i = 0; i < lines.size();) {
    if (!is_bold_line(lines[i], body_size)) {
      ++i;
      continue;
    }
    size_t end = bold_run_end(lines, i, body_size, paragraph_gap);
    // Both conditions must hold: three short bold lines of under 21 words together stay out, as
    // they may be a wrapped bold title.
    if (end - i >= 3 && run_word_count(lines, i, end, 21) >= 21) {
      for (size_t j = i; j < end; ++j) out.insert(j);
    }
    i = end;
  }
  return out;
}

LineSet find_excluded_lines(std::span<const TextLine> lines, const LineSet& bold_paragraph_lines,
                            const TableHints& hint_boxes, const structure::McidRoles* structure) {
  // Bold body text starts the set, so `find_heading_evidence` must build the bold paragraph lines
  // first.
  LineSet excluded = bold_paragraph_lines;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Pages without chart boxes are skipped, and a single item near a box excludes its whole line.
    auto boxes = hint_boxes.find(lines[i].page);
    if (boxes == hint_boxes.end()) continue;
    for (const TextItem& item : lines[i].items) {
      if (is_near_box(item, boxes->second)) {
        excluded.insert(i);
        break;
      }
    }
  }
  // Without tags only the layout rules apply.
  if (structure) {
    for (size_t i = 0; i < lines.size(); ++i) {
      auto role = line_struct_role(lines[i], structure);
      if (role && is_non_heading_role(role->type)) excluded.insert(i);
    }
  }
  return excluded;
}

std::set<int> find_suppressed_levels(std::span<const TextLine> lines, const structure::McidRoles* structure) {
  std::set<int> suppressed;
  // Untagged documents suppress no level.
  if (!structure) return suppressed;
  uint64_t tagged = 0;
  std::map<int, uint64_t> per_level;
  for (const TextLine& line : lines) {
    auto role = line_struct_role(line, structure);
    if (!role) continue;
    ++tagged;
    if (auto level = heading_role_level(role->type)) ++per_level[*level];
  }
  // The share is over all tagged lines, not all lines: with 40 tagged, 7 at H2 (17.5 %) suppresses
  // H2, 6 (15 %) does not.
  if (tagged < 20) return suppressed;
  for (const auto& [level, count] : per_level) {
    float share = static_cast<float>(count) / static_cast<float>(tagged);
    if (!(share > 0.15f)) continue;
    suppressed.insert(level);
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kConvertTarget,
                 fmt::format("struct heading H{} overused: {}/{} lines ({:.0f}%), suppressing", level, count, tagged,
                             100.0f * share));
  }
  return suppressed;
}

HeadingEvidence find_heading_evidence(std::span<const TextLine> lines, std::span<const std::string> texts,
                                      float body_size, float paragraph_gap, const TableHints& hint_boxes,
                                      const structure::McidRoles* structure) {
  HeadingEvidence ev;
  ev.isolated = find_isolated_lines(lines, body_size, paragraph_gap);
  ev.bold_paragraph_lines = find_bold_paragraph_lines(lines, body_size, paragraph_gap);
  ev.excluded = find_excluded_lines(lines, ev.bold_paragraph_lines, hint_boxes, structure);
  ev.suppressed_levels = find_suppressed_levels(lines, structure);
  ev.own_line = find_own_line_headings(lines, texts, body_size, paragraph_gap);
  // A section's numbered title set largest on the first page (a page inside a report) is no
  // paper's title.
  if (auto title = find_title_lines(lines, texts, body_size); title && !numbers_a_section(texts[title->first]))
    ev.title = title->first;
  ev.not_headings = find_author_lines(lines, texts, body_size);
  for (size_t i : ev.not_headings) {
    // Only author lines no larger than the body, within rounding, have their tags distrusted: at
    // body 10 a line of 10.1 is, one of 12 keeps its tag.
    if (!lines[i].items.empty() && dominant_size(lines[i]) <= kSameSize * body_size) ev.untrusted_tags.insert(i);
  }
  for (size_t i : find_foot_notice_lines(lines, texts, body_size)) ev.untrusted_tags.insert(i);
  for (size_t i : find_byline_lines(lines, texts)) ev.not_headings.insert(i);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_rotated_line(lines[i]) || lines[i].furniture) ev.not_headings.insert(i);
  }
  for (size_t i : find_figure_text(lines, texts, body_size)) ev.not_headings.insert(i);
  for (size_t i : find_caption_legends(lines, texts, body_size)) ev.not_headings.insert(i);
  for (size_t i : find_table_head_lines(lines, texts, body_size)) ev.not_headings.insert(i);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (run_in_lead(lines[i])) ev.not_headings.insert(i);
  }
  for (size_t i : find_lead_lines(lines, texts, body_size)) ev.not_headings.insert(i);
  // The erase reads `excluded` before `not_headings` joins it, so a line only in `not_headings`
  // stays in `own_line`; `decide_heading` tests `not_headings` before it ever reads `own_line`.
  for (size_t i : ev.excluded) ev.own_line.erase(i);
  // Folding `not_headings` into `excluded` keeps those lines out of the candidates the
  // document-wide sequence pass selects.
  for (size_t i : ev.not_headings) ev.excluded.insert(i);
  return ev;
}

}  // namespace pagewright::markdown
