#pragma once
// Addresses of our own services and the fallbacks the settings use when a key is left empty.
// Every URL of the maker's services lives here so a move of a host is a one-line change.

#include <array>
#include <cstdint>
#include <string_view>

namespace quillary::config {

// The local API has no login, so an unset host listens on loopback only; reaching it from other
// machines takes an explicit host in the settings.
inline constexpr std::string_view kDefaultListenHost = "127.0.0.1";

// The retrieval service the program starts beside itself, when the settings name none.
inline constexpr std::string_view kDefaultRAGServiceURL = "http://127.0.0.1:18082";

inline constexpr std::string_view kDefaultWebsite = "https://www.quillary.example/";
inline constexpr std::string_view kDefaultAccountServerURL = "https://account.quillary.example";
inline constexpr std::string_view kDownloadHostURL = "https://download.quillary.example";
inline constexpr std::string_view kDefaultAppManifest = "https://download.quillary.example/ql/app.json";
inline constexpr std::string_view kDefaultRagManifest = "https://download.quillary.example/ql/rag.json";
inline constexpr std::string_view kDefaultWebManifest = "https://download.quillary.example/ql/web.json";
inline constexpr std::string_view kDefaultTuningManifest = "https://download.quillary.example/ql/tuning.json";

// Domains the program used before; URLs on them (or their subdomains) are rewritten to the
// current defaults when the settings load.
inline constexpr std::array<std::string_view, 2> kLegacyDomains = {"quillary-legacy.example",
                                                                   "paperdesk-classic.example"};

// The channel the environment creates when no channel is configured.
inline constexpr std::string_view kEnvChannelName = "默认";
// The hosted MCP server the environment can add.
inline constexpr std::string_view kHostedMCPServerName = "draftmill";

// Relative state-folder paths of the settings that name files.
inline constexpr std::string_view kDefaultSessionsDir = "sessions";
inline constexpr std::string_view kDefaultSystemPromptPath = "config/system_prompt.md";
inline constexpr std::string_view kDefaultUserMemoryPath = "config/user_memory.md";
inline constexpr std::string_view kDefaultSkillDir = "data/skills";
inline constexpr std::string_view kDefaultAccountSessionPath = "data/cloud_session.json";

// Largest settings file read; real files are a few kilobytes.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 4u << 20;

}  // namespace quillary::config
