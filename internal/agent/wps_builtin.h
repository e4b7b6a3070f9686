#pragma once
// The in-process MCP server "wps": its one tool "word_text" reads the document open in WPS
// through the document bridge, so the model reaches it through the mcp proxy tool like any
// other server's tool.

#include <cstdint>
#include <functional>
#include <memory>

#include "agent/wps_doc.h"
#include "mcp/types.h"

namespace quillary::agent {

inline constexpr const char* kWPSBuiltinName = "wps";

struct WPSDocLimits {
  std::int64_t max_chars = 0;    // 0 or less: 30000
  std::int64_t timeout_sec = 0;  // 0 or less: 60
};

class WPSBuiltinServer : public mcp::BuiltinServer {
 public:
  // `fetcher` may be null while no bridge is wired: a call then reports that. `limits` is read
  // at every call so changed settings apply at once.
  WPSBuiltinServer(std::shared_ptr<WPSDocFetcher> fetcher, std::function<WPSDocLimits()> limits)
      : fetcher_(std::move(fetcher)), limits_(std::move(limits)) {}

  runtime::Result<std::string> Call(const runtime::Context& ctx, std::string_view tool,
                                    std::string_view arguments) override;
  std::vector<mcp::ToolInfo> Tools() override;

 private:
  std::shared_ptr<WPSDocFetcher> fetcher_;
  std::function<WPSDocLimits()> limits_;
};

}  // namespace quillary::agent
