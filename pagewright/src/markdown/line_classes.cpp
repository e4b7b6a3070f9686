// List markers, captions and monospace fonts.
#include <algorithm>
#include <array>

#include "markdown/line_tests.h"
#include "markdown/words.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

// In the order a line is tested against them.
constexpr std::array<std::string_view, 4> kBulletGlyphs = {"\u2022", "\u25CB", "\u25CF", "\u25E6"};
// Each marker includes its trailing space, so "-5" or "*word*" do not count as items.
constexpr std::array<std::string_view, 6> kUnorderedMarkers = {"\u2022 ", "- ", "* ", "\u25CB ", "\u25CF ", "\u25E6 "};
// Emphasis that line_text opens before a bullet glyph of a bold, italic or underlined run.
constexpr std::array<std::string_view, 3> kOpeners = {"**", "*", "<u>"};
// kClosers[k] closes kOpeners[k], and format_list_item reads both arrays by the same index; "**"
// is tried before "*".
constexpr std::array<std::string_view, 3> kClosers = {"**", "*", "</u>"};

// Matched by case-sensitive prefix, space or colon included. "Figure" and "Table" go through
// numbered_caption_word instead, which needs a number after them.
constexpr std::array<std::string_view, 18> kCaptionPrefixes = {
    "Fig ",  "Fig. ",  "Figura ", "Tabela ",       "Source:",  "Source ", "Fonte:",  "Fonte ", "Note:",
    "Nota:", "Chart ", "Graph ",  "Gr\u00E1fico ", "Diagram ", "Image ",  "Imagem ", "Photo ", "Foto "};

bool starts_with_unordered_marker(std::string_view text) {
  for (std::string_view marker : kUnorderedMarkers) {
    if (text.starts_with(marker)) return true;
  }
  return false;
}

// Decodes up to n characters from the front; a shorter text yields all of its characters.
std::u32string first_chars(std::string_view text, size_t n) {
  std::u32string out;
  size_t pos = 0;
  while (pos < text.size() && out.size() < n) out.push_back(unicode::next_char(text, pos));
  return out;
}

// Within the first five characters, the first '.' or ')' must have only ASCII digits before it.
// For "12. Item", head is "12. I", the mark is at 2, and both characters before it are digits, so
// it is true; "v1.2" fails at 'v'.
bool ordered_by_number(std::string_view text) {
  std::u32string head = first_chars(text, 5);
  bool digit = false;
  size_t mark = head.size();
  for (size_t i = 0; i < head.size(); ++i) {
    if (unicode::is_ascii_digit(head[i])) digit = true;
    if (mark == head.size() && (head[i] == '.' || head[i] == ')')) mark = i;
  }
  if (!digit || mark == head.size()) return false;
  for (size_t i = 0; i < mark; ++i) {
    if (!unicode::is_ascii_digit(head[i])) return false;
  }
  return true;
}

// A single ASCII letter followed by '.' or ')', as in "b)", or one character in parentheses.
// "(iv)" gives head "(iv", whose third character is not ')', so it is false.
bool ordered_by_letter(std::string_view text) {
  std::u32string head = first_chars(text, 3);
  if (head.size() < 2) return false;
  char32_t c = head[0];
  if (c < 0x80 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return head[1] == '.' || head[1] == ')';
  if (c == '(') return head.size() == 3 && head[2] == ')';
  return false;
}

// `text` starts with `lowered` in any case of its ASCII letters.
bool starts_with_any_case(std::string_view text, std::string_view lowered) {
  // Only ASCII capitals are folded, so `lowered` must already be lower case; other bytes must
  // match exactly.
  if (text.size() < lowered.size()) return false;
  for (size_t i = 0; i < lowered.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowered[i]) return false;
  }
  return true;
}

// "figure " or "table " in any case followed, after any white space, by "#", "(" or a digit.
bool numbered_caption_word(std::string_view text, std::string_view word) {
  // "Table 3: Runs" leaves "3: Runs" and passes. "Table of contents" leaves "of contents" and
  // fails, and "Tables" fails on the 's' against the word's space.
  if (!starts_with_any_case(text, word)) return false;
  std::string_view rest = unicode::trim_start(text.substr(word.size()));
  if (rest.empty()) return false;
  char c = rest.front();
  return c == '#' || c == '(' || (c >= '0' && c <= '9');
}

