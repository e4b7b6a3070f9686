/*
 * Writes and reads HTTP dates using fixed English name tables and a small cursor, so nothing
 * depends on the process locale. parse_http_date tries the three layouts in turn, each a chain of
 * Scanner steps that must use up the whole text. It then checks the clock fields and lets timegm
 * catch days past the end of a month. http_date formats from gmtime_r using the same tables.
 */
#include "httpd/http_dates.h"

#include <array>

#include <fmt/format.h>

namespace quillary::httpd {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads one of the fixed layouts from the front; every step fails without moving on a mismatch.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : rest_(text) {}

  bool literal(std::string_view want) {
    if (!rest_.starts_with(want)) return false;
    rest_.remove_prefix(want.size());
    return true;
  }
  // Exactly `count` digits; a leading space stands for a zero where the layout pads with one.
  bool number(std::size_t count, int& out, bool space_padded = false) {
    if (rest_.size() < count) return false;
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = rest_[i];
      if (space_padded && i == 0 && c == ' ') continue;
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    rest_.remove_prefix(count);
    return true;
  }
  template <std::size_t N>
  bool name(const std::array<std::string_view, N>& names, int& index) {
    for (std::size_t i = 0; i < N; ++i) {
      if (literal(names[i])) {
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  bool clock(std::tm& tm) {
    return number(2, tm.tm_hour) && literal(":") && number(2, tm.tm_min) && literal(":") && number(2, tm.tm_sec);
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

std::optional<std::tm> imf_fixdate(std::string_view text) {
  Scanner s(text);
  std::tm tm{};
  int day = 0;
  // The weekday name must be present but is never compared with the date itself.
  if (s.name(kDays, day) && s.literal(", ") && s.number(2, tm.tm_mday) && s.literal(" ") && s.name(kMonths, tm.tm_mon) &&
      s.literal(" ") && s.number(4, tm.tm_year) && s.literal(" ") && s.clock(tm) && s.literal(" GMT") && s.done()) {
    // tm_year counts from 1900, so "1994" is stored as 94.
    tm.tm_year -= 1900;
    return tm;
  }
  return std::nullopt;
}

std::optional<std::tm> rfc850_date(std::string_view text) {
  Scanner s(text);
  std::tm tm{};
  int day = 0;
  if (s.name(kLongDays, day) && s.literal(", ") && s.number(2, tm.tm_mday) && s.literal("-") &&
      s.name(kMonths, tm.tm_mon) && s.literal("-") && s.number(2, tm.tm_year) && s.literal(" ") && s.clock(tm) &&
      s.literal(" GMT") && s.done()) {
    // Two digits: 69 to 99 are the last century.
    if (tm.tm_year < 69) tm.tm_year += 100;
    // Example: "06-Nov-94" keeps tm_year 94, meaning 1994, while "05" has become 105, meaning
    // 2005.
    return tm;
  }
  return std::nullopt;
}

std::optional<std::tm> asctime_date(std::string_view text) {
  Scanner s(text);
  std::tm tm{};
  int day = 0;
  // The day is space-padded in this layout: "Nov  6" reads " 6" as 6.
  if (s.name(kDays, day) && s.literal(" ") && s.name(kMonths, tm.tm_mon) && s.literal(" ") &&
      s.number(2, tm.tm_mday, true) && s.literal(" ") && s.clock(tm) && s.literal(" ") && s.number(4, tm.tm_year) &&
      s.done()) {
    tm.tm_year -= 1900;
    return tm;
  }
  return std::nullopt;
}

}  // namespace

std::string http_date(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The modulo keeps each table index in range.
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[tm.tm_wday % 7], tm.tm_mday, kMonths[tm.tm_mon % 12],
                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  auto tm = imf_fixdate(text);
  if (!tm) tm = rfc850_date(text);
  if (!tm) tm = asctime_date(text);
  // Two digits allow days up to 99 and seconds up to 99; the checks here refuse hour 24, second 60
  // and day 0, and the month's length is checked after timegm.
  if (!tm || tm->tm_hour > 23 || tm->tm_min > 59 || tm->tm_sec > 59 || tm->tm_mday < 1) return std::nullopt;
  // Saved before timegm, which normalizes the tm in place.
  const int month = tm->tm_mon;
  const int mday = tm->tm_mday;
  std::time_t t = ::timegm(&*tm);
  // timegm rolls 31 February over into March: such a date is not a date.
  if (tm->tm_mon != month || tm->tm_mday != mday) return std::nullopt;
  return t;
}

}  // namespace quillary::httpd
