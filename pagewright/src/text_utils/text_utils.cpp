/*
 * Decides whether a space belongs between two adjacent text runs of a line, recognises page-number
 * texts, and turns big-endian byte strings into UTF-16 units and then into UTF-8.
 * needs_space_between settles spaces, closing punctuation and colons at the seam itself. It then
 * asks joined_measured when the left run has a width and joined_estimated when it has none, and
 * inverts their answer. Gap limits are fractions of the left run's font size, so the same rules
 * scale with the type.
 */
#include "text_utils/text_utils.h"

#include <cmath>
#include <limits>

#include "unicode/chars.h"

namespace pagewright::text_utils {

using unicode::char_count;
using unicode::first_char;
using unicode::last_char;
using unicode::trim;
using unicode::trim_end;
using unicode::trim_start;

// Hangul jamo and syllables, kana and CJK symbols, the basic and compatibility ideographs, and
// half- and full-width forms; nothing above 0xFFEF matches.
bool is_cjk_char(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

bool has_c2_or_c0_prefix(std::string_view name) {
  return name.size() >= 3 && (name.starts_with("C2_") || name.starts_with("C0_"));
}

namespace {

// In ASCII, c | 0x20 folds upper-case letters onto lower case; code points 0x80 to 0xA9 are never
// alphanumeric, and higher ones go to the Unicode tables.
bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  return c >= 0xAA && (unicode::is_alphabetic(c) || unicode::is_numeric(c));
}
bool is_upper_letter(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return c >= 0xC0 && unicode::is_uppercase(c);
}
bool is_lower_letter(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return c >= 0xAA && unicode::is_lowercase(c);
}
// Counts each change from white space (or the start) to another character: "one two three" gives
// 3, and leading or doubled spaces add nothing.
size_t word_count(std::string_view s) {
  size_t words = 0;
  bool in_word = false;
  size_t pos = 0;
  while (pos < s.size()) {
    bool ws = unicode::is_white_space(unicode::next_char(s, pos));
    if (!ws && !in_word) ++words;
    in_word = !ws;
  }
  return words;
}

// Fractions of the left run's font size, used only when the space factor is 0.2 or less.
constexpr float kSeamGap = 0.12f;
constexpr float kLowerSeamGap = 0.13f;

// rc and rm are the character counts of the trimmed left and right texts. The gap is taken between
// facing edges, so a right run drawn left of its partner still gives a distance. Runs more than
// three sizes apart, or overlapping by more than one size, never join. The rules then run from
// most to least specific: touching C2_/C0_ runs, numeric seams, a spaced page (factor above 0.2),
// two single characters, lower-case seams, and kSeamGap.
bool joined_measured(const TextItem& left, const TextItem& right, float factor, char32_t last, char32_t first,
                     size_t rc, size_t rm) {
  const float size = left.font_size;
  float gap = right.x >= left.x ? right.x - (left.x + left.width) : left.x - (right.x + right.width);
  if (gap > 3 * size || gap < -size) return false;
  // Touching runs in these fonts join only after a left run of at least three words.
  if (gap >= 0 && !(last && is_cjk_char(last)) && !(first && is_cjk_char(first)) && gap < 0.01f * size &&
      has_c2_or_c0_prefix(left.font)) {
    return word_count(left.text) >= 3;
  }
  if (last && first) {
    bool digit_first = unicode::is_ascii_digit(first);
    // A digit or percent sign after a digit, comma or point ("1," then "000"), or a digit after a
    // sign, is one number; at size 10 a gap below 3 joins it.
    bool numeric = ((digit_first || first == '%') && (unicode::is_ascii_digit(last) || last == ',' || last == '.')) ||
                   (digit_first && (last == '+' || last == '-'));
    if (numeric) return -size < gap && gap < 0.3f * size;
  }
  if (factor > 0.2f) {
    // A one-character left run joins while the gap is below 1.25 times its width: a width of 5.2
    // allows gaps below 6.5.
    if (rc == 1) return gap < 1.25f * left.width;
    if (rm == 1) {
      // A one-character right run is measured against 1.25 times the left run's mean character
      // width; a left run with no characters sets no limit.
      float limit = rc == 0 ? std::numeric_limits<float>::infinity() : 1.25f * left.width / static_cast<float>(rc);
      return gap < limit;
    }
    return gap < factor * size;
  }
  if (rc == 1 && rm == 1) {
    bool digits = (unicode::is_ascii_digit(first) || first == '%') &&
                  (unicode::is_ascii_digit(last) || last == '%' || last == '+' || last == ',' || last == '-' ||
                   last == '.');
    return digits ? gap < 0.25f * size : gap < factor * size;
  }
  // Where the font or style changes (a formula letter, a link in its own run, an italic
  // word) a word gap is as wide as anywhere else on the line: a tight line sets its spaces
  // at 0.13 of the size, and the runs are merged with about that threshold.
  if (is_lower_letter(last) && is_lower_letter(first) && rc != 0 && rm != 0) return gap < kLowerSeamGap * size;
  return gap < kSeamGap * size;
}

// Each character of the untrimmed left text is taken as 0.45 of the size. For "Hello" at x 100 and
// size 10, e is 4.5 and the run ends at 122.5; a right run at 126 leaves 3.5, which is below 0.8 e
// (3.6) for two lower-case letters. A lower-case letter before an upper-case one never joins.
bool joined_estimated(const TextItem& left, const TextItem& right, char32_t last, char32_t first) {
  const float e = 0.45f * left.font_size;
  float gap = right.x - (left.x + e * static_cast<float>(char_count(left.text)));
  if (gap > 6 * e) return false;
  if ((last && is_cjk_char(last)) || (first && is_cjk_char(first))) return gap < 0.8f * e;
  if (!last || !first) return gap < 0.5f * e;
  if (unicode::is_letter(last) && unicode::is_letter(first)) {
    if ((is_upper_letter(last) && is_upper_letter(first)) || (is_lower_letter(last) && is_lower_letter(first)))
      return gap < 0.8f * e;
    if (is_lower_letter(last) && is_upper_letter(first)) return false;
    return gap < 0.3f * e;
  }
  return gap < 0.5f * e;
}

}  // namespace

// A closing mark opening the right run never takes a space, however far away it is. A colon before
// a letter or digit always takes one, so "12:" and "30" stay apart even when they touch.
bool needs_space_between(const TextItem& left, const TextItem& right, float factor) {
  if (left.text.ends_with(' ') || right.text.starts_with(' ')) return true;
  std::string_view left_trimmed = trim(left.text);
  std::string_view right_trimmed = trim(right.text);
  char32_t last = last_char(trim_end(left.text));
  char32_t first = first_char(trim_start(right.text));
  switch (first) {
    case '!': case '\'': case ')': case ',': case '.': case ';': case '?': case ']': case '}':
      return false;
    default:
      break;
  }
  if (last == ':' && first && is_alnum(first)) return true;
  bool joined = left.width > 0 ? joined_measured(left, right, factor, last, first, char_count(left_trimmed),
                                                 char_count(right_trimmed))
                               : joined_estimated(left, right, last, first);
  return !joined;
}

namespace {
bool all_ascii_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
// Returns non-empty views into s, split on Unicode white space; s must outlive them.
std::vector<std::string_view> split_white(std::string_view s) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t start = std::string_view::npos;
  while (pos < s.size()) {
    size_t at = pos;
    bool ws = unicode::is_white_space(unicode::next_char(s, pos));
    if (ws && start != std::string_view::npos) {
      words.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!ws && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}
}  // namespace

// Accepts up to four digits, digits between dashes ("- 12 -"), "page" followed by nothing, "of",
// "N", "of N", "N of M" or "of N" (words after the third are ignored), or exactly "N of M". Only
// ASCII letters are lowered.
bool is_page_number_text(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return false;
  if (t.size() < 5 && all_ascii_digits(t)) return true;
  if (t.size() >= 3 && t.front() == '-' && t.back() == '-') {
    if (all_ascii_digits(trim(t.substr(1, t.size() - 2)))) return true;
  }
  std::string lower(t);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (lower.size() >= 4 && lower.starts_with("page")) {
    // Cutting the four bytes of "page" leaves "7" for "page7" and "s", "3" for "pages 3", which
    // fails.
    auto w = split_white(std::string_view(lower).substr(4));
    if (w.empty()) return true;
    if (w.size() == 1) return w[0] == "of" || all_ascii_digits(w[0]);
    if (w.size() == 2) return w[0] == "of" && all_ascii_digits(w[1]);
    return (all_ascii_digits(w[0]) && w[1] == "of" && all_ascii_digits(w[2])) ||
           (w[0] == "of" && all_ascii_digits(w[1]));
  }
  auto w = split_white(lower);
  return w.size() == 3 && all_ascii_digits(w[0]) && w[1] == "of" && all_ascii_digits(w[2]);
}

// Takes the high byte first; an odd final byte is dropped.
std::vector<uint16_t> be_u16_units(std::string_view bytes) {
  std::vector<uint16_t> units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<uint16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1])));
  }
  return units;
}

// A high surrogate followed by a low one is combined: 0xD835, 0xDC00 gives 0x10000 + (0x35 << 10)
// = U+1D400. Any other surrogate becomes U+FFFD.
std::string utf16_to_string_lossy(const std::vector<uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      unicode::append_utf8(out, c);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      unicode::append_utf8(out, unicode::kReplacement);
    } else {
      unicode::append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace pagewright::text_utils
