#pragma once
// The three ways of reaching an MCP server: a child process over its standard input and output
// (one JSON message per line), the legacy HTTP+SSE transport (an event stream that names the
// URL to post messages to) and streamable HTTP (each message posted, answers as JSON or as an
// event stream, a session id carried in a header).

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "mcp/process_groups.h"
#include "mcp/transport.h"
#include "platform/child_process.h"

namespace quillary::mcp {

struct StdioOptions {
  platform::ChildSpec child;
  // How long the server gets to leave after its input closes, and again after SIGTERM.
  std::chrono::milliseconds close_grace{std::chrono::seconds(2)};
  std::size_t max_line_bytes = kMaxMessageBytes;
  // Where the server's group is recorded while it runs; none: not recorded.
  std::shared_ptr<ProcessGroups> groups;
};
std::shared_ptr<Transport> NewStdioTransport(StdioOptions options);

struct HttpOptions {
  std::string url;
  std::map<std::string, std::string> headers;  // sent with every request
  std::size_t max_body_bytes = kMaxMessageBytes;
};
std::shared_ptr<Transport> NewSSETransport(HttpOptions options);
std::shared_ptr<Transport> NewStreamableHTTPTransport(HttpOptions options);

// "content-type" -> "Content-Type"; a name holding a blank or a character not allowed in
// header names is returned unchanged.
std::string CanonicalHeaderName(std::string_view name);

}  // namespace quillary::mcp
