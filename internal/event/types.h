#pragma once
// The event types carried on the bus during a chat turn. The web client dispatches on these
// exact texts, so they never change.

#include <string_view>

namespace quillary::event {

inline constexpr std::string_view kChatStepStart = "chat.step_start";
inline constexpr std::string_view kChatChunk = "chat.chunk";
inline constexpr std::string_view kChatThinking = "chat.thinking";
inline constexpr std::string_view kChatToolCall = "chat.tool_call";
inline constexpr std::string_view kChatConfirmNeeded = "chat.confirm_needed";
inline constexpr std::string_view kChatToolResult = "chat.tool_result";
inline constexpr std::string_view kChatRetry = "chat.retry";
inline constexpr std::string_view kChatStatus = "chat.status";
inline constexpr std::string_view kChatSources = "chat.sources";
inline constexpr std::string_view kChatSkillApplied = "chat.skill_applied";
inline constexpr std::string_view kChatRefChecks = "chat.refchecks";
inline constexpr std::string_view kChatContextStats = "chat.context_stats";
inline constexpr std::string_view kChatCompactStart = "chat.compact_start";
inline constexpr std::string_view kChatCompactEnd = "chat.compact_end";
inline constexpr std::string_view kChatError = "chat.error";
inline constexpr std::string_view kChatDone = "chat.done";
inline constexpr std::string_view kChatWpsDocRequest = "chat.wpsdoc_request";

// Scopes of kChatRetry: a completion retry of the agent, or a retrieval-service retry.
inline constexpr std::string_view kRetryScopeLlm = "llm";
inline constexpr std::string_view kRetryScopeRag = "rag";

}  // namespace quillary::event
