/*
 * Formats doubles with std::to_chars, choosing fixed or scientific notation by magnitude, and
 * parses them back with std::from_chars. general_number_text first rounds through a 15-digit
 * scientific string.
 */
#include "shared/core/number_text.h"

#include <charconv>
#include <cmath>

namespace ondrel {

std::string number_text(double value) {
  // NaN and the infinities get their own spellings before to_chars is reached.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[400];
  const double magnitude = std::fabs(value);
  // Zero of either sign takes the fixed path, which keeps the sign, so -0.0 gives "-0".
  if (magnitude == 0 || (magnitude >= smallest_plain_number && magnitude < largest_plain_number)) {
    const auto plain = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, plain.ptr);
  }
  // "3e-104" as spreadsheets write it: "3E-104"; the exponent keeps at least two digits.
  const auto scientific = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, scientific.ptr);
  if (const auto e = text.find('e'); e != std::string::npos) text[e] = 'E';
  return text;
}

std::string general_number_text(double value) {
  if (!std::isfinite(value)) return number_text(value);
  char buffer[64];
  // Precision 14 after the point means 15 significant digits: 8.200000000000001 is written as
  // 8.20000000000000e+00 and reads back as 8.2.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  double rounded = value;
  if (std::from_chars(buffer, written.ptr, rounded).ec != std::errc()) rounded = value;
  return number_text(rounded);
}

std::optional<double> parse_number_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // A partial parse is refused, so "1 " or "12%" give nothing.
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace ondrel
