#pragma once
// The error event sent to the maker's service, its batch wire form and the breadcrumbs.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"

namespace quillary::errreport {

// Facts about a file that failed to import; this program never fills it, pending files that
// carry one pass it on.
struct Fingerprint {
  std::optional<bool> is_encrypted;
  std::optional<std::int64_t> page_count;
  std::optional<std::int64_t> size;
  std::optional<std::string> magic;

  bool operator==(const Fingerprint&) const = default;
};

struct Breadcrumb {
  std::string at;  // RFC 3339, UTC, whole seconds
  std::string action;
  std::string object;  // left out of JSON when empty
  bool ok = false;
  std::int64_t duration_ms = 0;  // left out of JSON when 0

  bool operator==(const Breadcrumb&) const = default;
};

// Empty texts are left out of the JSON form, except error_code.
struct Event {
  std::string error_code;
  std::string error_chain;
  std::optional<Fingerprint> file_fingerprint;
  std::string paper_id;
  std::string app_version;
  std::string rag_version;
  std::string log_tail;
  std::vector<Breadcrumb> breadcrumbs;
  std::string client_time;

  bool operator==(const Event&) const = default;
};

std::string EncodeEvent(const Event& event);
runtime::Result<Event> DecodeEvent(std::string_view json);

struct Batch {
  std::vector<Event> events;

  // The JSON text {"events":[...]} compressed with gzip at the default level.
  runtime::Result<std::string> Gzip() const;
};

// RFC 3339 in UTC with whole seconds, as events and breadcrumbs carry times.
std::string utcSeconds(std::chrono::system_clock::time_point t);

}  // namespace quillary::errreport
