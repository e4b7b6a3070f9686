#pragma once
// A fake MCP server over HTTP for tests, on 127.0.0.1 with an ephemeral port. It speaks
// streamable HTTP at /mcp (JSON or event-stream answers, a session id) and the legacy HTTP+SSE
// transport at /sse with posts to /message, answering with the scripted tools of
// fake_mcp_tools.h, and records the requests it got.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillary::testsupport {

struct FakeMcpHttpOptions {
  bool event_stream_answers = false;  // /mcp answers requests as event streams
  bool forget_sessions = false;       // /mcp answers 404 to every request after initialize
  std::string endpoint_event;         // /sse: the endpoint event's data (default "/message?sessionId=s1")
  std::string http_status_body;       // non-empty: /mcp answers 500 with this body
};

struct McpRequestRecord {
  std::string method;
  std::string path;
  std::string body;
  std::map<std::string, std::string> headers;  // names lower-cased
};

class FakeMcpHttp {
 public:
  explicit FakeMcpHttp(FakeMcpHttpOptions options = {});
  ~FakeMcpHttp();
  FakeMcpHttp(const FakeMcpHttp&) = delete;
  FakeMcpHttp& operator=(const FakeMcpHttp&) = delete;

  int port() const;
  std::string streamable_url() const;  // http://127.0.0.1:<port>/mcp
  std::string sse_url() const;         // http://127.0.0.1:<port>/sse
  std::vector<McpRequestRecord> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillary::testsupport
