#include "runtime/format.h"

#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "runtime/utf8.h"

namespace quillary::runtime {
namespace {

bool printable(char32_t c) {
  if (c < 0x20 || c == 0x7f) return false;
  if (c >= 0x80 && c < 0xa0) return false;
  if (c == 0xad || c == 0x2028 || c == 0x2029 || c == 0xfeff) return false;
  if (c >= 0xfff9 && c <= 0xfffb) return false;
  return true;
}

// Fraction digits of `value` below `scale` (a power of ten), trailing zeros dropped.
std::string fraction(long long value, long long scale) {
  std::string digits;
  for (long long s = scale / 10; s > 0; s /= 10) digits += char('0' + (value / s) % 10);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits.empty() ? "" : "." + digits;
}

}  // namespace

std::string display_url(std::string_view url) {
  std::string_view head = url.substr(0, url.find_first_of("?#"));
  std::size_t authority = 0;
  if (auto scheme_end = head.find("://"); scheme_end != std::string_view::npos) {
    authority = scheme_end + 3;
  } else if (head.starts_with("//")) {
    authority = 2;
  }
  std::size_t path = head.find('/', authority);
  std::string_view host = head.substr(authority, path == std::string_view::npos ? std::string_view::npos : path - authority);
  if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  std::string out(head.substr(0, authority));
  out += host;
  if (path != std::string_view::npos) out += head.substr(path);
  return out;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    auto decoded = decode_utf8(text.substr(i));
    if (!decoded) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    auto [c, len] = *decoded;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (printable(c)) {
          out.append(text.substr(i, len));
        } else if (c < 0x80) {
          out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
        } else if (c < 0x10000) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string format_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

std::string format_duration(std::chrono::nanoseconds d) {
  long long ns = d.count();
  if (ns == 0) return "0s";
  std::string sign = ns < 0 ? "-" : "";
  unsigned long long u = ns < 0 ? 0ULL - static_cast<unsigned long long>(ns) : static_cast<unsigned long long>(ns);
  if (u < 1000) return sign + std::to_string(u) + "ns";
  if (u < 1000000) return sign + std::to_string(u / 1000) + fraction(u % 1000, 1000) + "\u00b5s";
  if (u < 1000000000) return sign + std::to_string(u / 1000000) + fraction(u % 1000000, 1000000) + "ms";
  unsigned long long secs = u / 1000000000;
  std::string sec_text = std::to_string(secs % 60) + fraction(u % 1000000000, 1000000000) + "s";
  if (secs < 60) return sign + sec_text;
  unsigned long long mins = secs / 60;
  if (mins < 60) return sign + std::to_string(mins) + "m" + sec_text;
  return sign + std::to_string(mins / 60) + "h" + std::to_string(mins % 60) + "m" + sec_text;
}

std::string format_rfc3339(std::chrono::system_clock::time_point t, bool utc) {
  auto ns_total = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  long long secs = ns_total / 1000000000;
  long long nanos = ns_total % 1000000000;
  if (nanos < 0) {
    nanos += 1000000000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  long offset = 0;
  if (utc) {
    gmtime_r(&tt, &tm);
  } else {
    localtime_r(&tt, &tm);
    offset = tm.tm_gmtoff;
  }
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  out += fraction(nanos, 1000000000);
  if (offset == 0) {
    out += 'Z';
  } else {
    char s = offset < 0 ? '-' : '+';
    long a = offset < 0 ? -offset : offset;
    out += fmt::format("{}{:02}:{:02}", s, a / 3600, (a % 3600) / 60);
  }
  return out;
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view s) {
  auto digits = [&](size_t pos, size_t n) -> std::optional<int> {
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second || s.size() < 20) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' ||
      s[16] != ':')
    return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  size_t pos = 19;
  long long nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    long long scale = 100000000;
    size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  long offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    auto oh = digits(pos + 1, 2), om = digits(pos + 4, 2);
    if (!oh || !om || pos + 6 > s.size() || s[pos + 3] != ':') return std::nullopt;
    offset = (*oh * 3600 + *om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  using namespace std::chrono;
  auto ymd = year_month_day{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  if (!ymd.ok()) return std::nullopt;
  auto secs = (sys_days{ymd} + hours{*hour} + minutes{*minute} + seconds{*second} - seconds{offset})
                  .time_since_epoch()
                  .count();
  // The clock counts nanoseconds in 64 bits: times it cannot hold are refused, not wrapped.
  constexpr long long kMaxSeconds = std::numeric_limits<long long>::max() / 1000000000 - 1;
  if (secs > kMaxSeconds || secs < -kMaxSeconds) return std::nullopt;
  auto tp = sys_seconds{seconds{secs}};
  return time_point_cast<system_clock::duration>(tp + nanoseconds{nanos});
}

}  // namespace quillary::runtime
