#pragma once
// Secrets in an MCP server's configuration: the keep placeholder the web interface sends for a
// stored secret it never saw, how a server authenticates, whether it holds secrets, and error
// texts cleaned of them.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/server_config.h"

namespace quillary::mcp {

// Puts stored values back where `next` holds "__KEEP__" (query values of the URL, header values
// with a case-blind fallback on the name, environment values, arguments by position). A stored
// secret only follows an unchanged destination (same scheme, host and port, or the same
// command): otherwise the placeholder fails like a missing value. Errors carry a
// ServerValidationError with the code "keep_not_found".
Result<MCPServerConfig> ResolveKeepSecrets(const MCPServerConfig& next, const MCPServerConfig& old);

// "bearer", "api_key", "custom" or "none".
std::string AuthType(const std::map<std::string, std::string>& headers);
bool SecretSet(const MCPServerConfig& server);
bool ArgsContainSecret(const std::vector<std::string>& args);
bool looksSecretName(std::string_view name);
bool isSensitiveArgFlag(std::string_view flag);

// The error's text with the server's header, environment and query values, bearer tokens and
// secret-looking arguments replaced by "[redacted]", cut to 500 characters plus "…".
std::string SanitizeError(const Error* err, const ServerConfig& server);
std::string SanitizeText(std::string text, const ServerConfig& server);

}  // namespace quillary::mcp
