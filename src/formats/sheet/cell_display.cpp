// Cell values as a spreadsheet program shows them. Dates are written as ISO 8601 whatever
// pattern the format has: the pattern's locale-specific order would only confuse a reader of
// the Markdown.

#include <charconv>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "formats/sheet/cell_display.h"
#include "shared/core/number_text.h"
#include "shared/core/saturate.h"
#include "shared/core/text.h"

namespace ondrel::formats::sheet {

namespace {

constexpr std::uint64_t seconds_per_day = 86400;

// At least `width` digits, zero-padded.
void append_padded(std::string& out, std::uint64_t value, int width) {
  // Twenty-four chars hold any 64-bit value; 7 at width 2 gives "07", and a value longer than the
  // width is kept whole.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  for (auto digits = end - buffer; digits < width; ++digits) out.push_back('0');
  out.append(buffer, end);
}

std::string clock_text(std::uint64_t seconds) {
  std::string text;
  append_padded(text, seconds / 3600, 2);
  text.push_back(':');
  append_padded(text, (seconds % 3600) / 60, 2);
  text.push_back(':');
  append_padded(text, seconds % 60, 2);
  return text;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Proleptic Gregorian date of a day count relative to 1970-01-01.
CivilDate civil_from_days(std::int64_t days) {
  // Works in 146097-day eras of 400 years whose years start in March; 0 becomes 719468, era 4, doe
  // 135080, yoe 369, year 1969, doy 306, mp 10, giving day 1, month 1 and, as the month is at most
  // 2, year 1970.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<std::uint64_t>(days - era * 146097);
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {y + (m <= 2 ? 1 : 0), m, d};
}

std::string date_time_text(const FormattedDateTime& kind, double value, bool date1904) {
  if (!std::isfinite(value)) return format_general_number(value);
  if (kind.elapsed) {
    // 1.5 is 129600 seconds, shown as 36:00:00; a negative value gets a minus before its absolute
    // duration.
    const auto s = saturate_cast<std::uint64_t>(std::round(std::fabs(value) * 86400.0));
    return fmt::format("{}{}:{:02}:{:02}", value < 0 ? "-" : "", s / 3600, (s % 3600) / 60, s % 60);
  }
  if (!kind.has_date) {
    // Only the fraction counts: 1.25 and -0.25 both give 21600 seconds, 06:00:00; the modulo turns
    // a fraction rounded up to a full day into 00:00:00.
    const auto t = saturate_cast<std::uint64_t>(std::round(std::fabs(value - std::trunc(value)) * 86400.0));
    return clock_text(t % seconds_per_day);
  }
  // Below one day there is no date: with a time part 0.5 prints 12:00:00, otherwise the plain
  // number.
  if (std::fabs(value) < 1) return kind.has_time ? format_time_of_day(value) : format_general_number(value);
  if (value < 0 || value >= 2958466) return format_general_number(value);
  const double whole = std::trunc(value);
  auto day = static_cast<std::int64_t>(whole);
  auto secs = saturate_cast<std::uint64_t>(std::round((value - whole) * 86400.0));
  // A fraction rounding to 86400 seconds, as in 1.999999999, rolls over to midnight of the next
  // day.
  if (secs >= seconds_per_day) {
    ++day;
    secs = 0;
  }
  std::int64_t days_since_epoch;
  if (date1904) {
    days_since_epoch = day - 24107;
  } else {
    // The 1900 system counts a February 29 of 1900 that never was.
    if (whole == 60) return format_general_number(value);
    // Later serials lose one day, so 25569 maps to day 0, 1970-01-01; in the 1904 system 24107
    // maps there.
    days_since_epoch = day - 25568 - (day >= 60 ? 1 : 0);
  }
  const CivilDate date = civil_from_days(days_since_epoch);
  if (date.year < 1 || date.year > 9999) return format_general_number(value);
  std::string text;
  append_padded(text, static_cast<std::uint64_t>(date.year), 4);
  text.push_back('-');
  append_padded(text, date.month, 2);
  text.push_back('-');
  append_padded(text, date.day, 2);
  // Exact midnight is left out even when the format has a time part.
  if (kind.has_time && secs != 0) {
    text.push_back(' ');
    text += clock_text(secs);
  }
  return text;
}

// Printable ASCII passes clean_text unchanged; numbers nearly always are, so skip the copy.
void clean(std::string& text) {
  for (char c : text) {
    // Any byte outside 0x20..0x7E, including every byte of a multi-byte UTF-8 sequence whichever
    // way char is signed, sends the whole text through clean_text once.
    if (c < 0x20 || c > 0x7E) {
      text = clean_text(text);
      return;
    }
  }
}

}  // namespace

std::string format_general_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // A normal value that some decimal of at most 15 significant digits reads back as is that
  // decimal rounded to 15 digits, so the decimal, written plainly, is the answer.
  if (std::fabs(value) >= smallest_plain_number) {
    // Rebuilds the decimal from mantissa digits and scale: 1250 with scale 2 gives "12" and
    // fraction "50", trimmed to "12.5"; 5 with scale 3 has fewer digits than the scale, so "0", a
    // point, two padding zeros and "5" give "0.005".
    if (auto decimal = short_decimal(std::fabs(value))) {
      char buffer[32];
      std::string text = value < 0 ? "-" : "";
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, decimal->mantissa).ptr;
      const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
      const auto scale = static_cast<std::size_t>(decimal->scale);
      if (scale == 0) return text.append(digits);
      if (digits.size() > scale) {
        text.append(digits.substr(0, digits.size() - scale));
      } else {
        text.push_back('0');
      }
      std::string_view fraction = digits.size() > scale ? digits.substr(digits.size() - scale) : digits;
      while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
      // Zeros are trimmed before the point is written, so 300 with scale 2 prints just "3".
      if (fraction.empty()) return text;
      text.push_back('.');
      if (digits.size() < scale) text.append(scale - digits.size(), '0');
      return text.append(fraction);
    }
  }
  // Values below smallest_plain_number, or ones short_decimal rejects, take the general path.
  return general_number_text(value);
}

std::string format_time_of_day(double value) {
  const auto t = saturate_cast<std::uint64_t>(std::round(std::fabs(value) * 86400.0));
  return clock_text(t % seconds_per_day);
}

std::string format_number_cell(const NumberFormatSlot& slot, double value, bool date1904) {
  std::string text;
  if (!slot) {
    text = format_general_number(value);
  } else {
    FormattedNumber formatted = format_number(*slot, value);
    // General output is wrapped in the format's literal prefix and suffix; dates and times use the
    // original value; any other result is already final.
    if (const auto* general = std::get_if<FormattedGeneral>(&formatted)) {
      text = std::string(general->prefix) + format_general_number(general->value) + std::string(general->suffix);
    } else if (const auto* date_time = std::get_if<FormattedDateTime>(&formatted)) {
      text = date_time_text(*date_time, value, date1904);
    } else {
      text = std::move(std::get<std::string>(formatted));
    }
  }
  clean(text);
  return text;
}

std::string format_text_cell(const NumberFormatSlot& slot, std::string_view text) {
  if (slot) {
    // Only a text section's output is cleaned; with no slot or no section the text comes back
    // unchanged.
    if (auto shown = select_text_section(*slot, text)) return clean_text(*shown);
  }
  return std::string(text);
}

}  // namespace ondrel::formats::sheet
