#pragma once
// Spreadsheet number format codes: the parsed form of a code ("#,##0.00;[Red](#,##0.00)") and
// its application to a cell value. Parsing is strict: a code with anything not understood is
// refused as a whole and the caller falls back to General.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ondrel::formats::sheet {

enum class DigitRole : std::uint8_t { Integer, Fraction, Exponent, Numerator, Denominator };

struct FormatToken {
  enum class Kind : std::uint8_t { Digit, DecimalPoint, Percent, Literal, DigitRun, Comma, Exponent, Slash, TextValue, Space };
  Kind kind = Kind::Literal;
  char placeholder = 0;          // Digit: '0', '#' or '?'
  DigitRole role = DigitRole::Integer;
  std::string text;              // Literal, DigitRun
  bool shows_plus = false;       // Exponent
  bool operator==(const FormatToken&) const = default;
};

enum class ConditionOp : std::uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

struct Condition {
  ConditionOp op = ConditionOp::Less;
  double threshold = 0;
};

struct GeneralSection {
  std::string prefix;
  std::string suffix;
};

struct DateTimeSection {
  bool has_date = false;
  bool has_time = false;
  bool elapsed = false;
};

struct NumberSection {
  std::optional<std::uint64_t> fixed_denominator;
  std::vector<FormatToken> tokens;
  std::size_t integer_digits = 0;
  std::size_t fraction_digits = 0;
  std::size_t numerator_digits = 0;
  std::size_t denominator_digits = 0;
  std::uint32_t thousands_scale = 0;
  std::uint32_t percent_count = 0;
  bool grouping = false;
  bool has_exponent = false;
  // The placeholders of each role in token order, kept so rendering need not collect them.
  std::vector<char> integer_placeholders;
  std::vector<char> fraction_placeholders;
  std::vector<char> exponent_placeholders;
  std::vector<char> numerator_placeholders;
  std::vector<char> denominator_placeholders;
  // Only digit placeholders and at most one decimal point ("0", "#,##0.00"): the commonest
  // sections, rendered without walking the tokens.
  bool digits_only = false;
  bool decimal_point = false;
};

struct TextSection {
  std::vector<FormatToken> tokens;
  std::size_t text_values = 0;  // '@' tokens: each writes the cell's text
};

struct FormatSection {
  std::optional<Condition> condition;
  std::variant<GeneralSection, DateTimeSection, NumberSection, TextSection> body;
  // Bytes the section writes whatever the value: its literal text and spaces (a General
  // section's prefix and suffix). Every cell shown through it repeats them.
  std::size_t literal_bytes = 0;
};

struct NumberFormat {
  std::vector<FormatSection> sections;  // 1 to 4
  bool writes_literal_text = false;     // some section has literal_bytes; most formats have none
};

// Longer codes are unsupported: spreadsheet programs write none, and a code's length bounds
// what it writes into each cell besides its literal text.
inline constexpr std::size_t max_format_code_chars = 255;

// None when the code is unsupported.
std::optional<NumberFormat> parse_number_format(std::string_view code);
std::optional<FormatSection> parse_format_section(std::string_view section);
void push_literal_char(std::vector<FormatToken>& tokens, char32_t ch);

// What applying a format to a number gives: a General rendering with affixes, a date/time the
// cell display renders itself, or finished text.
struct FormattedGeneral {
  double value = 0;
  std::string_view prefix;
  std::string_view suffix;
};
struct FormattedDateTime {
  bool has_date = false;
  bool has_time = false;
  bool elapsed = false;
};
using FormattedNumber = std::variant<FormattedGeneral, FormattedDateTime, std::string>;

FormattedNumber format_number(const NumberFormat& format, double value);
// The section format_number renders `value` with; none when no section applies.
const FormatSection* section_for_number(const NumberFormat& format, double value);
// The text through the format's text section; none when the format has no say over text.
std::optional<std::string> select_text_section(const NumberFormat& format, std::string_view text);

// x > 0 written as mantissa / 10^scale with a mantissa below 10^15, when such a decimal reads
// back as x exactly (as the values a spreadsheet stores mostly do); none otherwise. Such a
// decimal is x rounded to 15 significant digits, found without a conversion to text.
struct ShortDecimal {
  std::uint64_t mantissa = 0;
  int scale = 0;
};
std::optional<ShortDecimal> short_decimal(double x);

// Internal steps, exposed for tests.
struct RoundedDigits {
  std::string integer_digits;
  std::string fraction_digits;
};
std::optional<RoundedDigits> round_decimal_digits(double x, std::size_t decimals);
std::vector<std::string> distribute_digits(std::string_view digits, const std::vector<char>& placeholders);

}  // namespace ondrel::formats::sheet
