/*
 * Drives one streamed completion. runAttempt opens the provider's stream and drains its queue into
 * a CompletionResult, passing text and reasoning to the callbacks. It stops early on an error
 * chunk or a detected loop. runWithRetry repeats attempts one second apart while the failure is
 * retryable and nothing has reached the user, and runCompletion joins the two. Errors carry
 * payload marks over their causes, so retry rules can still inspect what lies beneath.
 */
#include "provider/completion.h"

#include "provider/errors.h"

namespace quillary::provider {

runtime::Error errRepetition() {
  return runtime::Error::coded(std::string(kRepetitionCode), "agent: 检测到回答内容无限重复,已自动停止(可重试或反馈)");
}

runtime::Error streamFirstErr(runtime::Error cause) {
  std::string text = cause.message();
  // The mark copies the cause's message, so the error prints the same while its payload records
  // that the stream never started.
  return runtime::Error::wrapping(StreamFirstErr{}, std::move(cause), std::move(text));
}

bool is_stream_first_err(const runtime::Error& error) { return error.as<StreamFirstErr>() != nullptr; }

bool retryableStreamErr(const runtime::Error& error) {
  // Checked first because a transport error or a broken stream may wrap a cancellation, and such a
  // wrap must stop retries even though its outer type would qualify.
  if (error.is(runtime::kCanceledCode) || error.is(runtime::kDeadlineCode)) return false;
  return error.as<StatusError>() != nullptr || error.is(kTransportCode) || is_stream_broken(error);
}

AttemptOutcome runAttempt(const runtime::Context& parent, const Provider& provider, const RepetitionGuard& guard,
                          const Request& request, const CompletionCallbacks& callbacks) {
  // Cancelled on every way out, which tells the backend's reader to stop.
  runtime::Context ctx = parent.with_cancel();
  struct CancelOnExit {
    runtime::Context& ctx;
    ~CancelOnExit() { ctx.cancel(); }
  } cancel_on_exit{ctx};

  auto queue = provider.Stream(ctx, request);
  // A refused start has no progress, so runWithRetry may try it again.
  if (!queue) return {false, std::unexpected(streamFirstErr(queue.error()))};

  std::optional<Detector> detector;
  if (guard.Enabled()) detector.emplace(guard.withDefaults());

  CompletionResult result;
  bool progress = false;
  while (auto chunk = (*queue)->Receive()) {
    switch (chunk->type) {
      case ChunkContent:
        // The piece that completes the loop is neither collected nor shown, and progress true
        // keeps the loop from being retried.
        if (detector && detector->Append(chunk->content)) return {true, std::unexpected(errRepetition())};
        result.content += chunk->content;
        if (callbacks.on_content) callbacks.on_content(chunk->content);
        progress = true;
        break;
      case ChunkThinking:
        result.thinking += chunk->thinking;
        if (callbacks.on_thinking) callbacks.on_thinking(chunk->thinking);
        progress = true;
        break;
      case ChunkToolCalls:
        result.tool_calls = std::move(chunk->tool_calls);
        // Tool calls alone do not set progress, so a stream that breaks after them is still
        // retried.
        break;
      case ChunkUsage:
        if (chunk->usage) {
          result.usage = *chunk->usage;
          result.has_usage = true;
        }
        break;
      case ChunkError:
        return {progress, std::unexpected(chunk->err)};
      default:
        break;
    }
  }
  // A backend drops its last chunks, the error among them, once the caller's context ends; a
  // queue closed after that is a cut-off answer, not a complete one.
  if (auto ended = parent.err()) return {progress, std::unexpected(*ended)};
  return {progress, std::move(result)};
}

runtime::Result<CompletionResult> runWithRetry(
    const runtime::Context& ctx, const AttemptFn& attempt,
    const std::function<void(int attempt, int max, const runtime::Error& error)>& on_retry, runtime::Clock& clock) {
  for (int n = 1;; ++n) {
    AttemptOutcome outcome = attempt();
    // Success, any shown piece, the third try or a non-retryable error ends the loop.
    // Short-circuiting keeps error() from being read on success.
    if (outcome.result || outcome.progress || n >= kMaxCompletionAttempts ||
        !retryableStreamErr(outcome.result.error())) {
      return std::move(outcome.result);
    }
    if (on_retry) on_retry(n + 1, kMaxCompletionAttempts, outcome.result.error());
    // Sleep returns false when ctx ends during the wait. The fallback error covers a context that
    // reports no error of its own.
    if (!clock.sleep(ctx, std::chrono::seconds(1))) {
      return std::unexpected(ctx.err().value_or(runtime::Error::coded(std::string(runtime::kCanceledCode), "context canceled")));
    }
  }
}

runtime::Result<CompletionResult> runCompletion(const runtime::Context& ctx, const Provider& provider,
                                                const RepetitionGuard& guard, const Request& request,
                                                const CompletionCallbacks& callbacks, runtime::Clock& clock) {
  return runWithRetry(
      ctx, [&] { return runAttempt(ctx, provider, guard, request, callbacks); }, callbacks.on_retry, clock);
}

}  // namespace quillary::provider
