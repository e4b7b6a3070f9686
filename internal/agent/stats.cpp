/*
 * Builds the context breakdown: one segment per non-empty prompt section, per tool group and for
 * the non-system messages, each from the local estimate; then an overhead segment for whatever the
 * provider's prompt count exceeds that estimate, and percentages of the segment sum rounded to one
 * decimal.
 */
#include "agent/stats.h"

#include <cmath>

#include "provider/message_json.h"
#include "session/tokens.h"

namespace quillary::agent {

std::int64_t toolDefTokens(const std::vector<provider::ToolDef>& defs) {
  if (defs.empty()) return 0;
  // A definition that cannot be converted makes the whole group count 0 rather than a partial sum.
  runtime::OrderedJson list = runtime::OrderedJson::array();
  for (const auto& def : defs) {
    auto j = provider::tool_def_to_json(def);
    if (!j) return 0;
    list.push_back(std::move(*j));
  }
  try {
    // nlohmann's dump throws on strings that are not valid UTF-8; that case also counts as 0.
    return session::estimateTokens(list.dump());
  } catch (const nlohmann::json::exception&) {
    return 0;
  }
}

void splitToolsBySource(const std::vector<provider::ToolDef>& defs, std::vector<provider::ToolDef>& sys_tools,
                        std::vector<provider::ToolDef>& mcp_tools) {
  for (const auto& def : defs) (def.function.name == "mcp" ? mcp_tools : sys_tools).push_back(def);
}

provider::ContextStats computeContextStats(const std::vector<provider::Message>& messages,
                                           const std::vector<prompt::Section>& sections,
                                           const std::vector<provider::ToolDef>& sys_tools,
                                           const std::vector<provider::ToolDef>& mcp_tools,
                                           const provider::Usage& usage, std::int64_t context_window) {
  provider::ContextStats stats;
  auto add = [&](std::string key, std::string label, std::int64_t tokens) {
    // Segments of 0 tokens are skipped, so empty sections and tool groups do not appear.
    if (tokens > 0) stats.segments.push_back({std::move(key), std::move(label), tokens, 0});
  };
  for (const auto& s : sections) add(s.key, s.label, session::estimateTokens(s.content));
  add("sys_tools", "系统工具", toolDefTokens(sys_tools));
  add("mcp_tools", "MCP 工具", toolDefTokens(mcp_tools));
  std::int64_t message_tokens = 0;
  for (const auto& m : messages) {
    if (m.role != provider::kRoleSystem) message_tokens += session::messageTokens(m);
  }
  add("messages", "消息", message_tokens);

  std::int64_t estimate = 0;
  for (const auto& seg : stats.segments) estimate += seg.tokens;
  // The provider's count is used whenever it is at least 1; otherwise the total is the estimate.
  stats.total_tokens = usage.prompt_tokens >= 1 ? usage.prompt_tokens : estimate;
  // Overhead is added only when positive: with usage 100 and an estimate of 9000 the total is 100
  // and the segments still sum to 9000.
  if (stats.total_tokens - estimate > 0) add("overhead", "其他", stats.total_tokens - estimate);

  std::int64_t sum = 0;
  for (const auto& seg : stats.segments) sum += seg.tokens;
  // The floor of 1 keeps the division defined when every segment is empty.
  if (sum < 1) sum = 1;
  for (auto& seg : stats.segments) {
    // Tenths of a percent, rounded: 1 of 3 tokens gives 333.33, rounded to 333, shown as 33.3.
    seg.percent = std::round(static_cast<double>(seg.tokens) * 1000.0 / static_cast<double>(sum)) / 10.0;
  }
  stats.context_window = context_window;
  stats.cache_hit_rate = 0;
  return stats;
}

}  // namespace quillary::agent
