#include "markdown/paper_title.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "markdown/analysis.h"
#include "markdown/bylines.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_facts.h"
#include "markdown/line_merges.h"
#include "markdown/line_tests.h"
#include "markdown/page_line_index.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// The journal's name and issue, a label, the affiliations, the dates and the licence may all
// stand above the title; past this many lines the page's text has begun.
constexpr size_t kMaxLinesBeforeTitle = 40;
// A title takes a few lines; more are a paragraph set large.
constexpr size_t kMaxTitleLines = 6;
// A title's lines differ in size by a step of the type at most (18 and 16 points); a subtitle
// or the authors' names are set smaller still (LaTeX's next size down is 0.83 of a size).
constexpr float kTitleLineShare = 0.85f;
// A title's lines follow at its pitch; the authors' names stand further off.
constexpr float kTitlePitch = 1.5f;

// Running text is set within this share of the body size, a full line of it in this many words.
constexpr float kBodySizeSlack = 0.05f;
constexpr size_t kRunningTextWords = 8;
// Lines of running text that may go on above a title (a licence's, a note's).
constexpr size_t kMaxRunningLinesAbove = 2;

// Set large enough to be a title: from 1.2 times the body, bold from 1.05 times.
bool title_sized(const TextLine& line, float size, float body_size) {
  return size >= 1.2f * body_size || (size >= 1.05f * body_size && is_bold_dominant(line));
}

// The highest and the lowest baselines of the runs set in the line's own size: a raised mark
// or a note's figure stands off them.
std::pair<float, float> baselines(const TextLine& line) {
  const float size = dominant_size(line);
  float top = -INFINITY, bottom = INFINITY;
  for (const TextItem& item : line.items) {
    if (std::fabs(item.font_size - size) >= 0.5f) continue;
    top = std::fmax(top, item.y);
    bottom = std::fmin(bottom, item.y);
  }
  return {top, bottom};
}

// A line of the title: in its weight, at least four fifths of its size and no larger, and not
// the page's text opening.
bool title_line(const TextLine& line, std::string_view text, float title_size, bool title_bold) {
  if (line.items.empty()) return false;
  const float size = dominant_size(line);
  return size >= kTitleLineShare * title_size && size <= title_size + 0.5f && words_at_size(line, size) &&
         is_bold_dominant(line) == title_bold && !numbers_a_section(text) &&
         !opens_paper_text(without_title_number(text));
}

// `lower` stands right under `upper` at a title's pitch, the two overlapping across.
bool follows_at_pitch(const TextLine& upper, const TextLine& lower) {
  if (lower.items.empty() || upper.items.empty() || lower.page != upper.page) return false;
  const float step = baselines(upper).second - baselines(lower).first;
  if (!(step > 0 && step <= kTitlePitch * std::fmax(dominant_size(lower), dominant_size(upper)))) return false;
  const auto [upper_left, upper_right] = line_extent(upper);
  const auto [lower_left, lower_right] = line_extent(lower);
  return lower_left < upper_right && upper_left < lower_right;
}

// `line` and `next` are running text at the body size: a full line of words, some in lower
// case (an affiliation's or an address's capitalise theirs), and the line under it at line
// spacing.
bool runs_on_as_text(const TextLine& line, std::string_view text, const TextLine& next, float body_size) {
  auto body_text = [&](const TextLine& l) {
    return !l.items.empty() && std::fabs(dominant_size(l) - body_size) <= kBodySizeSlack * body_size &&
           !is_bold_dominant(l);
  };
  if (!body_text(line) || !body_text(next) || next.page != line.page) return false;
  const float step = baselines(line).second - baselines(next).first;
  return step > 0 && step <= kTitlePitch * body_size && count_words_up_to(text, kRunningTextWords) >= kRunningTextWords &&
         !capitalised_like_names(text) && !opens_with_mark(line, text);
}

}  // namespace

bool numbers_a_section(std::string_view text) {
  const std::optional<TitleNumber> number = title_number(text);
  return number && number->kind != TitleNumber::Kind::Letter;
}

bool opens_paper_text(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kOpeners = {
      "abstract", "introduction", "keywords",  "keyword",  "summary", "background",
      "highlights", "synopsis",   "preface",   "contents", "index",   "motivation"};
  if (title_number(text)) return true;
  std::vector<std::string_view> words = split_words(text);
  if (words.empty()) return false;
  std::string first = lowered_letters(words.front());
  // Letters set apart one by one: "A B S T R A C T".
  if (first.size() == 1 && words.size() > 1) first = lowered_letters(text.substr(0, std::min<size_t>(text.size(), 40)));
  return std::any_of(kOpeners.begin(), kOpeners.end(), [&](std::string_view opener) {
    return first.starts_with(opener) && first.size() <= opener.size() + 20;
  });
}

std::optional<std::pair<size_t, size_t>> find_title_lines(std::span<const TextLine> lines,
                                                          std::span<const std::string> texts, float body_size) {
  if (lines.empty()) return std::nullopt;
  const uint32_t page = lines.front().page;
  std::optional<size_t> anchor;
  float largest = -INFINITY;
  size_t running_lines = 0;
  for (size_t i = 0; i < lines.size() && i < kMaxLinesBeforeTitle && lines[i].page == page; ++i) {
    if (lines[i].items.empty()) continue;
    const float size = dominant_size(lines[i]);
    // The text opens under the title, set smaller ("Abstract", "1. Introduction"); a title may
    // itself start with such a word.
    if (anchor && size < largest && opens_paper_text(without_title_number(texts[i]))) break;
    // Nor does a title stand under the page's running text: that is a section of a page
    // inside a document. A licence or a note of two lines may stand above a title.
    if (i + 1 < lines.size() && runs_on_as_text(lines[i], texts[i], lines[i + 1], body_size) &&
        ++running_lines > kMaxRunningLinesAbove)
      break;
    if (size > largest && words_at_size(lines[i], size)) {
      largest = size;
      anchor = i;
    }
  }
  if (!anchor || !title_sized(lines[*anchor], largest, body_size)) return std::nullopt;
  // A section's title set largest (a report's first page) runs on into no other line.
  if (numbers_a_section(texts[*anchor])) return std::pair{*anchor, *anchor};
  const bool bold = is_bold_dominant(lines[*anchor]);
  size_t first = *anchor, last = *anchor;
  while (last + 1 < lines.size() && last - first + 1 < kMaxTitleLines &&
         title_line(lines[last + 1], texts[last + 1], largest, bold) && follows_at_pitch(lines[last], lines[last + 1]))
    ++last;
  while (first > 0 && last - first + 1 < kMaxTitleLines &&
         title_line(lines[first - 1], texts[first - 1], largest, bold) &&
         follows_at_pitch(lines[first - 1], lines[first]))
    --first;
  return std::pair{first, last};
}

std::vector<TextLine> merge_title_lines(std::vector<TextLine> lines, float body_size) {
  // The title and what may stand above it lie among the first lines.
  const std::span<const TextLine> head(lines.data(), std::min(lines.size(), kMaxLinesBeforeTitle + kMaxTitleLines));
  const auto title = find_title_lines(head, plain_texts(head), body_size);
  if (!title || title->first == title->second) return lines;
  for (size_t i = title->first + 1; i <= title->second; ++i)
    append_next_line(lines[title->first], std::move(lines[i].items));
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(title->first + 1),
              lines.begin() + static_cast<std::ptrdiff_t>(title->second + 1));
  return lines;
}

}  // namespace pagewright::markdown
