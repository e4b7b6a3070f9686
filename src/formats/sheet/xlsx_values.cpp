/*
 * Parses the text forms of SpreadsheetML attribute and cell values into unsigned integers,
 * booleans, zero-based cell references and doubles. Bad text gives an empty optional rather than
 * an error, except for booleans, where anything not accepted reads as false. Cell numbers take an
 * exact fast path for short plain decimals. They fall back to from_chars for exponents, long digit
 * strings, inf and NaN, with one leading sign read in front and applied afterwards.
 */
#include <charconv>
#include <limits>

#include "formats/sheet/xlsx_values.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::sheet {

namespace {

// The digit loop refuses signs, inner spaces and any other character before from_chars runs.
// from_chars then reports overflow, such as "4294967296" for uint32, which gives no value.
template <class Int>
std::optional<Int> parse_unsigned(std::string_view text) {
  text = utf8::trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) { return parse_unsigned<std::uint32_t>(text); }
std::optional<std::uint64_t> parse_u64(std::string_view text) { return parse_unsigned<std::uint64_t>(text); }

// Only "true" or "1" after trimming read as true. "false", "0", empty text and anything else read
// as false.
bool parse_bool_attribute(std::string_view text) {
  text = utf8::trim_white_space(text);
  return text == "true" || text == "1";
}

// Column letters are read in either case as bijective base 26: "AB" is 1*26 + 2 = 28, column index
// 27. Both limits are checked after each character, so neither sum can overflow: the column stops
// at 16384 and the row at 1048576.
std::optional<CellRef> parse_cell_ref(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t column = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    if (column > 16384) return std::nullopt;
    ++i;
  }
  if (i == 0) return std::nullopt;
  std::string_view digits = text.substr(i);
  // A "+" may stand between the letters and the digits, so "B+7" reads as B7.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t row = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    row = row * 10 + static_cast<std::uint64_t>(c - '0');
    if (row > 1'048'576) return std::nullopt;
  }
  // Rows are one-based in the text, so row 0 is refused before both parts are made zero-based.
  if (row == 0) return std::nullopt;
  return CellRef{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(column - 1)};
}

namespace {

// Digits with at most one point and at most 15 significant digits, such as "125003.25": the
// integer of those digits and the power of ten to divide it by are both held exactly, so one
// correctly rounded division gives the nearest double, as from_chars would.
std::optional<double> parse_short_decimal(std::string_view text) {
  // Only exact powers are held. 1e22 is the largest power of ten a double holds exactly, which
  // bounds the decimals at 22.
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* const start = p;
  std::uint64_t mantissa = 0;  // wraps for long inputs, which are refused below
  while (p != end && *p == '0') ++p;
  const char* const integer = p;
  for (; p != end && digit(*p); ++p) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
  // Leading zeros were skipped, so counting starts at the first nonzero digit: "00012" counts 2.
  std::size_t significant = static_cast<std::size_t>(p - integer);
  std::size_t decimals = 0;
  bool any_digit = p != start;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    // Zeros right after the point are places, not significant digits, when nothing came before.
    if (significant == 0) {
      while (p != end && *p == '0') ++p;
    }
    const char* const digits = p;
    for (; p != end && digit(*p); ++p) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    significant += static_cast<std::size_t>(p - digits);
    decimals = static_cast<std::size_t>(p - fraction);
    any_digit = any_digit || p != fraction;
  }
  // For example, "125003.25" gives mantissa 12500325 with 2 decimals, hence 12500325 / 1e2. ".5"
  // gives 5 / 1e1, and "5." gives 5 with no decimals. "." has no digit and falls through, as does
  // "0.0000000000000000000000001" with its 25 decimals.
  if (p != end || !any_digit || significant > 15 || decimals >= std::size(powers)) return std::nullopt;
  return static_cast<double>(mantissa) / powers[decimals];
}

}  // namespace

// One sign is taken here because from_chars accepts no "+". A second sign, as in "+-1", is
// refused.
std::optional<double> parse_cell_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  if (auto value = parse_short_decimal(text)) return negative ? -*value : *value;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text, such as the second point of "1.2.3", makes the number invalid.
  if (end != text.data() + text.size()) return std::nullopt;
  // from_chars leaves the value untouched when out of range, so it is set here from the exponent's
  // sign: "1e-400" gives 0 and "1e400" gives infinity.
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as a spreadsheet would store them.
    bool tiny = text.find_first_of("eE") != std::string_view::npos && text.find("e-") != std::string_view::npos;
    tiny = tiny || text.find("E-") != std::string_view::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // Negating after parsing keeps "-0" as negative zero and "-inf" as negative infinity.
  return negative ? -value : value;
}

}  // namespace ondrel::formats::sheet
