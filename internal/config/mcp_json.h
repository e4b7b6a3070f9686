#pragma once
// The JSON form of one MCP server as mcp.json and the web interface write it. Include only where
// JSON is handled: it pulls in nlohmann-json.

#include <string_view>

#include "config/config.h"
#include "runtime/json.h"

namespace quillary::config {

// Keys in the order transport, command, args, env, cwd, url, headers, confirm, enabled,
// allowInsecurePrivateNetwork; empty texts, lists and maps and an absent enabled are left out.
runtime::OrderedJson MCPServerToJSON(const MCPServerConfig& server);

// Unknown members are ignored, null ones keep their zero value, a member of the wrong type
// fails. An empty "transport" takes "type", and the result is normalised, so an object without
// either is a stdio server.
Result<MCPServerConfig> MCPServerFromJSON(const runtime::Json& value);
Result<MCPServerConfig> MCPServerFromJSONText(std::string_view text);

}  // namespace quillary::config
