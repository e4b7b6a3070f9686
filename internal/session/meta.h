#pragma once
// The `meta.json` record of a session and its exact stored form.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace quillary::session {

using TimePoint = std::chrono::system_clock::time_point;

// A named branch kept from older records: its newest message and the message it hangs from.
struct LaneInfo {
  std::string leaf;
  std::string anchor;

  bool operator==(const LaneInfo&) const = default;
};

struct SessionMeta {
  std::string id;
  std::string title;
  bool pinned = false;
  // Absent only in hand-made records; written as the zero time then.
  std::optional<TimePoint> created_at;
  std::optional<TimePoint> updated_at;
  std::optional<TimePoint> archived_at;  // absent: not archived
  int version = 0;
  std::string active_leaf_id;
  std::map<std::string, LaneInfo> lanes;  // written in name order
  std::string model;
  std::string channel;
  std::string effort;

  bool operator==(const SessionMeta&) const = default;
};

// Every record this program creates or saves carries this version.
inline constexpr int kMetaVersion = 2;

// Compact JSON, keys in the stored order, empty optional members left out, times in UTC.
std::string marshal_meta(const SessionMeta& meta);

// Unknown keys are ignored and missing ones read as empty; anything that is not an object, a
// member of the wrong type or a bad time is an error.
runtime::Result<SessionMeta> parse_meta(std::string_view text);

}  // namespace quillary::session
