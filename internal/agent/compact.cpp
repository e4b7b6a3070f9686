/*
 * Shrinks a long conversation by asking the model to summarize older messages and storing that
 * summary in the session as a summary-kind message. Token counts come from the last reported
 * prompt count or, failing that, from an estimate of the system content and the active path, where
 * a summary stands in for everything before its first kept message. Compact looks only at messages
 * after the latest summary, keeps the newest ones that fit the keep budget, and summarizes the
 * rest together with the previous summary. It publishes start and end events around the work.
 */
#include "agent/compact.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/text_message.h"
#include "prompt/load.h"
#include "runtime/utf8.h"
#include "session/tokens.h"

namespace quillary::agent {
namespace {

// Scans from the end, so the latest summary on the path is found.
std::optional<size_t> lastSummaryIndexOn(const std::vector<provider::Message>& path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i].kind == provider::kKindSummary) return i;
  }
  return std::nullopt;
}

// The previous summary is passed along so the new one covers everything before the cut; first and
// count pick the slice of path to summarize.
runtime::Result<std::string> summarize(const runtime::Context& ctx, const provider::Provider& provider,
                                       const CompactOptions& options, const std::vector<provider::Message>& path,
                                       std::optional<size_t> previous, size_t first, size_t count,
                                       std::string_view focus, const provider::CompletionCallbacks& callbacks,
                                       runtime::Clock& clock) {
  std::string system_text = prompt::Load("prompts/compact_system.md");
  std::string instructions = prompt::Load("prompts/compact_user.md");
  std::string user;
  if (previous) user += fmt::format("<previous-summary>\n{}\n</previous-summary>\n\n", path[*previous].content);
  std::vector<provider::Message> part(path.begin() + static_cast<std::ptrdiff_t>(first),
                                      path.begin() + static_cast<std::ptrdiff_t>(first + count));
  user += fmt::format("<conversation>\n{}</conversation>\n\n{}", serializeForSummary(part), instructions);
  if (!focus.empty()) user += fmt::format("\n\n补充聚焦(优先保留相关内容): {}", focus);

  provider::Request request;
  request.messages = {textMessage(provider::kRoleSystem, std::move(system_text)),
                      textMessage(provider::kRoleUser, std::move(user))};
  request.model = options.Model;
  request.max_tokens = options.MaxTokens;
  // A default RepetitionGuard is passed for the summary request.
  auto result = provider::runCompletion(ctx, provider, provider::RepetitionGuard{}, request, callbacks, clock);
  if (!result) return runtime::fail(result.error().wrap("compact: summarize"));
  std::string summary(prompt::TrimSpace(result->content));
  // A whitespace-only reply counts as failure, so an empty summary is never stored.
  if (summary.empty()) return runtime::fail("compact: summarize: empty summary");
  return summary;
}

}  // namespace

// A ratio outside (0,1) falls back to half: window 8000 with ratio 0 keeps 4000 tokens.
std::int64_t CompactOptions::keepBudget() const {
  if (ContextWindow <= 0) return 0;
  double ratio = KeepRatio > 0 && KeepRatio < 1 ? KeepRatio : 0.5;
  return static_cast<std::int64_t>(static_cast<double>(ContextWindow) * ratio);
}

// "/compact" gives "" and "/compact  keep code" gives "keep code", while "/compactx" is no
// command.
std::optional<std::string> ParseCompactCommand(std::string_view text) {
  constexpr std::string_view kCommand = "/compact";
  if (!text.starts_with(kCommand)) return std::nullopt;
  std::string_view rest = text.substr(kCommand.size());
  if (!rest.empty() && rest.front() != ' ') return std::nullopt;
  return std::string(prompt::TrimSpace(rest));
}

bool ShouldCompact(const session::Session& session, const CompactOptions& options) {
  if (options.ContextWindow <= 0) return false;
  // Compaction is due once the token count reaches the window times trigger().
  auto threshold = static_cast<std::int64_t>(static_cast<double>(options.ContextWindow) * options.trigger());
  return contextTokens(session) >= threshold;
}

// Counts the summary, the messages from its first kept id up to the summary, and everything after
// it. When the kept id is not found before the summary, only the summary and later messages count.
std::int64_t summaryViewTokens(const std::vector<provider::Message>& path, size_t summary) {
  std::int64_t total = session::messageTokens(path[summary]);
  const std::string& kept = path[summary].first_kept_id;
  if (!kept.empty()) {
    for (size_t j = 0; j < summary; ++j) {
      if (path[j].id != kept) continue;
      for (size_t k = j; k < summary; ++k) total += session::messageTokens(path[k]);
      break;
    }
  }
  for (size_t k = summary + 1; k < path.size(); ++k) total += session::messageTokens(path[k]);
  return total;
}

std::int64_t contextTokens(const session::Session& session) {
  // A positive prompt count from the last answer wins over the estimate.
  if (std::int64_t known = session.PromptTokens(); known > 0) return known;
  std::int64_t total = session::estimateTokens(session.systemContent());
  auto path = session.ActivePath();
  if (auto s = lastSummaryIndexOn(path)) return total + summaryViewTokens(path, *s);
  for (const auto& m : path) total += session::messageTokens(m);
  return total;
}

