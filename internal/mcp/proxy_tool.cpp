/*
 * Exposes the servers reachable through c_ as a single tool whose "action" member selects
 * list_servers, list_tools or call_tool. Run decodes the JSON arguments and dispatches on the
 * action. Every failure comes back as a tool result with is_error set, not as a Result error.
 * Confirmation is asked of gate_, which may be null, and of c_->NeedsConfirm for the named server.
 */
#include "mcp/proxy_tool.h"

#include <fmt/format.h>

#include "runtime/format.h"
#include "runtime/json.h"

namespace quillary::mcp {
namespace {

constexpr std::string_view kDescription =
    "调用已配置的外部 MCP server 的工具。三步:1) action=list_servers 看有哪些 server;2) action=list_tools 传 "
    "server 名,看该 server 的工具及参数 schema;3) action=call_tool 传 server+tool+arguments 调用,arguments 按 "
    "list_tools 返回的 schema 填。";

// JSON schema of the arguments; only action is required, and the server and tool checks happen in
// listTools and callTool.
constexpr std::string_view kParameters =
    R"j({"type":"object","properties":{"action":{"type":"string","enum":["list_servers","list_tools","call_tool"],)j"
    R"j("description":"list_servers=列已配置 server;list_tools=列某 server 的工具;call_tool=调用工具"},)j"
    R"j("server":{"type":"string","description":"目标 server 名(list_tools/call_tool 必填)"},)j"
    R"j("tool":{"type":"string","description":"目标工具名(call_tool 必填)"},)j"
    R"j("arguments":{"type":"object","description":"调用工具的参数对象(call_tool 时按 schema 填);少数工具要数组/标量时按实际 schema 类型填"}},)j"
    R"j("required":["action"]})j";

struct CallArgs {
  std::string action;
  std::string server;
  std::string tool;
  // arguments holds any JSON type re-serialized, so arrays and scalars pass through as well as
  // objects.
  std::string arguments;  // raw JSON, empty when absent
};

tool::Result error_result(std::string text) { return tool::Result{.content = std::move(text), .is_error = true}; }

// Missing members stay empty; a member of the wrong type fails the decoding.
Result<CallArgs> decode(std::string_view text, bool with_arguments) {
  auto parsed = runtime::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return runtime::fail("arguments are not a JSON object");
  CallArgs out;
  for (auto [key, target] : {std::pair{"action", &out.action}, std::pair{"server", &out.server},
                             std::pair{"tool", &out.tool}}) {
    auto it = parsed->find(key);
    // A null member counts as absent.
    if (it == parsed->end() || it->is_null()) continue;
    if (!it->is_string()) return runtime::fail(fmt::format("member {} is not a string", key));
    *target = it->get<std::string>();
  }
  if (with_arguments) {
    // Kept as dump() text: {"arguments":{"a":1}} becomes "{\"a\":1}"; confirmation checks decode
    // without it.
    if (auto it = parsed->find("arguments"); it != parsed->end() && !it->is_null()) out.arguments = it->dump();
  }
  return out;
}

}  // namespace

std::string ProxyTool::Description() const { return std::string(kDescription); }
std::string ProxyTool::Parameters() const { return std::string(kParameters); }

// True only if a gate exists, the gate asks for confirmation and at least one listed server has
// NeedsConfirm set.
bool ProxyTool::NeedsConfirmation() const {
  if (!gate_ || !gate_->NeedsConfirmation()) return false;
  for (const auto& name : c_->Servers()) {
    if (c_->NeedsConfirm(name)) return true;
  }
  return false;
}

// Arguments that do not decode require confirmation; otherwise only a call_tool to a server with
// NeedsConfirm set does, and the list actions never do.
bool ProxyTool::NeedsConfirmationFor(std::string_view arguments) const {
  if (!gate_ || !gate_->NeedsConfirmation()) return false;
  auto args = decode(arguments, false);
  if (!args) return true;
  return args->action == "call_tool" && c_->NeedsConfirm(args->server);
}

// Without a gate there is nothing to wait for, so it succeeds at once.
runtime::Result<void> ProxyTool::AwaitConfirmation(const runtime::Context& ctx) {
  if (!gate_) return {};
  return gate_->Wait(ctx);
}

runtime::Result<tool::Result> ProxyTool::Run(const runtime::Context& ctx, std::string_view arguments) {
  auto args = decode(arguments, true);
  if (!args) return error_result("mcp: 解析参数失败: " + args.error().message());
  if (args->action == "list_servers") return listServers();
  if (args->action == "list_tools") return listTools(ctx, args->server);
  if (args->action == "call_tool") return callTool(ctx, args->server, args->tool, args->arguments);
  // The action is quoted in the message so an empty or odd value stays visible.
  return error_result(
      fmt::format("mcp: 未知 action {}(支持 list_servers/list_tools/call_tool)", runtime::quote(args->action)));
}

// One name per line after the heading, with no trailing newline.
tool::Result ProxyTool::listServers() const {
  auto names = c_->Servers();
  if (names.empty()) return tool::Result{.content = "未配置任何 MCP server。"};
  std::string text = "已配置 server:\n";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += "\n";
    text += names[i];
  }
  return tool::Result{.content = std::move(text)};
}

tool::Result ProxyTool::listTools(const runtime::Context& ctx, const std::string& server) const {
  if (server.empty()) return error_result("mcp: list_tools 需要 server 参数");
  auto tools = c_->ListTools(ctx, server);
  if (!tools) return error_result(tools.error().message());
  return tool::Result{.content = formatTools(server, *tools)};
}

tool::Result ProxyTool::callTool(const runtime::Context& ctx, const std::string& server, const std::string& tool,
                                 const std::string& arguments) const {
  if (server.empty() || tool.empty()) return error_result("mcp: call_tool 需要 server 和 tool 参数");
  auto text = c_->CallTool(ctx, server, tool, arguments);
  if (!text) return error_result(text.error().message());
  // An empty tool text is replaced with a placeholder so the result is never blank.
  if (text->empty()) return tool::Result{.content = "(工具未返回文本内容)"};
  return tool::Result{.content = std::move(*text)};
}

// A heading with the tool count, then "- name" with ": description" when present and an indented
// schema line when present; echo without a description gives "\n- echo\n  schema: {...}".
std::string formatTools(std::string_view server, const std::vector<ToolInfo>& tools) {
  std::string out = fmt::format("server {} 的工具({} 个):", server, tools.size());
  for (const auto& t : tools) {
    out += "\n- " + t.name;
    if (!t.description.empty()) out += ": " + t.description;
    if (!t.input_schema.empty()) out += "\n  schema: " + t.input_schema;
  }
  return out;
}

}  // namespace quillary::mcp
