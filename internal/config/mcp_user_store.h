#pragma once
// The user's own MCP servers (mcp.json in the state folder) and how they combine with the ones
// the settings file declares. The file is edited by the local API with optimistic concurrency:
// every load hands out a revision (SHA-256 of the file's bytes) that the next save must present.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "config/config.h"

namespace quillary::config {

// The whole of mcp.json: {"version": 1, "mcpServers": {name: server}}.
struct MCPUserDocument {
  std::int64_t version = 0;
  std::map<std::string, MCPServerConfig> servers;

  bool operator==(const MCPUserDocument&) const = default;
};

inline constexpr std::size_t kMCPUserConfigMaxBytes = 1048576;

// The code of the revision-conflict error ("mcp: revision conflict"); test with Error::is, which
// sees through wraps.
inline constexpr std::string_view kMCPRevisionConflictCode = "mcp_revision_conflict";
runtime::Error MCPRevisionConflict();

// Carried by the error of a user file that exists but cannot be read or decoded (find it with
// Error::as). Nothing is ever written over such a file.
struct MCPUserConfigUnreadable {
  std::string path;
};

// Lower-case hex SHA-256 of `bytes`.
std::string revisionOf(std::string_view bytes);

struct MCPUserLoad {
  MCPUserDocument document;
  std::string revision;
};

class MCPUserStore {
 public:
  explicit MCPUserStore(std::string path) : path_(std::move(path)) {}
  MCPUserStore(const MCPUserStore&) = delete;
  MCPUserStore& operator=(const MCPUserStore&) = delete;

  const std::string& Path() const { return path_; }

  // A missing file is an empty document of version 1 with the revision of empty input; any
  // other failure carries MCPUserConfigUnreadable.
  Result<MCPUserLoad> Load() const;
  // Writes `document` when `expected` is the file's current revision; returns the new revision.
  // A stale revision fails with MCPRevisionConflict() and writes nothing.
  Result<std::string> Save(std::string_view expected, const MCPUserDocument& document) const;

 private:
  Result<MCPUserLoad> loadLocked() const;

  std::string path_;
  mutable std::mutex mu_;
};

// Shared because the local API and start-up hold the same store and its lock.
std::shared_ptr<MCPUserStore> NewMCPUserStore(std::string path);
// The store of config/mcp.json in the state folder.
std::shared_ptr<MCPUserStore> DefaultMCPUserStore();

// Trimmed and lower-cased; "" and "stdio" -> "stdio"; "sse"; "http", "streamable",
// "streamable-http", "streamable_http" -> "streamable-http"; anything else as trimmed.
std::string NormalizeMCPTransport(std::string_view transport);

// Seed entries first, then user entries under their names (a user entry replaces a seed entry of
// the same name as a whole). The result is a fresh copy.
std::map<std::string, MCPServerConfig> MergeMCPServers(const std::map<std::string, MCPServerConfig>& seed,
                                                       const std::map<std::string, MCPServerConfig>& user);
// The entries whose IsEnabled() holds.
std::map<std::string, MCPServerConfig> FilterEnabledMCPServers(const std::map<std::string, MCPServerConfig>& servers);

}  // namespace quillary::config
