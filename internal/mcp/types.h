#pragma once
// The records and interfaces the MCP connection manager shares with its callers: tool
// descriptions, per-server status, in-process servers and the confirmation gate.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::mcp {

using runtime::Context;
using runtime::Error;
using runtime::Result;

// One tool of a server. input_schema is compact JSON, empty when the server gave none.
struct ToolInfo {
  std::string name;
  std::string description;
  std::string input_schema;

  bool operator==(const ToolInfo&) const = default;
};

// What the manager last learnt of a server: "untested", "ok" or "error".
struct ServerStatus {
  std::string state;
  std::optional<std::chrono::system_clock::time_point> last_success_at;
  std::string last_error;
  std::optional<std::chrono::system_clock::time_point> last_error_at;

  bool operator==(const ServerStatus&) const = default;
};

// A server that runs inside the program and needs no connection.
class BuiltinServer {
 public:
  virtual ~BuiltinServer() = default;
  virtual Result<std::string> Call(const Context& ctx, std::string_view tool, std::string_view arguments) = 0;
  virtual std::vector<ToolInfo> Tools() = 0;
};

// Asked by the proxy tool before it calls a server that wants confirmation; a chat session's
// gate implements it.
class ConfirmGate {
 public:
  virtual ~ConfirmGate() = default;
  // True while the user has not yet confirmed calls in this session.
  virtual bool NeedsConfirmation() const = 0;
  // Blocks until the user confirms (success) or refuses, or `ctx` ends (error: the call must not run).
  virtual Result<void> Wait(const Context& ctx) = 0;
};

}  // namespace quillary::mcp
