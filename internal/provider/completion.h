#pragma once
// One model call as the agent makes it: stream a completion, hand each text and reasoning piece
// to the caller as it arrives, collect the whole answer, and retry a failed call (at most three
// tries, one second apart) as long as nothing has reached the user yet.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/provider.h"
#include "provider/repetition.h"
#include "runtime/clock.h"

namespace quillary::provider {

struct CompletionCallbacks {
  std::function<void(const std::string& text)> on_content;
  std::function<void(const std::string& text)> on_thinking;
  // `attempt` is the number of the next try, `max` the most tries.
  std::function<void(int attempt, int max, const runtime::Error& error)> on_retry;
};

struct CompletionResult {
  std::string content;                // all answer pieces, in arrival order
  std::string thinking;               // all reasoning pieces
  std::vector<ToolCall> tool_calls;   // the last tool-calls piece
  Usage usage;                        // the last usage reported
  bool has_usage = false;
};

inline constexpr int kMaxCompletionAttempts = 3;

// The answer fell into an endless loop; recognised through wraps by its code.
inline constexpr std::string_view kRepetitionCode = "repetition";
runtime::Error errRepetition();

// Marks the error of a backend that refused to start a stream; prints the cause's text and
// keeps the cause (a StatusError, a transport failure) reachable beneath it.
struct StreamFirstErr {};
runtime::Error streamFirstErr(runtime::Error cause);
bool is_stream_first_err(const runtime::Error& error);

struct AttemptOutcome {
  bool progress = false;  // an answer or reasoning piece arrived
  runtime::Result<CompletionResult> result;
};

using AttemptFn = std::function<AttemptOutcome()>;

// Runs one attempt under retries; waits go through `clock` and end early with `ctx`.
runtime::Result<CompletionResult> runCompletion(const runtime::Context& ctx, const Provider& provider,
                                                const RepetitionGuard& guard, const Request& request,
                                                const CompletionCallbacks& callbacks,
                                                runtime::Clock& clock = runtime::real_clock());

AttemptOutcome runAttempt(const runtime::Context& ctx, const Provider& provider, const RepetitionGuard& guard,
                          const Request& request, const CompletionCallbacks& callbacks);

runtime::Result<CompletionResult> runWithRetry(
    const runtime::Context& ctx, const AttemptFn& attempt,
    const std::function<void(int attempt, int max, const runtime::Error& error)>& on_retry, runtime::Clock& clock);

// Whether a failed attempt may be tried again: never after the caller's context ended; yes for
// status errors (all of them), transport failures and broken streams; no for anything else.
bool retryableStreamErr(const runtime::Error& error);

}  // namespace quillary::provider
