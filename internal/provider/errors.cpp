/*
 * Formats StatusError text, marks broken streams as a payload over their cause, builds the
 * tool-limit error, and maps a StatusError found anywhere in an error chain to a short code for
 * the user.
 */
#include "provider/errors.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace quillary::provider {

std::string StatusError::Error() const { return fmt::format("provider: status {}: {}", code, msg); }

runtime::Error StatusError::to_error() const { return runtime::Error::with_payload(*this, Error()); }

runtime::Error stream_broken(runtime::Error cause) {
  std::string text = cause.message();
  return runtime::Error::wrapping(StreamBroken{}, std::move(cause), std::move(text));
}

bool is_stream_broken(const runtime::Error& error) { return error.as<StreamBroken>() != nullptr; }

runtime::Error errToolArgumentsTooLarge() {
  // Shifting right by 20 turns the 4 << 20 byte limit into 4 for the megabyte count in the
  // message.
  return runtime::Error::coded(std::string(kToolArgumentsTooLargeCode),
                               fmt::format("agent: 模型给出的工具调用超出上限(单个参数 {} MB、{} 个调用),已停止本轮",
                                           kMaxToolArgumentsBytes >> 20, kMaxToolCalls));
}

std::string ErrorCode(const runtime::Error& error) {
  const StatusError* status = error.as<StatusError>();
  if (!status) return "";
  std::string msg = status->msg;
  // Lowercased once so the phrase checks below match any letter case.
  std::transform(msg.begin(), msg.end(), msg.begin(), [](unsigned char c) { return std::tolower(c); });
  auto contains = [&](std::string_view phrase) { return msg.find(phrase) != std::string::npos; };
  int code = status->code;
  // Order matters: the 403 checks run from specific to generic, and the 4xx phrase check comes
  // before the catch-all, so a 400 about unsupported function calls gives tool_unsupported while
  // other 4xx and 5xx codes give upstream_error.
  if (code == 401) return "invalid_key";
  if (code == 403 && status->upstream_code == "insufficient_user_quota") return "quota_exhausted";
  if (code == 403 && contains("user has been banned")) return "relay_user_banned";
  if (code == 403) return "forbidden";
  if (code == 429) return "rate_limited";
  if (code >= 400 && code <= 499 && contains("function call is not supported")) return "tool_unsupported";
  if (code >= 400) return "upstream_error";
  return "";
}

}  // namespace quillary::provider
