#pragma once
// The byte-level side of an MCP connection: something that carries JSON-RPC messages to a
// server and hands back what the server sends. The client session above it knows nothing of
// processes or HTTP.

#include <functional>
#include <string>

#include "mcp/types.h"

namespace quillary::mcp {

// The largest single message any transport accepts from a server.
inline constexpr std::size_t kMaxMessageBytes = 16u << 20;

class Transport {
 public:
  struct Handlers {
    // One JSON-RPC message (or batch) as raw JSON text. Called from the transport's reader
    // thread, or from inside Send for transports that answer on the request itself.
    std::function<void(std::string message)> on_message;
    // The connection ended for good; no message follows.
    std::function<void(Error why)> on_closed;
  };

  virtual ~Transport() = default;
  // Opens the connection (starts the child, opens the event stream) within `ctx`.
  virtual Result<void> Start(const Context& ctx, Handlers handlers) = 0;
  // Sends one message; safe to call from several threads and from inside on_message.
  virtual Result<void> Send(const Context& ctx, std::string message) = 0;
  // The protocol version the session agreed on, for transports that must announce it.
  virtual void SetProtocolVersion(std::string /*version*/) {}
  // Ends the connection and releases everything; on_closed is not called for it.
  virtual Result<void> Close() = 0;
};

}  // namespace quillary::mcp