// Adds token counts from the newest message back and cuts where the sum first reaches keep. With
// four messages of 100 tokens each and keep 150, the cut is at 2, so messages 0 and 1 are
// summarized. Index 0 is never counted, and 0 means no cut.
size_t compactCut(const std::vector<provider::Message>& messages, std::int64_t keep) {
  std::int64_t sum = 0;
  for (size_t i = messages.size(); i-- > 1;) {
    sum += session::messageTokens(messages[i]);
    if (sum < keep) continue;
    size_t c = i;
    while (c > 0 && messages[c].role == provider::kRoleTool) --c;
    return c;
  }
  return 0;
}

// Counts code points, treating an undecodable byte as one. With n 2, "abcd" becomes "ab" followed
// by a line saying 2 more characters were cut.
std::string truncateRunes(std::string_view text, size_t n) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    auto d = runtime::decode_utf8(text.substr(i));
    i += d ? d->second : 1;
    ++count;
  }
  if (i >= text.size()) return std::string(text);
  size_t rest = 0;
  for (size_t j = i; j < text.size(); ++rest) {
    auto d = runtime::decode_utf8(text.substr(j));
    j += d ? d->second : 1;
  }
  return fmt::format("{}\n[... {} 更多字符已截断 ...]", text.substr(0, i), rest);
}

// Tool results are capped at 2000 characters, and images show as a marker before the user's text.
// Messages of any other role are left out.
std::string serializeForSummary(const std::vector<provider::Message>& messages) {
  std::string out;
  for (const auto& m : messages) {
    if (m.role == provider::kRoleTool) {
      out += fmt::format("[Tool result {}]: {}\n\n", m.name, truncateRunes(m.content, 2000));
    } else if (m.role == provider::kRoleUser) {
      std::string text = m.images.empty() ? m.content : "[图片]" + m.content;
      if (!text.empty()) out += fmt::format("[User]: {}\n\n", text);
    } else if (m.role == provider::kRoleAssistant) {
      if (!m.content.empty()) out += fmt::format("[Assistant]: {}\n\n", m.content);
      if (!m.tool_calls.empty()) {
        std::string names;
        for (const auto& c : m.tool_calls) names += (names.empty() ? "" : "; ") + c.name;
        out += fmt::format("[Assistant tool calls]: {}\n\n", names);
      }
    }
  }
  return out;
}

runtime::Result<void> Compact(const runtime::Context& ctx, const provider::Provider& provider, const Publisher& publish,
                              session::Session& session, bool manual, std::string_view focus,
                              const CompactOptions& options, runtime::Clock& clock) {
  // Fails before any event is published when no window is configured.
  if (options.ContextWindow < 1) return runtime::fail("compact: llm.context_window 未配置");
  const char* trigger = manual ? "manual" : "threshold";
  auto path = session.ActivePath();
  auto last = lastSummaryIndexOn(path);
  size_t tail_start = last ? *last + 1 : 0;
  std::vector<provider::Message> tail(path.begin() + static_cast<std::ptrdiff_t>(tail_start), path.end());
  size_t c = compactCut(tail, options.keepBudget());
  // Nothing old enough to summarize: a noop end event, and the session is unchanged.
  if (c == 0) {
    publish("chat.compact_end", {{"trigger", trigger}, {"noop", true}});
    return {};
  }
  // Measured before the summary is added, so it reflects the uncompacted context.
  std::int64_t before = contextTokens(session);
  publish("chat.compact_start", {{"trigger", trigger}, {"tokens_before", before}});

  provider::CompletionCallbacks callbacks;
  callbacks.on_retry = [&](int attempt, int max, const runtime::Error& err) {
    publish("chat.retry", {{"scope", "llm"}, {"attempt", attempt}, {"max", max}, {"error", err.message()}});
  };
  auto summary = summarize(ctx, provider, options, path, last, tail_start, c, focus, callbacks, clock);
  if (!summary) {
    publish("chat.compact_end", {{"trigger", trigger}, {"error", summary.error().message()}});
    return runtime::fail(summary.error());
  }

  provider::Message entry;
  entry.kind = provider::kKindSummary;
  entry.content = std::move(*summary);
  // tail[c] is the first message kept verbatim; summaryViewTokens later counts from it.
  entry.first_kept_id = tail[c].id;
  entry.model = options.Model;
  session.Add(std::move(entry));

  auto new_path = session.ActivePath();
  // Estimated from the new path, because the session's stored prompt count still describes the
  // context before compaction.
  std::int64_t after = session::estimateTokens(session.systemContent());
  if (auto s = lastSummaryIndexOn(new_path)) after += summaryViewTokens(new_path, *s);
  publish("chat.compact_end", {{"trigger", trigger},
                               {"tokens_before", before},
                               {"tokens_after", after},
                               {"summarized", static_cast<std::int64_t>(c)}});
  return {};
}

}  // namespace quillary::agent
