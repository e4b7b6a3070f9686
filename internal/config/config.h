#pragma once
// The settings record of quillary: one member per table of settings.toml, read by Load (file,
// then PAPER_ environment overrides, legacy-host rewrite, state-folder defaults, validation)
// and written back by Save.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace quillary::config {

using runtime::Error;
using runtime::Result;

struct ServerConfig {
  std::string host;
  std::int64_t port = 0;
  std::string wps_addon_dir;
  std::string launcher_dir;
  std::string website;

  // The address to listen on: loopback when no host is set.
  std::string ListenHost() const;
  // The host the program's own URLs name: loopback when unset or when listening on all interfaces.
  std::string LocalURLHost() const;
  bool operator==(const ServerConfig&) const = default;
};

struct ChannelModelConfig {
  std::string id;
  std::int64_t context_window = 0;
  bool vision = false;
  std::optional<bool> effort;
  std::vector<std::string> efforts;
  std::vector<std::string> discovered_efforts;
  std::map<std::string, std::string> effort_map;

  bool operator==(const ChannelModelConfig&) const = default;
};

struct ChannelConfig {
  std::string name;
  std::string base_url;
  std::string api_key;
  std::vector<ChannelModelConfig> models;

  bool operator==(const ChannelConfig&) const = default;
};

struct EffortConfig {
  std::string low;
  std::string high;
  std::string max;

  // The provider-side value of a level: the configured one for low/high/max, else the level.
  std::string EffortValue(std::string_view level) const;
  bool operator==(const EffortConfig&) const = default;
};

struct RelayModelsConfig {
  std::int64_t login_timeout_sec = 0;
  std::int64_t refresh_timeout_sec = 0;
  std::int64_t refresh_ttl_sec = 0;

  std::chrono::seconds LoginTimeout() const;
  std::chrono::seconds RefreshTimeout() const;
  std::chrono::seconds RefreshTTL() const;
  bool operator==(const RelayModelsConfig&) const = default;
};

struct LLMConfig {
  std::string model;
  std::int64_t max_tokens = 0;
  std::int64_t context_window = 0;
  std::optional<double> temperature;
  std::vector<ChannelConfig> channels;
  EffortConfig effort;
  RelayModelsConfig relay_models;

  bool operator==(const LLMConfig&) const = default;
};

struct EmbeddingConfig {
  std::string api_key;
  std::string base_url;
  std::string model;
  std::int64_t batch_size = 0;

  bool operator==(const EmbeddingConfig&) const = default;
};

struct RAGConfig {
  std::string data_dir;
  std::string db_path;
  std::string bm25_path;
  std::string vector_path;
  std::string service_url;
  std::int64_t probe_interval_sec = 0;
  std::int64_t probe_failures = 0;
  std::int64_t probe_grace_sec = 0;
  std::int64_t probe_give_up = 0;
  std::int64_t degraded_failures = 0;
  std::int64_t restart_grace_sec = 0;

  bool operator==(const RAGConfig&) const = default;
};

struct IngestConfig {
  std::int64_t max_chunk_tokens = 0;
  double overlap_ratio = 0;
  std::string uploads_dir;

  bool operator==(const IngestConfig&) const = default;
};

// Most results one paper search may ask for: retrieval.top_k and a chat's or a search's top_k.
inline constexpr std::int64_t kMaxTopK = 200;
// Largest candidate counts of the retrieval settings (rrf_k, dense_fetch, bm25_fetch).
inline constexpr std::int64_t kMaxRetrievalCount = 10000;

struct RetrievalConfig {
  std::int64_t rrf_k = 0;
  std::int64_t dense_fetch = 0;
  std::int64_t bm25_fetch = 0;
  std::int64_t top_k = 0;
  std::int64_t read_page_size = 0;
  std::int64_t snippet_runes = 0;
  std::optional<double> source_limit_min_score;
  std::optional<std::int64_t> max_sources_per_turn;

  std::int64_t TopKOrDefault() const;
  std::int64_t ReadPageSizeOrDefault() const;
  double SourceLimitOrDefault() const;
  std::int64_t MaxSourcesOrDefault() const;
  bool operator==(const RetrievalConfig&) const = default;
};

struct RerankConfig {
  bool enabled = false;
  std::string api_key;
  std::string base_url;
  std::string model;

  bool operator==(const RerankConfig&) const = default;
};

// One MCP server as the settings file declares it. The TOML form takes the transport as
// written; consumers normalise the spelling.
struct MCPServerConfig {
  std::string transport;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string cwd;
  std::string url;
  std::map<std::string, std::string> headers;
  bool confirm = false;
  std::optional<bool> enabled;
  bool allow_insecure_private_network = false;

  bool IsEnabled() const { return enabled.value_or(true); }
  bool operator==(const MCPServerConfig&) const = default;
};

struct MCPConfig {
  std::map<std::string, MCPServerConfig> servers;
  std::optional<bool> user_config_enabled;
  std::int64_t connect_timeout = 0;
  std::int64_t call_timeout = 0;

  bool UserConfigIsEnabled() const { return user_config_enabled.value_or(true); }
  bool operator==(const MCPConfig&) const = default;
};

struct SkillConfig {
  std::string dir;
  std::int64_t max_resource_bytes = 0;
  std::int64_t max_write_bytes = 0;
  std::int64_t trash_retention_days = 0;

