#pragma once
// Announcements of the account service (cached for 30 minutes, expired ones hidden) and the
// first-run marker that decides whether the welcome flow is due.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/types.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::account {
class Client;
}

namespace quillary::announcements {

using WallTime = std::chrono::system_clock::time_point;

struct AnnouncementFeed {
  std::mutex mu;
  std::vector<account::Announcement> cache;
  std::optional<WallTime> fetchedAt;
};

inline constexpr std::chrono::minutes kAnnouncementTTL{30};

// The announcements to show: fetched at most once per 30 minutes; a failed fetch serves the
// old cache. Nothing is fetched without a client or a token.
std::vector<account::Announcement> snapshot(AnnouncementFeed& feed, const account::Client* client,
                                            const std::string& token, WallTime now);
// Keeps the order; drops only those whose ends_at parses and lies before `now`.
std::vector<account::Announcement> activeOnly(const std::vector<account::Announcement>& list, WallTime now);

// "2006-01-02T15:04:05[.frac](Z|±hh:mm)"; none when the text is not of that form.
std::optional<WallTime> parseRFC3339(std::string_view text);
// Local time with whole seconds and the zone offset ("Z" when it is zero).
std::string rfc3339Local(WallTime t);

bool FirstRunNeeded(const std::string& version, const std::filesystem::path& marker);
runtime::Result<void> CompleteFirstRun(const std::string& version, const std::filesystem::path& marker, WallTime now);

}  // namespace quillary::announcements