// The marker a list starts with: "1", "a", "A", "i", "I".
bool first_marker(std::u32string_view marker) {
  // Exactly one character or "1", so "10" or "ii" does not open a list.
  if (marker == U"1") return true;
  return marker.size() == 1 && (marker[0] == 'a' || marker[0] == 'A' || marker[0] == 'i' || marker[0] == 'I');
}

}  // namespace

// Only unordered markers; numbered or lettered lines are not bullets.
bool is_bullet_item(std::string_view text) { return starts_with_unordered_marker(unicode::trim_start(text)); }

bool is_list_item(std::string_view text) {
  text = unicode::trim_start(text);
  return starts_with_unordered_marker(text) || ordered_by_number(text) || ordered_by_letter(text);
}

// Looks at the first '.' or ')' anywhere in the text. "3. Item" and "Done." pass, while "3.14"
// fails because '1' follows the dot.
bool marker_stands_apart(std::string_view text) {
  text = unicode::trim_start(text);
  const size_t mark = text.find_first_of(".)");
  return mark != std::string_view::npos &&
         (mark + 1 == text.size() || unicode::is_white_space(unicode::first_char(text.substr(mark + 1))));
}

// One '(' is dropped and what stands before the first '.' or ')' within six characters must be a
// first marker. "(a) one" gives "a" and passes, while "2. two" gives "2" and fails.
bool opens_a_list(std::string_view text) {
  text = unicode::trim_start(text);
  if (starts_with_unordered_marker(text)) return true;
  std::u32string head = first_chars(text, 6);
  std::u32string_view marker(head);
  if (marker.starts_with(U"(")) marker.remove_prefix(1);
  size_t end = marker.find_first_of(U".)");
  return end != std::u32string_view::npos && first_marker(marker.substr(0, end));
}

// Only the glyphs are rewritten to "- "; lines already starting "- " or "* " come back trimmed but
// otherwise as they are.
std::string format_list_item(std::string_view text) {
  text = unicode::trim_start(text);
  for (std::string_view glyph : kBulletGlyphs) {
    if (text.starts_with(glyph)) return "- " + std::string(unicode::trim_start(text.substr(glyph.size())));
    for (size_t k = 0; k < kOpeners.size(); ++k) {
      std::string_view opener = kOpeners[k];
      if (!text.starts_with(opener) || !text.substr(opener.size()).starts_with(glyph)) continue;
      std::string_view rest = text.substr(opener.size() + glyph.size());
      // Only the glyph was emphasised: the emphasis goes with it.
      if (rest.starts_with(kClosers[k]))
        return "- " + std::string(unicode::trim_start(rest.substr(kClosers[k].size())));
      // The emphasis runs on past the glyph, so the opener is kept for the closer later in the
      // text: "**• Note** here" becomes "- **Note** here".
      return "- " + std::string(opener) + std::string(unicode::trim_start(rest));
    }
  }
  return std::string(text);
}

namespace {

// "Table 1 compares…", "Fig. 3 shows…": a label and its number, then a sentence going on in
// lower case. A caption puts a colon or period after the number, or starts its text in upper
// case (a lone letter names a panel: "Fig. 3 a Overview").
bool reference_in_prose(std::string_view text) {
  // "Table 1 compares the runs" has "1" ending in a digit and "compares" in lower case, so it is
  // prose. In "Fig. 3 a Overview" the third word is one character, so it stays a caption.
  std::vector<std::string_view> words = split_words(text);
  if (words.size() < 3) return false;
  return unicode::is_ascii_digit(unicode::last_char(words[1])) && unicode::is_lowercase(unicode::first_char(words[2])) &&
         unicode::char_count(words[2]) > 1;
}

}  // namespace

