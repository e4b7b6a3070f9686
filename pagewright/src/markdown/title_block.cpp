// The title block of a paper's first page: the badges and journal lines before the title, its
// subtitle, and the author, affiliation and address lines between it and the first section or
// paragraph are set large or apart, yet never headings.
#include <cmath>

#include "markdown/bylines.h"
#include "markdown/heading.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_tests.h"
#include "markdown/paper_title.h"
#include "markdown/words.h"

namespace pagewright::markdown {

namespace {

// A title block is a few lines: names, departments, addresses, mail.
constexpr size_t kMaxBlockLines = 30;
// A badge names the article's kind in a word or two ("Research Article", "REVIEW").
constexpr size_t kMaxBadgeWords = 4;

}  // namespace

LineSet find_author_lines(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size) {
  LineSet out;
  const auto title_lines = find_title_lines(lines, texts, body_size);
  if (!title_lines) return out;
  const auto [title, title_end] = *title_lines;
  const uint32_t page = lines[title].page;
  const float title_size = dominant_size(lines[title]);
  // Nothing before the title is a heading: a category badge ("RESEARCH ARTICLE", "Open
  // Access"), the journal's name, the affiliations. Short lines above it read later (a badge
  // beside the running head) are not either; nor are its own lines that were not joined.
  for (size_t i = 0; i < title; ++i) out.insert(i);
  for (size_t i = title + 1; i <= title_end; ++i) out.insert(i);
  const float title_top = lines[title].y + title_size;
  for (size_t i = title_end + 1; i < lines.size() && lines[i].page == page; ++i) {
    if (lines[i].y > title_top && count_words_up_to(texts[i], kMaxBadgeWords + 1) <= kMaxBadgeWords) out.insert(i);
  }
  size_t first = title_end + 1;
  // A subtitle right under the title, set large but smaller: part of the title, never a section.
  if (first < lines.size() && lines[first].page == page && !lines[first].items.empty() && !opens_paper_text(texts[first])) {
    const float size = dominant_size(lines[first]);
    float title_bottom = lines[title].y;
    for (const TextItem& item : lines[title].items) title_bottom = std::fmin(title_bottom, item.y);
    if (size >= 1.1f * body_size && size < title_size && title_bottom - lines[first].y <= 3.0f * title_size)
      out.insert(first++);
  }
  for (size_t i = first; i < lines.size() && lines[i].page == page && i <= title + kMaxBlockLines; ++i) {
    const std::string& text = texts[i];
    if (opens_paper_text(text) || !capitalised_like_names(text)) break;
    out.insert(i);
  }
  return out;
}

}  // namespace pagewright::markdown
