#pragma once
// JSON forms of the MCP records the local API answers with. Pulls in nlohmann-json.

#include "mcp/server_config.h"
#include "mcp/types.h"
#include "runtime/json.h"

namespace quillary::mcp {

// "name", "field", "code" left out when empty; "reason" always.
runtime::OrderedJson ImportIssueToJSON(const ImportIssue& issue);
// "name", then "description" and "input_schema" (raw JSON) when not empty.
runtime::OrderedJson ToolInfoToJSON(const ToolInfo& tool);
// "state", then "last_success_at", "last_error", "last_error_at" when set.
runtime::OrderedJson ServerStatusToJSON(const ServerStatus& status);

}  // namespace quillary::mcp
