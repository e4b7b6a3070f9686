/*
 * Formats and parses the fixed-width UTC stamp that begins trash entry names. formatTrashTimestamp
 * pads every field to a 26-character stamp. trashTimestamp checks the separators at fixed offsets
 * and reads each field's digits. It then validates the calendar date and clock fields and rebuilds
 * the time, clamping at the clock's range.
 */
#include "skill/trash_time.h"

#include <fmt/format.h>

namespace quillary::skill {

namespace chr = std::chrono;

namespace {

constexpr size_t kStampLength = 26;  // 20250301T142233.000000007Z

// Reads no bounds itself; callers pass only offsets inside a stamp already checked to be 26
// characters. Nine digits at most fit in an unsigned.
std::optional<unsigned> digits(std::string_view text, size_t pos, size_t count) {
  unsigned value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

}  // namespace

std::string formatTrashTimestamp(chr::system_clock::time_point at) {
  auto ns = chr::time_point_cast<chr::nanoseconds>(at);
  // floor rather than truncation keeps the day right for times before 1970.
  auto day = chr::floor<chr::days>(ns);
  chr::year_month_day date{day};
  chr::hh_mm_ss<chr::nanoseconds> clock_time{ns - day};
  return fmt::format("{:04d}{:02d}{:02d}T{:02d}{:02d}{:02d}.{:09d}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock_time.hours().count(),
                     clock_time.minutes().count(), clock_time.seconds().count(), clock_time.subseconds().count());
}

std::optional<chr::system_clock::time_point> trashTimestamp(std::string_view entry_name) {
  // The stamp holds no "-", so the first dash ends it.
  size_t dash = entry_name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view stamp = entry_name.substr(0, dash);
  // Offsets: "T" at 8, "." at 15 and "Z" at 25, as in "20250301T142233.000000007Z".
  if (stamp.size() != kStampLength || stamp[8] != 'T' || stamp[15] != '.' || stamp[25] != 'Z') return std::nullopt;
  auto year = digits(stamp, 0, 4), month = digits(stamp, 4, 2), day = digits(stamp, 6, 2);
  auto hour = digits(stamp, 9, 2), minute = digits(stamp, 11, 2), second = digits(stamp, 13, 2);
  auto fraction = digits(stamp, 16, 9);
  if (!year || !month || !day || !hour || !minute || !second || !fraction) return std::nullopt;
  chr::year_month_day date{chr::year(static_cast<int>(*year)), chr::month(*month), chr::day(*day)};
  // date.ok() rejects dates such as February 30; the hour, minute and second limits reject 24, 60
  // and 60.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  // Whole seconds fit any four-digit year; nanoseconds since 1970 only reach about 1678 to 2262.
  chr::sys_seconds seconds = chr::sys_days(date) + chr::hours(*hour) + chr::minutes(*minute) + chr::seconds(*second);
  using Point = chr::system_clock::time_point;
  // The one-second margins leave room for the fraction added below, which is under a second, so
  // the final sum never leaves the clock's range.
  constexpr auto kMinSeconds = chr::duration_cast<chr::seconds>(Point::min().time_since_epoch()) + chr::seconds(1);
  constexpr auto kMaxSeconds = chr::duration_cast<chr::seconds>(Point::max().time_since_epoch()) - chr::seconds(1);
  if (seconds.time_since_epoch() < kMinSeconds) return Point::min();
  if (seconds.time_since_epoch() > kMaxSeconds) return Point::max();
  return Point(chr::duration_cast<Point::duration>(seconds.time_since_epoch() + chr::nanoseconds(*fraction)));
}

}  // namespace quillary::skill
