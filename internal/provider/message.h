#pragma once
// One conversation message: what is sent to a chat-completions backend and, unchanged, one line
// of a session's store. Members are declared in the order of their JSON keys (message_json.h).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rag/sources/source.h"
#include "refcheck/entry_check.h"

namespace quillary::provider {

// "system", "user", "assistant", "tool"; a compaction summary entry has the empty role.
using Role = std::string;
inline constexpr const char* kRoleSystem = "system";
inline constexpr const char* kRoleUser = "user";
inline constexpr const char* kRoleAssistant = "assistant";
inline constexpr const char* kRoleTool = "tool";

// A call requested by the model. `arguments` is the model's JSON text, passed on byte for byte.
struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;

  bool operator==(const ToolCall&) const = default;
};

// Token counts of one completion.
struct Usage {
  std::int64_t prompt_tokens = 0;
  std::int64_t completion_tokens = 0;
  std::int64_t cache_hit_tokens = 0;
  std::int64_t cache_miss_tokens = 0;

  bool operator==(const Usage&) const = default;
};

struct ContextSegment {
  std::string key;
  std::string label;
  std::int64_t tokens = 0;
  double percent = 0;  // one decimal

  bool operator==(const ContextSegment&) const = default;
};

struct ContextStats {
  std::int64_t total_tokens = 0;
  std::int64_t context_window = 0;  // omitted when zero
  std::vector<ContextSegment> segments;
  double cache_hit_rate = 0;  // omitted when zero

  bool operator==(const ContextStats&) const = default;
};

// Citation statistics of an answer; every member is omitted when empty.
struct CiteStats {
  int normalized = 0;
  int stripped = 0;
  int illegal = 0;
  bool zero_cite = false;
  bool refusal_zero = false;

  bool operator==(const CiteStats&) const = default;
};

// A file of the session folder that belongs to a message.
struct MessageAsset {
  std::string kind;
  std::string name;
  std::string path;
  std::int64_t size = 0;  // omitted when zero

  bool operator==(const MessageAsset&) const = default;
};

// A file produced for a message, kept in the session folder.
struct Artifact {
  std::string id;
  std::string kind;
  std::string name;
  std::string path;
  std::int64_t size = 0;                    // omitted when zero
  std::map<std::string, std::string> meta;  // omitted when empty

  bool operator==(const Artifact&) const = default;
};

struct Message {
  Role role;
  std::string content;
  std::string thinking;
  std::vector<ToolCall> tool_calls;
  std::string tool_call_id;  // on a "tool" message: the id of the call it answers
  std::string name;          // on a "tool" message: the tool's name
  std::chrono::system_clock::time_point timestamp{};
  // Zone offset the timestamp is written with. Empty means the local zone of this machine; a
  // message read back keeps the offset it was stored with, so it is written back unchanged.
  std::optional<std::chrono::seconds> timestamp_offset;
  std::string model;
  std::optional<Usage> usage;
  std::optional<ContextStats> context_stats;
  std::vector<std::string> images;      // stored references of images the user attached
  std::vector<std::string> image_refs;  // page-image file paths attached by the agent
  std::vector<MessageAsset> assets;
  std::string id;         // 16 lower-case hex characters, assigned by the session
  std::string parent_id;  // the entry this one follows in the message tree
  std::string kind;       // "msg" or "summary"
  std::string first_kept_id;
  std::vector<rag::sources::Source> sources;
  std::optional<CiteStats> cite;
  std::vector<Artifact> artifacts;
  std::vector<refcheck::EntryCheck> ref_checks;

  bool operator==(const Message&) const = default;
};

inline constexpr const char* kKindMessage = "msg";
inline constexpr const char* kKindSummary = "summary";

}  // namespace quillary::provider
