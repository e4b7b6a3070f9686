#pragma once
// The WPS document bridge. The program cannot read the document open in WPS; the add-in page
// inside WPS can. A fetch publishes a request event on the asking turn's own bus (so only that
// turn's chat stream carries it), the page posts the document text back with the request's id,
// and the answer is handed to the waiting fetch. Ids are random and issued only on that stream,
// and each id is taken by the first answer only.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "agent/wps_doc.h"
#include "config/config.h"
#include "mcp/types.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::event {
class Bus;
}

namespace quillary::wps {

// The page's answer to one document request.
struct WPSDocResponse {
  std::string request_id;
  std::string name;
  std::string path;
  std::string text;
  bool truncated = false;
  std::int64_t chars = 0;
  std::string error;  // empty on success
};

class WPSDocBridge {
 public:
  // Publishes the request on `bus` and waits for the page's answer or the end of `ctx`.
  runtime::Result<agent::WPSDocSnapshot> Fetch(const runtime::Context& ctx, const std::shared_ptr<event::Bus>& bus,
                                               const std::string& session_id, std::int64_t max_chars);
  // Hands the answer to its fetch; false when no fetch waits for that id.
  bool Answer(WPSDocResponse response);
  std::size_t pending() const;

 private:
  struct Slot;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Slot>> calls_;
};

// The in-process MCP server "wps" with its one tool "word_text". Bound to a turn it publishes on
// that turn's bus; unbound (as registered with the manager for listings) every call fails as the
// page being out of reach.
class WPSBuiltinServer : public mcp::BuiltinServer {
 public:
  using SettingsFn = std::function<config::Config()>;
  WPSBuiltinServer(std::shared_ptr<WPSDocBridge> bridge, SettingsFn settings, std::shared_ptr<event::Bus> turn_bus = {},
                   std::string session_id = {})
      : bridge_(std::move(bridge)), settings_(std::move(settings)), bus_(std::move(turn_bus)),
        session_id_(std::move(session_id)) {}

  runtime::Result<std::string> Call(const runtime::Context& ctx, std::string_view tool,
                                    std::string_view arguments) override;
  std::vector<mcp::ToolInfo> Tools() override;

 private:
  std::shared_ptr<WPSDocBridge> bridge_;
  SettingsFn settings_;
  std::shared_ptr<event::Bus> bus_;
  std::string session_id_;
};

inline constexpr const char* kWPSServerName = "wps";

// 16 lower-case hexadecimal characters from the system's cryptographic random source.
runtime::Result<std::string> newRequestID();

}  // namespace quillary::wps
