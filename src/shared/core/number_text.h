#pragma once
// Numbers read from documents as a reader shows them: the fewest digits that mean the value,
// in plain decimal notation where that stays short, in exponent form ("3E-104", "1.5E+21")
// for very small and very large magnitudes, where plain digits would run to hundreds.

#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

// Plain notation from 1e-6 up to (not including) 1e21, and for zero.
inline constexpr double smallest_plain_number = 1e-6;
inline constexpr double largest_plain_number = 1e21;

// The shortest digits that read back as `value`. "-0" for negative zero; "NaN", "inf", "-inf".
std::string number_text(double value);

// The value as a spreadsheet's General format shows it: rounded to 15 significant digits
// first, so that 4.4000000000000004 and 8.200000000000001 show as 4.4 and 8.2.
std::string general_number_text(double value);

// A text that is wholly a decimal number ("4.4000000000000004", "-1e5"), as that number.
std::optional<double> parse_number_text(std::string_view text);

}  // namespace ondrel
