#pragma once
// Context compaction: the older part of the active branch is summarised by the model and a
// summary entry is added in its place; stored messages are never removed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/publisher.h"
#include "provider/completion.h"
#include "provider/provider.h"
#include "runtime/clock.h"
#include "runtime/context.h"
#include "session/session.h"

namespace quillary::agent {

struct CompactOptions {
  std::int64_t ContextWindow = 0;
  double TriggerRatio = 0;  // share of the window that starts an automatic compaction
  double KeepRatio = 0;     // share of the window kept in full
  std::string Model;
  int MaxTokens = 0;

  double trigger() const { return TriggerRatio > 0 ? TriggerRatio : 0.85; }
  std::int64_t keepBudget() const;
};

// "/compact" alone or followed by a space: the trimmed rest is the focus.
std::optional<std::string> ParseCompactCommand(std::string_view text);

bool ShouldCompact(const session::Session& session, const CompactOptions& options);

// `clock` paces the retries of the summary call.
runtime::Result<void> Compact(const runtime::Context& ctx, const provider::Provider& provider, const Publisher& publish,
                              session::Session& session, bool manual, std::string_view focus,
                              const CompactOptions& options, runtime::Clock& clock = runtime::real_clock());

std::int64_t contextTokens(const session::Session& session);
size_t compactCut(const std::vector<provider::Message>& messages, std::int64_t keep);
std::string serializeForSummary(const std::vector<provider::Message>& messages);
std::string truncateRunes(std::string_view text, size_t n);

// Tokens of the messages a summary at `summary` on `path` leaves in full, the summary included.
std::int64_t summaryViewTokens(const std::vector<provider::Message>& path, size_t summary);

}  // namespace quillary::agent
