#pragma once
// Small tests on one line's text: list markers, captions, monospace fonts, running text,
// section numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagewright::markdown {

// Starts with an unordered marker: a bullet glyph, "-" or "*" followed by a space.
bool is_bullet_item(std::string_view text);
// Starts with an unordered or an ordered marker ("1.", "a)", "(i)").
bool is_list_item(std::string_view text);
// The ordered marker the line starts with stands apart: white space or nothing follows its "."
// or ")" ("12. Text", "(a) Text"), not a digit or a letter ("10.1002/x", "3.5 mm").
bool marker_stands_apart(std::string_view text);
// Starts with a marker a list may open with: a bullet, "1.", "a)", "(i)"; not "2.", "y.".
bool opens_a_list(std::string_view text);
// A line that starts with a bullet glyph as a Markdown item ("- ..."); others unchanged
// apart from their leading white space.
std::string format_list_item(std::string_view text);
// Starts like a figure, table, source or note caption.
bool is_caption(std::string_view text);
bool is_monospace_font(std::string_view font_name);

// Running text or part of a formula rather than a heading: a lower-case fragment, a numbered
// equation, an equation's lead-in.
bool is_prose_line(std::string_view text);

// Fewer letters than other marks past its number: a formula or a row of figures.
bool reads_as_formula(std::string_view text);

// Symbols rather than words: a relation or operator sign with at most one word of three letters
// or more ("ΔHb = Hb₂ − Hb₁", "L(θ) = −∑ log p"), or words of one letter only ("f f f", labels
// across a figure). A formula set on a line of its own, never a title.
bool reads_as_symbols(std::string_view text);

// A label that introduces what follows it: a word and a number or letter closed by a colon,
// nothing after it ("Step 1:", "Case B:").
bool is_item_label(std::string_view text);

// A dotted section number of two or more parts followed by a word ("2.1 Scope").
bool is_numbered_section(std::string_view text);

struct SectionNumber {
  std::vector<uint32_t> parts;  // outermost first
  bool roman = false;
  bool operator==(const SectionNumber&) const = default;
};
// The number that ends the first word with ".", ")" or ":" ("2.1.", "3)", "IV:").
std::optional<SectionNumber> parse_section_number(std::string_view text);
// Upper-case I, V, X, L, C, 1 to 8 of them, read additively with subtraction of a smaller
// value before a larger one; absent unless the value is positive.
std::optional<uint32_t> parse_roman_numeral(std::string_view token);
// A word after the first one is a dotted number ("2.5", "(1.2),").
bool has_dotted_number_word(std::string_view text);
// Same numbering kind, different depths, the shorter a prefix of the longer.
bool numbers_related(const SectionNumber& a, const SectionNumber& b);

// The numbering that opens a section title, with or without a closing mark: "2", "2.1.3",
// "IV.", "A", "B.2". A Roman numeral needs its full stop and every form needs a title word
// after it that starts in upper case, so "I think" and "3 mm" are no numbering.
struct TitleNumber {
  // Paren: one number closed by ")", the depth under lettered subsections ("1) Retries:").
  enum class Kind { Decimal, Roman, Letter, Paren };
  std::vector<uint32_t> parts;  // a letter counts as its place in the alphabet
  Kind kind = Kind::Decimal;
  bool operator==(const TitleNumber&) const = default;
};
std::optional<TitleNumber> title_number(std::string_view text);
// The title without the numbering that opens it ("2.1 Traces" -> "Traces").
std::string_view without_title_number(std::string_view text);

}  // namespace pagewright::markdown
