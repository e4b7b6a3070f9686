/*
 * Gives the settings record's derived values: the address to listen on, the host for local URLs,
 * provider effort values and numeric settings with fallbacks. Each integer accessor replaces a
 * zero or negative setting with a fixed default. The two optional retrieval settings fall back
 * only when unset, so an explicit value passes through as it is.
 */
#include "config/config.h"

#include "config/defaults.h"

namespace quillary::config {
namespace {

// A value that is not positive gives the fallback: secondsOrDefault(0, 15) and
// secondsOrDefault(-3, 15) both give 15 seconds.
std::chrono::seconds secondsOrDefault(std::int64_t value, std::int64_t fallback) {
  return std::chrono::seconds(value > 0 ? value : fallback);
}

}  // namespace

std::string ServerConfig::ListenHost() const {
  return host.empty() ? std::string(kDefaultListenHost) : host;
}

std::string ServerConfig::LocalURLHost() const {
  if (host.empty() || host == "0.0.0.0" || host == "::" || host == "[::]") return std::string(kDefaultListenHost);
  return host;
}

// Matching is exact and case-sensitive. "Low" or "medium" returns the level unchanged, and so does
// a known level whose configured value is empty: with high == "", EffortValue("high") gives
// "high".
std::string EffortConfig::EffortValue(std::string_view level) const {
  const std::string* configured = nullptr;
  if (level == "low") configured = &low;
  else if (level == "high") configured = &high;
  else if (level == "max") configured = &max;
  if (configured && !configured->empty()) return *configured;
  return std::string(level);
}

std::chrono::seconds RelayModelsConfig::LoginTimeout() const { return secondsOrDefault(login_timeout_sec, 15); }
std::chrono::seconds RelayModelsConfig::RefreshTimeout() const { return secondsOrDefault(refresh_timeout_sec, 12); }
std::chrono::seconds RelayModelsConfig::RefreshTTL() const { return secondsOrDefault(refresh_ttl_sec, 60); }

std::int64_t RetrievalConfig::TopKOrDefault() const { return top_k < 1 ? 10 : top_k; }
// Follows top_k when unset: with top_k 0 and read_page_size 0 this gives 10, and with top_k 25 it
// gives 25.
std::int64_t RetrievalConfig::ReadPageSizeOrDefault() const {
  return read_page_size < 1 ? TopKOrDefault() : read_page_size;
}
// Unlike the integer accessors above, an explicitly set zero or negative value is returned as it
// is.
double RetrievalConfig::SourceLimitOrDefault() const { return source_limit_min_score.value_or(0.1); }
std::int64_t RetrievalConfig::MaxSourcesOrDefault() const { return max_sources_per_turn.value_or(15); }

std::int64_t SkillConfig::MaxWriteBytesOrDefault() const { return max_write_bytes < 1 ? 524288 : max_write_bytes; }
std::int64_t SkillConfig::TrashRetentionDaysOrDefault() const {
  return trash_retention_days < 1 ? 30 : trash_retention_days;
}

std::int64_t ChatConfig::UserMemoryMaxRunesOrDefault() const {
  return user_memory_max_runes <= 0 ? 8000 : user_memory_max_runes;
}

}  // namespace quillary::config