bool is_caption(std::string_view text) {
  text = unicode::trim(text);
  const bool labelled = std::any_of(kCaptionPrefixes.begin(), kCaptionPrefixes.end(),
                                    [&](std::string_view prefix) { return text.starts_with(prefix); }) ||
                        numbered_caption_word(text, "figure ") || numbered_caption_word(text, "table ") ||
                        numbered_caption_word(text, "algorithm ") || starts_with_any_case(text, "source:");
  // A line with a label still fails when it reads as a sentence citing the figure.
  return labelled && !reference_in_prose(text);
}

bool is_monospace_font(std::string_view font_name) { return text_utils::is_monospace_font_name(font_name); }

// Counts non-space characters after the title number is dropped and calls the line a formula when
// letters are under half. "x = 2y + 1" has 6 marks and 2 letters. An empty text gives 0 < 0, so it
// is false.
bool reads_as_formula(std::string_view text) {
  size_t letters = 0, marks = 0;
  std::string_view rest = without_title_number(text);
  for (size_t pos = 0; pos < rest.size();) {
    const char32_t c = unicode::next_char(rest, pos);
    if (unicode::is_white_space(c)) continue;
    ++marks;
    if (unicode::is_alphabetic(c)) ++letters;
  }
  return 2 * letters < marks;
}

bool reads_as_symbols(std::string_view text) {
  // Relations count wherever they stand; operators only as words of their own ("C++" and
  // "I/O" are names).
  static constexpr std::u32string_view kRelations =
      U"=<>\u2264\u2265\u2248\u2260\u2261\u223C\u221D\u2208\u2209\u2282\u2286\u2192\u21D2\u21D4\u2211\u220F\u222B";
  static constexpr std::u32string_view kOperators = U"+-\u2212\u00D7\u00B7\u00F7/*\u00B1\u221A";
  bool sign = false, function_word = false;
  size_t long_words = 0, longest_run = 0;
  for (std::string_view word : split_words(without_title_number(text))) {
    size_t run = 0, word_run = 0, chars = 0;
    char32_t only = 0;
    for (size_t pos = 0; pos < word.size(); ++chars) {
      const char32_t c = unicode::next_char(word, pos);
      only = c;
      sign = sign || kRelations.find(c) != std::u32string_view::npos;
      run = unicode::is_alphabetic(c) ? run + 1 : 0;
      word_run = std::max(word_run, run);
    }
    // `chars` is the word's character count and `only` its last character, which is its only one
    // when chars is 1.
    sign = sign || (chars == 1 && kOperators.find(only) != std::u32string_view::npos);
    function_word = function_word || is_function_word(lowered_letters(word));
    if (word_run >= 3) ++long_words;
    longest_run = std::max(longest_run, word_run);
  }
  // A relation or lone operator suffices when at most one word has three letters in a row or no
  // function word appears. Separately, text whose letters never run past one, as in "a b c", reads
  // as symbols. "S/(U+S) >= 1" passes on ">" with no long words.
  return (sign && (long_words <= 1 || !function_word)) || longest_run == 1;
}

// Two words, the second ending in ':'. The first word must be all letters, upper case first, and
// at least three long. The item before the colon must be one to three ASCII digits, one letter, or
// a roman numeral that parse_roman_numeral accepts.
bool is_item_label(std::string_view text) {
  const std::vector<std::string_view> words = split_words(text);
  if (words.size() != 2 || !words[1].ends_with(':')) return false;
  size_t pos = 0, letters = 0;
  if (!unicode::is_uppercase(unicode::next_char(words[0], pos))) return false;
  for (pos = 0; pos < words[0].size(); ++letters) {
    if (!unicode::is_alphabetic(unicode::next_char(words[0], pos))) return false;
  }
  const std::string_view item = words[1].substr(0, words[1].size() - 1);
  const bool digits =
      !item.empty() && item.size() <= 3 && std::all_of(item.begin(), item.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool letter = item.size() == 1 && unicode::is_alphabetic(static_cast<unsigned char>(item[0]));
  // "Step 2:" passes, while "Go 1:" fails with only two letters.
  return letters >= 3 && (digits || letter || parse_roman_numeral(item).has_value());
}

}  // namespace pagewright::markdown
