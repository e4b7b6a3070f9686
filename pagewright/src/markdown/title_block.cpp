// The title block of a paper's first page: its author and affiliation lines are set large or
// apart, yet never headings.
#include <algorithm>
#include <array>
#include <cmath>

#include "markdown/heading.h"
#include "markdown/heading_candidates.h"
#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

bool is_name_particle(std::string_view lowered) {
  static constexpr std::array<std::string_view, 9> kParticles = {"and", "van", "von", "de",  "der",
                                                                 "da",  "di",  "del", "la"};
  return std::find(kParticles.begin(), kParticles.end(), lowered) != kParticles.end();
}

// Names and their connectors: "Tal August", "J. Smith, A. B. Jones and C. Lee", "Usama Ahmed*".
bool looks_like_names(std::string_view text) {
  std::vector<std::string_view> words = split_words(text);
  if (words.empty() || words.size() > 16) return false;
  size_t capitalised = 0;
  for (std::string_view word : words) {
    if (word.find('@') != std::string_view::npos || word.find(':') != std::string_view::npos) return false;
    std::string letters;
    for (size_t pos = 0; pos < word.size();) {
      size_t at = pos;
      if (unicode::is_alphabetic(unicode::next_char(word, pos))) letters.append(word.substr(at, pos - at));
    }
    if (letters.empty()) continue;  // "&", ",", footnote marks
    if (unicode::is_uppercase(unicode::first_char(letters))) {
      ++capitalised;
    } else if (!is_name_particle(unicode::to_lower(letters))) {
      return false;
    }
  }
  return capitalised >= 2;
}

}  // namespace

LineSet find_author_lines(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size) {
  LineSet out;
  if (lines.empty()) return out;
  const uint32_t page = lines.front().page;
  // The title is the largest line among the first few of the page.
  size_t title = 0;
  float title_size = -INFINITY;
  for (size_t i = 0; i < lines.size() && i < 6 && lines[i].page == page; ++i) {
    if (lines[i].items.empty()) continue;
    float size = dominant_size(lines[i]);
    if (size > title_size) {
      title_size = size;
      title = i;
    }
  }
  if (!(title_size >= 1.2f * body_size)) return out;
  for (size_t i = title + 1; i < lines.size() && lines[i].page == page; ++i) {
    const std::string& text = texts[i];
    // The block ends at the first section title or line that is neither names nor addresses.
    if (title_number(text)) break;
    if (looks_like_names(text)) {
      // A short title in capitals right above running text heads a section instead.
      const bool prose_follows = i + 1 < lines.size() && lines[i + 1].page == page &&
                                 !looks_like_names(texts[i + 1]) && count_words_up_to(texts[i + 1], 6) >= 6;
      if (prose_follows) break;
      out.insert(i);
    } else if (text.find('@') == std::string::npos) {
      break;
    }
  }
  return out;
}

}  // namespace pagewright::markdown
