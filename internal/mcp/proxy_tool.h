#pragma once
// The single agent tool ("mcp") through which the model reaches every MCP server: it lists the
// servers, lists one server's tools with their schemas, and calls one tool, asking the chat
// session's gate first when the server wants confirmation.

#include <memory>
#include <string>
#include <string_view>

#include "mcp/manager.h"
#include "mcp/types.h"
#include "tool/tool.h"

namespace quillary::mcp {

class ProxyTool : public tool::CallConfirmer {
 public:
  // `gate` may be null: then nothing is ever confirmed.
  ProxyTool(std::shared_ptr<Caller> caller, std::shared_ptr<ConfirmGate> gate)
      : c_(std::move(caller)), gate_(std::move(gate)) {}

  std::string Name() const override { return "mcp"; }
  std::string Description() const override;
  std::string Parameters() const override;

  bool NeedsConfirmation() const override;
  bool NeedsConfirmationFor(std::string_view arguments) const override;
  runtime::Result<void> AwaitConfirmation(const runtime::Context& ctx) override;

  // Never an error value: every failure is a result marked as an error.
  runtime::Result<tool::Result> Run(const runtime::Context& ctx, std::string_view arguments) override;

 private:
  tool::Result listServers() const;
  tool::Result listTools(const runtime::Context& ctx, const std::string& server) const;
  tool::Result callTool(const runtime::Context& ctx, const std::string& server, const std::string& tool,
                        const std::string& arguments) const;

  std::shared_ptr<Caller> c_;
  std::shared_ptr<ConfirmGate> gate_;
};

// "server %s 的工具(%d 个):" and one entry per tool with its description and schema.
std::string formatTools(std::string_view server, const std::vector<ToolInfo>& tools);

}  // namespace quillary::mcp
