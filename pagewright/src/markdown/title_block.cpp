// The title block of a paper's first page: the badges and journal lines before the title, its
// subtitle, and the author, affiliation and address lines between it and the first section or
// paragraph are set large or apart, yet never headings.
#include <algorithm>
#include <array>
#include <cmath>

#include "markdown/bylines.h"
#include "markdown/heading.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// A title block is a few lines: names, departments, addresses, mail.
constexpr size_t kMaxBlockLines = 30;
// The journal's name, its issue, a badge or two may come before the title.
constexpr size_t kMaxLinesBeforeTitle = 8;
// A badge names the article's kind in a word or two ("Research Article", "REVIEW").
constexpr size_t kMaxBadgeWords = 4;

// The front matter's first section: a numbered title or one of the titles that open a paper.
bool opens_a_section(std::string_view text) {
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

// Names, departments, addresses and mail capitalise every word but "of", "and" or "van"; a
// subtitle or running text has words in lower case ("Structures on county roads").
bool title_block_text(std::string_view text) {
  for (std::string_view word : split_words(text)) {
    if (word.find('@') != std::string_view::npos) continue;
    char32_t first = 0;
    for (size_t pos = 0; pos < word.size();) {
      const char32_t c = unicode::next_char(word, pos);
      if (unicode::is_alphabetic(c)) {
        first = c;
        break;
      }
    }
    if (first == 0 || !unicode::is_lowercase(first)) continue;
    const std::string letters = lowered_letters(word);
    if (!is_function_word(letters) && !is_name_particle(letters)) return false;
  }
  return true;
}

}  // namespace

LineSet find_author_lines(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size) {
  LineSet out;
  if (lines.empty()) return out;
  const uint32_t page = lines.front().page;
  // The title is the largest line among the first few of the page.
  size_t title = 0;
  float title_size = -INFINITY;
  for (size_t i = 0; i < lines.size() && i < kMaxLinesBeforeTitle && lines[i].page == page; ++i) {
    if (lines[i].items.empty()) continue;
    float size = dominant_size(lines[i]);
    if (size > title_size) {
      title_size = size;
      title = i;
    }
  }
  if (!(title_size >= 1.2f * body_size)) return out;
  // Nothing before the title is a heading: a category badge ("RESEARCH ARTICLE", "Open
  // Access"), the journal's name. Short lines above it read later (a badge beside the running
  // head) are not either.
  for (size_t i = 0; i < title; ++i) out.insert(i);
  const float title_top = lines[title].y + title_size;
  for (size_t i = title + 1; i < lines.size() && lines[i].page == page; ++i) {
    if (lines[i].y > title_top && count_words_up_to(texts[i], kMaxBadgeWords + 1) <= kMaxBadgeWords) out.insert(i);
  }
  size_t first = title + 1;
  // A subtitle right under the title, set large but smaller: part of the title, never a section.
  if (first < lines.size() && lines[first].page == page && !lines[first].items.empty() && !opens_a_section(texts[first])) {
    const float size = dominant_size(lines[first]);
    if (size >= 1.1f * body_size && size < title_size && lines[title].y - lines[first].y <= 3.0f * title_size)
      out.insert(first++);
  }
  for (size_t i = first; i < lines.size() && lines[i].page == page && i <= title + kMaxBlockLines; ++i) {
    const std::string& text = texts[i];
    if (opens_a_section(text) || !title_block_text(text)) break;
    out.insert(i);
  }
  return out;
}

}  // namespace pagewright::markdown
