// Running text and formula lines told apart from headings.
#include <array>
#include <charconv>

#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// Lower-case words that title_case passes over, so "The Flow of Water" still counts as title case.
constexpr std::array<std::string_view, 20> kStopWords = {"a",   "an",   "of",   "or",   "to",   "in",  "on",
                                                         "at",  "by",   "as",   "is",   "the",  "and", "for",
                                                         "are", "with", "from", "that", "than", "into"};
// A line whose last word, stripped of outer punctuation and lower-cased, is one of these counts as
// prose.
constexpr std::array<std::string_view, 5> kDefiningVerbs = {"equals", "denotes", "implies", "satisfies", "signifies"};

bool is_math_char(char32_t c) {
  switch (c) {
    case '<':
    case '=':
    case '>':
    case 0x00B1:
    case 0x2211:
    case 0x221A:
    case 0x221D:
    case 0x222B:
    case 0x2248:
    case 0x2260:
    case 0x2264:
    case 0x2265:
    case 0x226A:
    case 0x226B:
      return true;
    default:
      return false;
  }
}

// "(1)" to "(123)": the number inside, or nothing.
std::optional<uint32_t> numbered_tag(std::string_view piece) {
  // Sizes 3 to 5 allow one to three digits, so the value stays at most 999 and cannot overflow.
  // "(12)" gives 12; "()" is too short and "(1a)" fails on the letter.
  if (piece.size() < 3 || piece.size() > 5 || piece.front() != '(' || piece.back() != ')') return std::nullopt;
  uint32_t value = 0;
  for (char c : piece.substr(1, piece.size() - 2)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// Accepts one optional leading "+", and from_chars must consume every remaining character: "+7"
// gives 7, while "7a", "" and out-of-range values give nothing.
std::optional<uint32_t> parse_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
  for (std::string_view w : list) {
    if (w == word) return true;
  }
  return false;
}

std::optional<char32_t> first_alphabetic(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_alphabetic(c)) return c;
  }
  return std::nullopt;
}

// Decides only when the first piece is a tag such as "(3)", and then only ever answers true. "(3)
// 2 x" is true because 2 ≤ 3. "(2) 5 apples" has no math sign and its second piece has no "," or
// ":", so it stays undecided.
std::optional<bool> numbered_equation(std::string_view t) {
  size_t space = t.find(' ');
  std::string_view p1 = t.substr(0, space);
  auto tag = numbered_tag(p1);
  if (!tag) return std::nullopt;
  std::optional<std::string_view> p2;
  if (space != std::string_view::npos) {
    std::string_view rest = t.substr(space + 1);
    p2 = rest.substr(0, rest.find(' '));
  }
  if (p2) {
    if (auto n = parse_u32(*p2); n && *n <= *tag) return true;
  }
  size_t pos = 0;
  while (pos < t.size()) {
    if (is_math_char(unicode::next_char(t, pos))) return true;
  }
  if (p2 && !p2->empty() && (p2->back() == ',' || p2->back() == ':')) return true;
  return std::nullopt;
}

// Title case decides "not prose": no content word (one with letters that is not a stop
// word), or every content word capitalised.
bool title_case(const std::vector<std::string_view>& words) {
  // An empty word list, or one with only stop words and letterless words, also counts as title
  // case.
  for (std::string_view word : words) {
    std::string letters;
    size_t pos = 0;
    while (pos < word.size()) {
      char32_t c = unicode::next_char(word, pos);
      if (unicode::is_alphabetic(c)) unicode::append_utf8(letters, c);
    }
    if (letters.empty() || contains(kStopWords, unicode::to_lower(letters))) continue;
    if (!unicode::is_uppercase(unicode::first_char(letters))) return false;
  }
  return true;
}

// A leading "1.2", "3." or "IV." marks a numbered title; nullopt leaves the decision open.
std::optional<bool> leading_section_number(std::string_view first) {
  // "1.2" gives two numeric parts and "3." ends with a stripped mark, so both give false (not
  // prose). A bare "3" stays undecided. "IV." goes to the roman-numeral check.
  std::string_view s = first;
  while (!s.empty() && (s.back() == ')' || s.back() == '.' || s.back() == ':')) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  bool ended_with_mark = s.size() != first.size();
  size_t parts = 0;
  bool numeric = true;
  for (size_t start = 0;;) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Each part must be one to three digits.
    bool digits = !part.empty() && part.size() <= 3;
    for (char c : part) digits = digits && c >= '0' && c <= '9';
    numeric = numeric && digits;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (numeric) {
    if (parts >= 2 || ended_with_mark) return false;
    return std::nullopt;
  }
  if (ended_with_mark && parse_roman_numeral(s)) return false;
  return std::nullopt;
}

// A numbered step of an algorithm: "12: end while", the number closed by a colon and the step
// in lower case.
bool numbered_step(const std::vector<std::string_view>& words) {
  // The number is one to three digits closed by ":". "1234:" is too long.
  if (words.size() < 2) return false;
  std::string_view number = words.front();
  if (number.size() < 2 || number.size() > 4 || !number.ends_with(':')) return false;
  number.remove_suffix(1);
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  auto c = first_alphabetic(words[1]);
  return c && unicode::is_lowercase(*c);
}

// "denotes," trims to "denotes" before the lookup.
bool ends_with_defining_verb(std::string_view last_word) {
  std::u32string chars = unicode::to_u32(last_word);
  auto alnum = [](char32_t c) { return unicode::is_alphabetic(c) || unicode::is_numeric(c); };
  size_t b = 0, e = chars.size();
  while (b < e && !alnum(chars[b])) ++b;
  while (e > b && !alnum(chars[e - 1])) --e;
  std::string core = unicode::to_utf8(std::u32string_view(chars).substr(b, e - b));
  return contains(kDefiningVerbs, unicode::to_lower(core));
}

}  // namespace

// The checks run in a fixed order, and the first one that decides wins. A line of one or two words
// with a lower-case first letter, such as "so that", is prose. Then a numbered equation is
// checked. A line ending in ":" is prose only if one of its words is a numbered tag. A line ending
// in ";", "!", ")", ".", "?" or "]" is not prose, and neither is a title-case line. A numbered
// step is prose. A leading section number decides next. Only then does the last word's defining
// verb decide.
bool is_prose_line(std::string_view text) {
  std::string_view t = unicode::trim_end(text);
  std::vector<std::string_view> words = split_words(t);
  if (!t.empty() && words.size() <= 2) {
    if (auto c = first_alphabetic(t); c && unicode::is_lowercase(*c)) return true;
  }
  if (auto decided = numbered_equation(t)) return *decided;
  // Empty lines are not prose; the steps below read the last character.
  if (t.empty()) return false;
  char32_t last = unicode::last_char(t);
  if (last == ':') {
    for (std::string_view w : words) {
      if (numbered_tag(w)) return true;
    }
    return false;
  }
  if (last == ';' || last == '!' || last == ')' || last == '.' || last == '?' || last == ']') return false;
  if (title_case(words)) return false;
  if (numbered_step(words)) return true;
  if (auto decided = leading_section_number(words.front())) return *decided;
  return ends_with_defining_verb(words.back());
}

}  // namespace pagewright::markdown
