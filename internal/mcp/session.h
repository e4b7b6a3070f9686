#pragma once
// The client side of one MCP connection: JSON-RPC 2.0 over a Transport, with the protocol's
// initialisation, tool listing and tool calls. Several threads may list and call at once; each
// request waits for its own answer.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/transport.h"
#include "mcp/types.h"

namespace quillary::mcp {

struct Implementation {
  std::string name;
  std::string version;
};

// Protocol versions this client speaks, newest first; it asks for the first.
extern const std::vector<std::string> kSupportedProtocolVersions;

struct ToolsPage {
  std::vector<ToolInfo> tools;
  std::string next_cursor;
};

struct ContentItem {
  std::string type;  // "text", "image", "audio", "resource", ...
  std::string text;  // for "text" items
};

struct CallToolResult {
  std::vector<ContentItem> content;
  bool is_error = false;
};

// The texts of the text items, one line break between them; other kinds are skipped.
std::string extractText(const std::vector<ContentItem>& content);

class ClientSession {
 public:
  // Starts the transport and runs initialize / notifications/initialized within `ctx`.
  static Result<std::shared_ptr<ClientSession>> Connect(const Context& ctx, std::shared_ptr<Transport> transport,
                                                        const Implementation& client);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // One page of tools/list; an empty cursor asks for the first.
  Result<ToolsPage> ListTools(const Context& ctx, std::string_view cursor = {});
  // Every page, following cursors (at most `max_pages`).
  Result<std::vector<ToolInfo>> ListAllTools(const Context& ctx, int max_pages = 100);
  // `arguments` is raw JSON; nullopt sends a call without arguments.
  Result<CallToolResult> CallTool(const Context& ctx, std::string_view name, const std::optional<std::string>& arguments);
  // Ends the connection; requests in flight fail.
  Result<void> Close();

  const std::string& protocol_version() const { return protocol_version_; }
  // True once the connection ended (closed here, or lost: the server went away).
  bool closed() const;

  struct State;

 private:
  ClientSession() = default;

  std::shared_ptr<State> state_;
  std::shared_ptr<Transport> transport_;  // fixed once connected
  std::string protocol_version_;
  std::atomic<bool> closing_{false};
};

}  // namespace quillary::mcp
