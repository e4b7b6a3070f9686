// The numbering of a section title as it is printed: "2.1 Scope", "IV. RESULTS", "A.1 Data".
#include <algorithm>

#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// The marks that may close a number: "2.", "3)", "2:".
bool is_mark(char c) { return c == '.' || c == ')' || c == ':'; }

// Dotted runs of 1 to 3 digits, appended to `parts`.
bool read_dotted_numbers(std::string_view s, std::vector<uint32_t>& parts) {
  // A trailing dot leaves an empty last piece and fails, so callers strip marks first. On failure,
  // the values already read stay in `parts`.
  if (s.empty()) return false;
  for (size_t start = 0;;) {
    size_t dot = s.find('.', start);
    std::string_view piece = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty() || piece.size() > 3 || !std::all_of(piece.begin(), piece.end(), [](char c) {
          return c >= '0' && c <= '9';
        }))
      return false;
    uint32_t value = 0;
    // Each piece has at most three digits, so each value stays below 1000.
    for (char c : piece) value = value * 10 + static_cast<uint32_t>(c - '0');
    parts.push_back(value);
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<TitleNumber> title_number(std::string_view text) {
  // Only the number and the title's first word matter. That word must start in upper case or with
  // a digit, so "2 of them" is not a title.
  const std::vector<std::string_view> words = first_words(text, 2);
  if (words.size() < 2) return std::nullopt;
  const char32_t title_start = unicode::first_char(words[1]);
  if (!unicode::is_uppercase(title_start) && !(title_start >= '0' && title_start <= '9')) return std::nullopt;
  std::string_view word = words[0];
  const bool marked = is_mark(word.back());
  const bool paren = word.back() == ')';
  while (!word.empty() && is_mark(word.back())) word.remove_suffix(1);
  if (word.empty()) return std::nullopt;
  TitleNumber number;
  if (read_dotted_numbers(word, number.parts)) {
    // "2:" numbers the steps of an algorithm, not a section.
    if (words[0].back() == ':') return std::nullopt;
    // Only a single number closed by ")" is Paren: "3)" is, while "3.1)" keeps the default kind.
    if (paren && number.parts.size() == 1) number.kind = TitleNumber::Kind::Paren;
    return number;
  }
  // A failed dotted read may have left some pieces behind.
  number.parts.clear();
  // "I." and "V." open Roman numbered sections far more often than a ninth appendix.
  if (marked && word.size() == 1 && (word[0] == 'I' || word[0] == 'V' || word[0] == 'X'))
    return TitleNumber{{*parse_roman_numeral(word)}, TitleNumber::Kind::Roman};
  // The letter leads the parts: "A" gives [1], and "B.2" gives [2, 2].
  if (word[0] >= 'A' && word[0] <= 'Z' &&
      (word.size() == 1 || (word[1] == '.' && read_dotted_numbers(word.substr(2), number.parts)))) {
    number.parts.insert(number.parts.begin(), static_cast<uint32_t>(word[0] - 'A' + 1));
    number.kind = TitleNumber::Kind::Letter;
    return number;
  }
  // A numeral longer than one letter counts only with a mark ("IV."), so a capitalised word alone
  // is not read as one.
  if (marked && word.size() > 1) {
    if (auto roman = parse_roman_numeral(word)) return TitleNumber{{*roman}, TitleNumber::Kind::Roman};
  }
  return std::nullopt;
}

std::string_view without_title_number(std::string_view text) {
  if (!title_number(text)) return text;
  const std::vector<std::string_view> words = first_words(text, 2);
  // The slice starts at the second word, so the space after the number goes too: "2.1 Scope" gives
  // "Scope".
  return text.substr(static_cast<size_t>(words[1].data() - text.data()));
}

}  // namespace pagewright::markdown
