/*
 * Serves announcements from a shared feed that is cached for kAnnouncementTTL and drops those
 * whose end time has passed; RFC 3339 times are parsed by hand. snapshot holds the feed mutex
 * across the fetch, so concurrent callers wait for one fetch and share its cache. The first-run
 * marker file is written by CompleteFirstRun and read by FirstRunNeeded, which compares the
 * recorded major version with the running one.
 */
#include "announcements/announcements.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "account/client.h"
#include "account/session_store.h"
#include "account/wire.h"
#include "runtime/file.h"
#include "runtime/json.h"
#include "update/version.h"

namespace quillary::announcements {
namespace {

// Parses exactly n decimal digits at pos into out. It returns false if the digits run past the end
// or if any character is not a digit.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::string trimSpace(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string_view::npos) return "";
  auto e = s.find_last_not_of(" \t\r\n\v\f");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::optional<WallTime> parseRFC3339(std::string_view s) {
  int Y, M, D, h, m, sec;
  // The fixed 19-character date-time prefix is checked first. size < 20 requires at least one more
  // byte, because a zone is mandatory.
  if (!digits(s, 0, 4, Y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, M) || s[7] != '-' ||
      !digits(s, 8, 2, D) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, m) || s[16] != ':' || !digits(s, 17, 2, sec)) {
    return std::nullopt;
  }
  // Only ranges are checked: day 31 passes for any month, and second 60 passes for a leap second.
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60) return std::nullopt;
  std::size_t pos = 19;
  std::chrono::nanoseconds frac{0};
  // Fraction digits after the ninth are read past but ignored; fewer digits are scaled up, so ".5"
  // becomes 500000000 ns.
  if (pos < s.size() && s[pos] == '.') {
    std::size_t start = ++pos;
    long long ns = 0;
    int scale = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (scale < 9) ns = ns * 10 + (s[pos] - '0'), ++scale;
      ++pos;
    }
    if (pos == start) return std::nullopt;
    while (scale++ < 9) ns *= 10;
    frac = std::chrono::nanoseconds(ns);
  }
  int offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    // The offset must be a full ±hh:mm. For example, "+08:00" gives 28800 seconds, which is
    // subtracted to reach UTC.
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om)) {
      return std::nullopt;
    }
    offset = (s[pos] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  // timegm reads the fields as UTC, so the zone enters only through offset. For example,
  // 11:04:05+08:00 becomes 03:04:05Z.
  std::time_t t = ::timegm(&tm);
  return WallTime(std::chrono::seconds(t - offset)) +
         std::chrono::duration_cast<WallTime::duration>(frac);
}

std::string rfc3339Local(WallTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  // tm_gmtoff is the local offset east of UTC in seconds. For example, -19800 prints as "-05:30".
  long off = tm.tm_gmtoff;
  if (off == 0) return std::string(buf) + "Z";
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  return fmt::format("{}{}{:02}:{:02}", buf, sign, off / 3600, (off % 3600) / 60);
}

std::vector<account::Announcement> activeOnly(const std::vector<account::Announcement>& list, WallTime now) {
  std::vector<account::Announcement> out;
  for (const auto& a : list) {
    // An empty or unparseable ends_at keeps the announcement. One that ends exactly at now is also
    // kept.
    auto ends = a.ends_at.empty() ? std::nullopt : parseRFC3339(a.ends_at);
    if (ends && *ends < now) continue;
    out.push_back(a);
  }
  return out;
}

std::vector<account::Announcement> snapshot(AnnouncementFeed& feed, const account::Client* client,
                                            const std::string& token, WallTime now) {
  if (!client || token.empty()) return {};
  std::lock_guard lock(feed.mu);
  // Within the TTL the cache is served without a fetch, but the filter still runs against the new
  // now, so items can expire between fetches.
  if (feed.fetchedAt && now - *feed.fetchedAt < kAnnouncementTTL) return activeOnly(feed.cache, now);
  // A context of its own: a client that goes away does not waste the fetch for the others.
  auto fresh = client->Announcements(runtime::Context().with_timeout(std::chrono::seconds(5)), token);
  // A failed fetch leaves fetchedAt unchanged, so the next call tries again instead of waiting out
  // the TTL.
  if (!fresh) return activeOnly(feed.cache, now);
  feed.cache = std::move(*fresh);
  feed.fetchedAt = now;
  return activeOnly(feed.cache, now);
}

bool FirstRunNeeded(const std::string& version, const std::filesystem::path& marker) {
  // "dev" in any letter case, or a version that does not parse, never needs the flow. A missing or
  // unreadable marker, a marker that is not a JSON object, or one without a version always does.
  std::string v = trimSpace(version);
  std::string lower = v;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "dev") return false;
  auto current = update::ParseVersion(v);
  if (!current) return false;
  auto data = runtime::read_file(marker, 64 * 1024);
  if (!data) return true;
  auto j = runtime::parse_json(*data);
  if (!j || !j->is_object()) return true;
  auto done = update::ParseVersion(runtime::value_or<std::string>(*j, "version", ""));
  if (!done) return true;
  // Only a rise in the major version counts. For example, marker 1.9.0 with running version 2.0.0
  // compares 1 < 2, so the flow is due; 1.2.0 to 1.9.0 is not.
  return (*done)[0] < (*current)[0];
}

runtime::Result<void> CompleteFirstRun(const std::string& version, const std::filesystem::path& marker, WallTime now) {
  auto parsed = update::ParseVersion(version);
  // The marker records the full version, its major number (0 when the version does not parse) and
  // the local time of completion.
  nlohmann::ordered_json state{{"welcomed_at", rfc3339Local(now)},
                               {"version", version},
                               {"major", parsed ? (*parsed)[0] : 0}};
  if (auto r = runtime::write_file_atomic(marker, state.dump()); !r) {
    return runtime::fail(r.error().rewrap("firstrun: 写标记: " + r.error().message()));
  }
  return {};
}

}  // namespace quillary::announcements
