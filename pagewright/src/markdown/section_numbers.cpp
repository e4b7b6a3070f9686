// Section numbers at the start of a line: "2.", "3.1)", "IV:", and the dotted "2.1 Scope".
#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// True only for a run of ASCII digits whose length lies within [min_len, max_len]; an empty string
// passes only when min_len is zero.
bool is_digits(std::string_view s, size_t min_len, size_t max_len) {
  if (s.size() < min_len || s.size() > max_len) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The marks that may close a section number, as in "2.", "3.1)" or "IV:".
bool is_mark(char c) { return c == '.' || c == ')' || c == ':'; }

}  // namespace

// The first word must end in at least one mark, and all its trailing marks are dropped. The rest
// is read as dot-separated pieces of one to three digits, or failing that as a Roman numeral. E.g.
// "3.1)" gives {3, 1}; "IV:" gives {4} marked Roman; "2.1" with no closing mark gives nothing, and
// so does "1234.", whose four digits fail and which is no numeral either.
std::optional<SectionNumber> parse_section_number(std::string_view text) {
  std::string_view word = first_word(text);
  if (word.empty()) return std::nullopt;
  if (!is_mark(word.back())) return std::nullopt;
  while (!word.empty() && is_mark(word.back())) word.remove_suffix(1);
  // A word made only of marks, such as "...", names no number.
  if (word.empty()) return std::nullopt;
  SectionNumber number;
  for (size_t start = 0;;) {
    size_t dot = word.find('.', start);
    std::string_view piece = word.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty piece (from "2..1" or a leading dot) or one of four or more digits ends the decimal
    // reading, and the parts read so far are discarded.
    if (!is_digits(piece, 1, 3)) {
      number.parts.clear();
      break;
    }
    uint32_t value = 0;
    // At most three digits are read, so a value stays below 1000.
    for (char c : piece) value = value * 10 + static_cast<uint32_t>(c - '0');
    number.parts.push_back(value);
    // The last piece has been read, and every piece was digits.
    if (dot == std::string_view::npos) return number;
    start = dot + 1;
  }
  // Reached only when some piece was not digits. The whole word, inner dots included, goes to the
  // Roman reading, so "I.V" fails because '.' is no numeral letter.
  if (auto roman = parse_roman_numeral(word)) return SectionNumber{{*roman}, true};
  return std::nullopt;
}

// Reads up to eight upper-case letters among I, V, X, L and C. A letter worth less than the one
// after it is subtracted, every other letter is added: "XIV" gives 10 - 1 + 5 = 14.
std::optional<uint32_t> parse_roman_numeral(std::string_view token) {
  if (token.empty() || token.size() > 8) return std::nullopt;
  auto value = [](char c) -> int32_t {
    switch (c) {
      case 'I':
        return 1;
      case 'V':
        return 5;
      case 'X':
        return 10;
      case 'L':
        return 50;
      case 'C':
        return 100;
      default:
        // Any other character, lower-case numerals included, maps to 0 and rejects the token.
        return 0;
    }
  };
  int32_t sum = 0;
  for (size_t i = 0; i < token.size(); ++i) {
    int32_t v = value(token[i]);
    if (v == 0) return std::nullopt;
    if (i + 1 < token.size() && v < value(token[i + 1]))
      sum -= v;
    else
      sum += v;
  }
  if (sum <= 0) return std::nullopt;
  return static_cast<uint32_t>(sum);
}

// True when some word after the first holds two or more dot-separated runs of digits, as in "see
// 2.1 below" or "(3.4.1)". The first word is never tested, so "2.1 Scope" on its own gives false.
bool has_dotted_number_word(std::string_view text) {
  std::vector<std::string_view> words = split_words(text);
  auto digit_or_dot = [](char c) { return c == '.' || (c >= '0' && c <= '9'); };
  for (size_t w = 1; w < words.size(); ++w) {
    std::string_view core = words[w];
    while (!core.empty() && !digit_or_dot(core.front())) core.remove_prefix(1);
    while (!core.empty() && !digit_or_dot(core.back())) core.remove_suffix(1);
    // Edge characters that are neither digits nor dots have been stripped, so "(2.1)," became
    // "2.1". Letters inside the word still fail the digit test, as in "2a.1".
    size_t pieces = 0;
    bool digits = true;
    // The bound includes core.size(), so the piece after the last dot is read too. Empty pieces
    // from "..", or from a leading or trailing dot, are not counted, so "2." gives one piece and
    // is refused.
    for (size_t start = 0; start <= core.size();) {
      size_t dot = core.find('.', start);
      if (dot == std::string_view::npos) dot = core.size();
      std::string_view piece = core.substr(start, dot - start);
      if (!piece.empty()) {
        ++pieces;
        digits = digits && is_digits(piece, 1, piece.size());
      }
      start = dot + 1;
    }
    if (pieces >= 2 && digits) return true;
  }
  return false;
}

// Related means the same kind (Roman or not), different depths, and the shorter number a prefix of
// the longer. {2} and {2, 1} are related; {2} and {3, 1} are not; {2, 1} and {2, 2} are refused
// for their equal length.
bool numbers_related(const SectionNumber& a, const SectionNumber& b) {
  if (a.roman != b.roman || a.parts.size() == b.parts.size()) return false;
  const SectionNumber& shorter = a.parts.size() < b.parts.size() ? a : b;
  const SectionNumber& longer = a.parts.size() < b.parts.size() ? b : a;
  for (size_t i = 0; i < shorter.parts.size(); ++i) {
    if (shorter.parts[i] != longer.parts[i]) return false;
  }
  return true;
}

// A line opening with a number of two or more dotted parts of one to three digits, then whitespace
// and a letter. "2.1 Scope" and "2.1. Scope" pass; "2 Scope", "2.1Scope" and "1234.5 Scope" fail,
// and so does a number that reaches the end of the line.
bool is_numbered_section(std::string_view text) {
  text = unicode::trim_start(text);
  if (text.empty()) return false;
  size_t pos = 0, parts = 0;
  while (true) {
    size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    size_t len = pos - start;
    // A run of no digits, or of more than three, ends the number. pos goes back to the run's start
    // so that the whitespace test below sees that character.
    if (len == 0 || len > 3) {
      pos = start;
      break;
    }
    ++parts;
    if (pos == text.size()) return false;
    if (text[pos] != '.') break;
    ++pos;
    if (pos == text.size()) return false;
  }
  if (parts < 2) return false;
  size_t after = pos;
  // The character is read through the copy `after`, so pos stays at the number's end for the trim
  // that follows.
  if (!unicode::is_white_space(unicode::next_char(text, after))) return false;
  std::string_view rest = unicode::trim_start(text.substr(pos));
  return !rest.empty() && unicode::is_alphabetic(unicode::first_char(rest));
}

}  // namespace pagewright::markdown
