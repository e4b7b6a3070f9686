#pragma once
// One MCP server's configuration: the runtime record of the connection manager, parsing of
// the server JSON the web interface sends, normalisation and validation, imports.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "mcp/types.h"

namespace quillary::mcp {

using config::MCPServerConfig;

// The manager's record of one server; it has no enabled flag (the manager only holds enabled
// servers).
struct ServerConfig {
  std::string transport;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string cwd;
  std::string url;
  std::map<std::string, std::string> headers;
  bool confirm = false;
  bool allow_insecure_private_network = false;

  bool operator==(const ServerConfig&) const = default;
};

// A rejected server value: the offending key, a stable code and a sentence for the user. It
// travels as the payload of an Error (find it with err.as<ServerValidationError>()).
struct ServerValidationError {
  std::string field;
  std::string code;
  std::string reason;

  // "field: reason", or the reason alone.
  std::string text() const;
  Error error() const;
};

// One server of an import that was not taken.
struct ImportIssue {
  std::string name;
  std::string field;
  std::string reason;
  std::string code;

  bool operator==(const ImportIssue&) const = default;
};

inline constexpr std::string_view kKeepPlaceholder = "__KEEP__";
inline constexpr std::size_t kMaxServerNameChars = 64;
inline constexpr std::size_t kMaxSecretBytes = 65536;
inline constexpr std::size_t kMaxArgs = 100;

bool validServerName(std::string_view name);
// Keys trimmed; entries whose key trims to nothing dropped.
std::map<std::string, std::string> compactStringMap(const std::map<std::string, std::string>& m);

// Normalises `server` in place, then checks it; the first fault found is returned.
Result<void> NormalizeServer(std::string_view name, MCPServerConfig* server);

// Decodes, normalises and validates one server's JSON.
Result<MCPServerConfig> ParseServerJSON(std::string_view name, std::string_view bytes);

struct ImportResult {
  std::map<std::string, MCPServerConfig> servers;
  std::vector<ImportIssue> issues;
};
// {"mcpServers": {name: server}}; never fails as a whole.
ImportResult ParseImport(std::string_view text);

ImportIssue issueFromError(std::string_view name, const Error& err);

std::map<std::string, ServerConfig> FromConfigMap(const std::map<std::string, MCPServerConfig>& servers);
ServerConfig serverFromConfig(const MCPServerConfig& server);
MCPServerConfig configFromServerConfig(const ServerConfig& server);

}  // namespace quillary::mcp
