// The per-session confirmation gates of the MCP proxy tool.

#include "agent/gate.h"
#include "mcp/manager.h"
#include "mcp/proxy_tool.h"
#include "server/server.h"

namespace quillary::server {

// Looks up the session's gate under the mutex and creates it on first use, so concurrent callers
// for one session get the same gate object; `operator[]` inserts an empty pointer that the null
// check then fills.
std::shared_ptr<agent::SessionGate> Server::mcpGateFor(const std::string& session_id) {
  std::lock_guard lock(mcpGatesMu_);
  auto& gate = mcpGates_[session_id];
  if (!gate) gate = agent::NewSessionGate();
  return gate;
}

// Only the map's reference is dropped: holders of a returned pointer keep that gate alive, and a
// later `mcpGateFor` with this id creates a new gate.
void Server::dropGate(const std::string& session_id) {
  std::lock_guard lock(mcpGatesMu_);
  mcpGates_.erase(session_id);
}

// Null without an MCP manager; otherwise each call makes a new proxy tool bound to the session's
// shared gate.
std::shared_ptr<tool::Tool> Server::mcpTool(const std::string& session_id) {
  if (!mgr_) return nullptr;
  return std::make_shared<mcp::ProxyTool>(mgr_, mcpGateFor(session_id));
}

}  // namespace quillary::server
