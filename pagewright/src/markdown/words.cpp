#include "markdown/words.h"

#include <algorithm>
#include <array>

#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// Calls visit(word) for each word until it returns false.
template <typename Visit>
void for_each_word(std::string_view text, Visit visit) {
  size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    size_t at = pos;
    bool space = unicode::is_white_space(unicode::next_char(text, pos));
    if (space && start != std::string_view::npos) {
      if (!visit(text.substr(start, at - start))) return;
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) visit(text.substr(start));
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_word(text, [&](std::string_view w) {
    out.push_back(w);
    return true;
  });
  return out;
}

size_t count_words(std::string_view text) {
  size_t n = 0;
  for_each_word(text, [&](std::string_view) {
    ++n;
    return true;
  });
  return n;
}

size_t count_words_up_to(std::string_view text, size_t limit) {
  size_t n = 0;
  if (limit == 0) return 0;
  for_each_word(text, [&](std::string_view) { return ++n < limit; });
  return n;
}

std::string_view first_word(std::string_view text) {
  std::string_view first;
  for_each_word(text, [&](std::string_view w) {
    first = w;
    return false;
  });
  return first;
}

bool has_alphabetic(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (unicode::is_alphabetic(unicode::next_char(text, pos))) return true;
  }
  return false;
}

bool is_function_word(std::string_view lowered) {
  static constexpr std::array<std::string_view, 30> kWords = {
      "the", "a",   "an",  "and",  "or", "of",   "in",   "to",    "for", "with", "by",   "on",  "at",   "from", "as",
      "is",  "are", "was", "were", "be", "that", "this", "their", "its", "our",  "your", "has", "have", "had",  "not"};
  return std::find(kWords.begin(), kWords.end(), lowered) != kWords.end();
}


bool in_capitals(std::string_view text) {
  size_t letters = 0;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = unicode::next_char(text, pos);
    if (!unicode::is_alphabetic(c)) continue;
    if (!unicode::is_uppercase(c)) return false;
    ++letters;
  }
  return letters >= 3;
}

}  // namespace pagewright::markdown
