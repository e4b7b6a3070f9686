// The MCP side of a chat session: its confirmation gate, the proxy tool of its turns, the
// confirmation answers and the WPS document answers of the add-in page.

#include <nlohmann/json.hpp>

#include "agent/gate.h"
#include "httpd/json_writer.h"
#include "httpd/request_json.h"
#include "mcp/manager.h"
#include "mcp/proxy_tool.h"
#include "runtime/json.h"
#include "server/server.h"
#include "wps/doc_bridge.h"

namespace quillary::server {
namespace {

// The manager as one turn sees it: the in-process "wps" server answers through the turn's own
// bus, every other server goes to the shared manager.
class TurnCaller : public mcp::Caller {
 public:
  // Built per turn by `mcpTool`; the manager is shared across turns, while the built-in server
  // belongs to this turn.
  TurnCaller(std::shared_ptr<mcp::Manager> mgr, std::shared_ptr<wps::WPSBuiltinServer> wps)
      : mgr_(std::move(mgr)), wps_(std::move(wps)) {}

  runtime::Result<std::string> CallTool(const runtime::Context& ctx, std::string_view server, std::string_view tool,
                                        std::string_view arguments) override {
    // Only the exact `wps` server name goes to the turn's built-in server; every other name
    // reaches the shared manager.
    if (server == wps::kWPSServerName) return wps_->Call(ctx, tool, arguments);
    return mgr_->CallTool(ctx, server, tool, arguments);
  }
  runtime::Result<std::vector<mcp::ToolInfo>> ListTools(const runtime::Context& ctx, std::string_view server) override {
    // The built-in tool list is answered without the context.
    if (server == wps::kWPSServerName) return wps_->Tools();
    return mgr_->ListTools(ctx, server);
  }
  bool NeedsConfirm(std::string_view server) const override {
    // The built-in server never asks for confirmation, whatever the manager's settings say.
    return server != wps::kWPSServerName && mgr_->NeedsConfirm(server);
  }
  // Lists only the manager's servers; the built-in server name is not added here.
  std::vector<std::string> Servers() const override { return mgr_->Servers(); }

 private:
  std::shared_ptr<mcp::Manager> mgr_;
  std::shared_ptr<wps::WPSBuiltinServer> wps_;
};

}  // namespace

// Returns the one gate kept per session id, creating it under the mutex on first request.
std::shared_ptr<agent::SessionGate> Server::mcpGateFor(const std::string& session_id) {
  std::lock_guard lock(mcpGatesMu_);
  auto& gate = mcpGates_[session_id];
  if (!gate) gate = agent::NewSessionGate();
  return gate;
}

// Later lookups for this id start with a fresh gate; pointers handed out earlier keep the old one
// alive.
void Server::dropGate(const std::string& session_id) {
  std::lock_guard lock(mcpGatesMu_);
  mcpGates_.erase(session_id);
}

std::shared_ptr<tool::Tool> Server::mcpTool(const std::string& session_id, std::shared_ptr<event::Bus> turn_bus) {
  if (!mgr_) return nullptr;
  // The config callback holds only a weak reference, so it does not keep the server alive; once
  // the server is gone it yields a default `Config`.
  std::weak_ptr<Server> weak = weak_from_this();
  auto wps = std::make_shared<wps::WPSBuiltinServer>(
      wpsBridge_,
      [weak] {
        auto self = weak.lock();
        return self ? self->snapshotConfig().first : config::Config{};
      },
      std::move(turn_bus), session_id);
  // Each call makes a new built-in server and caller, bound to this turn's bus and session, but
  // the gate is shared by all turns of the session.
  return std::make_shared<mcp::ProxyTool>(std::make_shared<TurnCaller>(mgr_, std::move(wps)), mcpGateFor(session_id));
}

void Server::handleWPSDocText(httpd::Request& req, httpd::Response& res) {
  // Allows up to 64 MiB (64 << 20), since the answer carries document text.
  auto parsed = httpd::readJSONObject(req, 64 << 20);
  if (!parsed) return httpd::writeBodyRefusal(res, parsed.error());
  const auto& body = *parsed;
  wps::WPSDocResponse answer;
  bool ok = true;
  // An absent or null key leaves the field at its default. A wrong type clears `ok` but parsing
  // continues, so every field is checked before the single 400.
  auto text = [&](const char* key, std::string& out) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return;
    if (!it->is_string()) ok = false;
    else out = it->get<std::string>();
  };
  text("request_id", answer.request_id);
  text("name", answer.name);
  text("path", answer.path);
  text("text", answer.text);
  text("error", answer.error);
  if (auto it = body.find("truncated"); it != body.end() && !it->is_null()) {
    if (!it->is_boolean()) ok = false;
    else answer.truncated = it->get<bool>();
  }
  if (auto it = body.find("chars"); it != body.end() && !it->is_null()) {
    if (!it->is_number_integer()) ok = false;
    else answer.chars = it->get<std::int64_t>();
  }
  if (!ok) return httpd::writeError(res, 400, "invalid json");
  // `Answer` returning false means no pending request matches `request_id`.
  if (!wpsBridge_->Answer(std::move(answer))) return httpd::writeError(res, 404, "unknown request_id");
  httpd::writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace quillary::server