  std::int64_t MaxWriteBytesOrDefault() const;
  std::int64_t TrashRetentionDaysOrDefault() const;
  bool operator==(const SkillConfig&) const = default;
};

struct WPSConfig {
  std::int64_t word_max_chars = 0;
  std::int64_t word_fetch_timeout = 0;

  bool operator==(const WPSConfig&) const = default;
};

struct ChatConfig {
  std::string sessions_dir;
  std::string system_prompt_path;
  std::string user_memory_path;
  std::int64_t user_memory_max_runes = 0;
  double compact_trigger_ratio = 0;
  double compact_keep_ratio = 0;
  std::int64_t repetition_min_period = 0;
  std::int64_t repetition_max_period = 0;
  std::int64_t repetition_limit = 0;
  std::int64_t max_steps = 0;

  std::int64_t UserMemoryMaxRunesOrDefault() const;
  bool operator==(const ChatConfig&) const = default;
};

struct MetadataConfig {
  std::int64_t concurrency = 0;
  std::int64_t year_search_results = 0;

  bool operator==(const MetadataConfig&) const = default;
};

struct AccountConfig {
  std::string server_url;
  std::string session_path;

  bool operator==(const AccountConfig&) const = default;
};

struct UpdateConfig {
  std::string app_manifest;
  std::string rag_manifest;
  std::string web_manifest;
  std::string tuning_manifest;

  bool operator==(const UpdateConfig&) const = default;
};

struct LogConfig {
  std::int64_t rotate_max_bytes = 0;
  std::int64_t rotate_backups = 0;

  bool operator==(const LogConfig&) const = default;
};

struct StateConfig {
  std::int64_t migrate_margin_bytes = 0;

  bool operator==(const StateConfig&) const = default;
};

// A model id resolved to the channel that serves it, with its window and effort levels.
struct ResolvedModel {
  ChannelConfig channel;
  ChannelModelConfig entry;
  std::int64_t context_window = 0;
  std::vector<std::string> efforts;  // empty when the model takes no effort

  bool operator==(const ResolvedModel&) const = default;
};

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// Anchors a relative path in the state folder (returns it unchanged when there is none).
using StatePathFn = std::function<std::string(std::string_view relative)>;

struct LoadOptions {
  EnvLookup getenv;        // empty: the process environment
  StatePathFn state_path;  // empty: statepath::StatePath (the user's state folder)
};

class Config {
 public:
  ServerConfig server;
  LLMConfig llm;
  EmbeddingConfig embedding;
  RAGConfig rag;
  IngestConfig ingest;
  RetrievalConfig retrieval;
  RerankConfig rerank;
  MCPConfig mcp;
  SkillConfig skill;
  WPSConfig wps;
  ChatConfig chat;
  MetadataConfig metadata;
  AccountConfig account;
  UpdateConfig update;
  LogConfig log;
  StateConfig state;

  // True when the environment created the LLM channel: callers then keep the settings'
  // channels instead of the account's relay channel.
  bool EnvEscaped() const { return envEscaped_; }
  // The file Load read and Save writes.
  const std::string& SourcePath() const { return sourcePath_; }

  // A port for this run only (the command line's): server.port takes it, while Save keeps
  // writing the port the settings had.
  void OverridePort(std::int64_t port);

  // What Load read from the file and what it made of it; Save uses it to keep outside values out.
  struct LoadedFrom;

  // Model resolution over channels (see also config/model.h).
  Result<ResolvedModel> ResolveModelIn(const std::vector<ChannelConfig>& channels, std::string_view channel,
                                       std::string_view model) const;
  Result<ResolvedModel> ResolveModel(std::string_view channel, std::string_view model) const;
  ResolvedModel resolved(const ChannelConfig& channel, const ChannelModelConfig& entry) const;
  std::string EffortValueFor(const ChannelModelConfig& entry, std::string_view level) const;

  bool operator==(const Config&) const = default;

 private:
  friend Result<Config> Load(const std::string& path, const LoadOptions& options);
  friend Result<void> Save(const Config& cfg);
  friend void applyEnv(Config& cfg, const EnvLookup& getenv);

  std::string sourcePath_;
  bool envEscaped_ = false;
  // Where a record came from is no part of its value: any two compare equal.
  struct LoadedFromRef {
    std::shared_ptr<const LoadedFrom> loaded;
    bool operator==(const LoadedFromRef&) const { return true; }
  };
  // Set by Load; shared by the copies of the record and never changed once made.
  LoadedFromRef loadedFrom_;
};

// Reads, overrides, completes and validates the settings at `path`. A file that cannot be read
// or decoded gives the reader's or decoder's error unchanged.
Result<Config> Load(const std::string& path, const LoadOptions& options = {});

// Writes the record to the file it was loaded from, replacing the old file only once the new
// one is complete. The file holds API keys, so it is readable by its owner only. A value the
// environment, the command line or a default put in at Load is written as the file had it
// (or left out), unless the record has changed it since: only what the file held plus what was
// changed is ever saved.
Result<void> Save(const Config& cfg);

// Steps of Load, exposed for tests and for callers that rebuild a record.
void applyEnv(Config& cfg, const EnvLookup& getenv);
void setInt(std::int64_t& target, std::string_view value);
void setStr(std::string& target, const std::optional<std::string>& value);
void applyStateDefaults(Config& cfg, const StatePathFn& state_path);
Result<void> validate(const Config& cfg);

}  // namespace quillary::config
