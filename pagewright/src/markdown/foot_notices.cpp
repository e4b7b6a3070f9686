// Notices at a page's foot ("Copyright is held by the author/owner(s)…"): a word processor may
// set them in a heading style, yet they are running sentences in small type under the text.
#include <algorithm>
#include <map>

#include "markdown/heading.h"
#include "markdown/heading_candidates.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// The lowest quarter of the page's text.
constexpr float kFootShare = 0.25f;
constexpr size_t kMinWords = 8;

// Eight words or more with a function word, and a sentence's end after a word or a lower-case
// start: a sentence, which a title in title case without a full stop is not.
bool reads_as_sentence(std::string_view text) {
  const std::vector<std::string_view> words = split_words(text);
  if (words.size() < kMinWords) return false;
  if (std::none_of(words.begin(), words.end(),
                   [](std::string_view word) { return is_function_word(lowered_letters(word)); }))
    return false;
  // The first word may be a section number ("2.").
  const bool full_stop = std::any_of(words.begin() + 1, words.end(), [](std::string_view word) {
    const char32_t last = unicode::last_char(word);
    return last == '.' || last == '?' || last == '!';
  });
  return full_stop || unicode::is_lowercase(unicode::first_char(text));
}

}  // namespace

LineSet find_foot_notice_lines(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size) {
  std::map<uint32_t, std::pair<float, float>> extent;  // page: lowest and highest baseline
  for (const TextLine& line : lines) {
    if (line.items.empty() || line.furniture) continue;
    auto [it, fresh] = extent.try_emplace(line.page, line.y, line.y);
    it->second.first = std::min(it->second.first, line.y);
    it->second.second = std::max(it->second.second, line.y);
  }
  LineSet out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TextLine& line = lines[i];
    if (line.items.empty() || line.furniture || !(dominant_size(line) <= body_size)) continue;
    const auto [bottom, top] = extent.at(line.page);
    if (line.y <= bottom + kFootShare * (top - bottom) && reads_as_sentence(texts[i])) out.insert(i);
  }
  return out;
}

}  // namespace pagewright::markdown
