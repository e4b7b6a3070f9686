/*
 * Tests the completion loop against a ScriptedProvider that plays back one scripted Attempt per
 * Stream call, each fed through a ChunkQueue by a detached thread of its own. run() wires
 * callbacks that log each event as text. It uses a FakeClock that records sleeps instead of
 * waiting, and it reports the result, events, sleeps and call count. Cases cover collecting
 * pieces, retry notices and limits, refusal marks, cancellation during waits and streams, retry
 * classification and the repetition detector.
 */
#include "provider/completion.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "provider/errors.h"
#include "runtime/utf8.h"

namespace quillary::provider {
namespace {

using namespace std::chrono_literals;

Chunk content(std::string text) {
  Chunk c;
  c.type = ChunkContent;
  c.content = std::move(text);
  return c;
}
Chunk thinking(std::string text) {
  Chunk c;
  c.type = ChunkThinking;
  c.thinking = std::move(text);
  return c;
}
Chunk tools(std::vector<ToolCall> calls) {
  Chunk c;
  c.type = ChunkToolCalls;
  c.tool_calls = std::move(calls);
  return c;
}
Chunk usage(std::optional<Usage> u) {
  Chunk c;
  c.type = ChunkUsage;
  c.usage = u;
  return c;
}
Chunk broken(std::string text) {
  Chunk c;
  c.type = ChunkError;
  c.err = stream_broken(runtime::Error(std::move(text)));
  return c;
}
Chunk other() {
  Chunk c;
  // A type value outside the enumerators, used to check that runAttempt skips unknown pieces.
  c.type = static_cast<ChunkType>(42);
  return c;
}

// Its message prints as "provider: status N: status N", the form the retry notices below expect.
runtime::Error status(int code) { return StatusError{code, "status " + std::to_string(code), ""}.to_error(); }

// One scripted answer per Stream call: a refusal, or chunks fed by a task of its own.
struct Attempt {
  std::optional<runtime::Error> refuse;
  std::vector<Chunk> chunks;
};

class ScriptedProvider : public Provider {
 public:
  explicit ScriptedProvider(std::vector<Attempt> attempts) : attempts_(attempts.begin(), attempts.end()) {}
  std::string Name() const override { return "scripted"; }
  runtime::Result<std::shared_ptr<ChunkQueue>> Stream(const runtime::Context& ctx, const Request&) const override {
    // Stream is const yet counts calls and consumes attempts, hence the mutable members guarded by
    // the lock.
    std::lock_guard lock(mu_);
    ++calls_;
    // A call past the script fails at once instead of blocking, so an unexpected extra attempt
    // shows up in calls and in the result.
    if (attempts_.empty()) return runtime::fail("no more attempts");
    Attempt a = std::move(attempts_.front());
    attempts_.pop_front();
    if (a.refuse) return std::unexpected(*a.refuse);
    auto q = ChunkQueue::make();
    // Sends use the context runAttempt passes in, which it cancels on exit, so a feeder left
    // waiting on an abandoned queue gives up and the thread ends.
    std::jthread([q, ctx, chunks = std::move(a.chunks)]() mutable {
      for (auto& c : chunks) q->Send(ctx, std::move(c));
      q->Close();
    }).detach();
    return q;
  }
  int calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::deque<Attempt> attempts_;
  mutable int calls_ = 0;
};

struct Run {
  runtime::Result<CompletionResult> result;
  std::vector<std::string> events;  // callbacks in order
  std::vector<std::chrono::nanoseconds> sleeps;
  int calls;
};

// Each call builds a fresh provider and clock, so the events, sleeps and call count belong to this
// run alone.
Run run(std::vector<Attempt> attempts, RepetitionGuard guard = {}, runtime::Context ctx = runtime::Context()) {
  ScriptedProvider provider(std::move(attempts));
  runtime::FakeClock clock;
  std::vector<std::string> events;
  CompletionCallbacks cb;
  cb.on_content = [&](const std::string& t) { events.push_back("content:" + t); };
  cb.on_thinking = [&](const std::string& t) { events.push_back("thinking:" + t); };
  cb.on_retry = [&](int attempt, int max, const runtime::Error& e) {
    events.push_back("retry:" + std::to_string(attempt) + "/" + std::to_string(max) + ":" + e.message());
  };
  auto result = runCompletion(ctx, provider, guard, Request{}, cb, clock);
  return {std::move(result), std::move(events), clock.sleeps(), provider.calls()};
}

TEST(Completion, CollectsPiecesInOrder) {
  // Usage keeps the first report because the later usage piece carries no value. Tool calls come
  // from the last piece, and the unknown type is skipped. Events list only thinking and content,
  // in arrival order.
  auto r = run({{std::nullopt,
                 {thinking("t1"), content("a"), usage(Usage{1, 2, 0, 0}), tools({{"1", "x", "{}"}}), thinking("t2"),
                  content("b"), tools({{"2", "y", "{}"}}), usage(std::nullopt), other()}}});
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.result->content, "ab");
  EXPECT_EQ(r.result->thinking, "t1t2");
  EXPECT_EQ(r.result->tool_calls, (std::vector<ToolCall>{{"2", "y", "{}"}}));
  EXPECT_TRUE(r.result->has_usage);
  EXPECT_EQ(r.result->usage, (Usage{1, 2, 0, 0}));
  EXPECT_EQ(r.events, (std::vector<std::string>{"thinking:t1", "content:a", "thinking:t2", "content:b"}));

  // A stream whose only usage piece is empty leaves has_usage false.
  auto no_usage = run({{std::nullopt, {usage(std::nullopt)}}});
  ASSERT_TRUE(no_usage.result);
  EXPECT_FALSE(no_usage.result->has_usage);
}

TEST(Completion, RetriesWithNoticesUntilNothingIsShown) {
  // Refused twice with 500, then a normal answer.
  auto twice = run({{status(500), {}}, {status(500), {}}, {std::nullopt, {content("ok")}}});
  ASSERT_TRUE(twice.result);
  EXPECT_EQ(twice.result->content, "ok");
  // Each notice gives the number of the next try out of three. The status text appears twice
  // because msg repeats it.
  EXPECT_EQ(twice.events, (std::vector<std::string>{"retry:2/3:provider: status 500: status 500",
                                                    "retry:3/3:provider: status 500: status 500", "content:ok"}));
  // The fake clock records two one-second waits, one before each retry.
  EXPECT_EQ(twice.sleeps, (std::vector<std::chrono::nanoseconds>{1s, 1s}));

  // 401 three times: three tries, the third error, marked as a refused start.
  auto refused = run({{status(401), {}}, {status(401), {}}, {status(401), {}}, {std::nullopt, {content("never")}}});
  ASSERT_FALSE(refused.result);
  EXPECT_EQ(refused.calls, 3);
  // The refusal is marked as a refused start yet keeps its StatusError beneath, so ErrorCode still
  // maps 401 to invalid_key.
  EXPECT_TRUE(is_stream_first_err(refused.result.error()));
  EXPECT_EQ(refused.result.error().message(), "provider: status 401: status 401");
  EXPECT_EQ(ErrorCode(refused.result.error()), "invalid_key");

  // A stream that broke after only tool calls showed nothing: tried again.
  auto tools_then_break = run({{std::nullopt, {tools({{"1", "x", "{}"}}), broken("openai: read stream: reset")}},
                               {std::nullopt, {content("second")}}});
  ASSERT_TRUE(tools_then_break.result);
  EXPECT_EQ(tools_then_break.result->content, "second");
  EXPECT_TRUE(tools_then_break.result->tool_calls.empty());
  EXPECT_EQ(tools_then_break.calls, 2);
}

TEST(Completion, NoRetryOnceShownOrWhenNotRetryable) {
  struct Case {
    const char* name;
    std::vector<Attempt> attempts;
    std::string want_error;
    int want_calls;
  };
  std::vector<Case> cases;
  // Reasoning counts as progress, so the broken stream ends the call after one try.
  cases.push_back({"reasoning then break", {{std::nullopt, {thinking("t"), broken("openai: read stream: reset")}}},
                   "openai: read stream: reset", 1});
  // An uncoded error that is neither a status error, a transport failure nor a broken stream is
  // not retryable.
  cases.push_back({"plain error refused", {{runtime::Error("router: 模型 \"x\" 未声明于任何渠道"), {}}},
                   "router: 模型 \"x\" 未声明于任何渠道", 1});
  // is() finds the cancelled code beneath the wrap, so this is never retried.
  cases.push_back({"cancelled transport",
                   {{runtime::Error::coded(std::string(runtime::kCanceledCode), "context canceled")
                         .wrap("openai: Post \"u\""),
                     {}}},
                   "openai: Post \"u\": context canceled", 1});
  for (auto& c : cases) {
    auto r = run(std::move(c.attempts));
    ASSERT_FALSE(r.result) << c.name;
    EXPECT_EQ(r.result.error().message(), c.want_error) << c.name;
    EXPECT_EQ(r.calls, c.want_calls) << c.name;
    // An empty list of sleeps confirms that no case scheduled a retry.
    EXPECT_TRUE(r.sleeps.empty()) << c.name;
  }
}

TEST(Completion, ContextEndingDuringTheWaitEndsTheCall) {
  runtime::Context ctx = runtime::Context().with_cancel();
  ScriptedProvider provider({{status(502), {}}, {std::nullopt, {content("never")}}});
  runtime::FakeClock clock;
  CompletionCallbacks cb;
  // Cancelling from the retry notice ends the context before the one-second wait, so the sleep
  // fails and no second Stream call is made.
  cb.on_retry = [&](int, int, const runtime::Error&) { ctx.cancel(); };
  auto r = runCompletion(ctx, provider, {}, Request{}, cb, clock);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(runtime::kCanceledCode));
  EXPECT_EQ(provider.calls(), 1);
}

TEST(Completion, CancelledMidStreamIsNotACompleteAnswer) {
  runtime::Context ctx = runtime::Context().with_cancel();
  ScriptedProvider provider({{std::nullopt, {content("a"), content("b"), content("c")}}});
  runtime::FakeClock clock;
  CompletionCallbacks cb;
  // Whatever pieces still arrive after the cancel, the close that follows is read as a cut-off
  // answer, because runAttempt checks parent.err() before returning the result.
  cb.on_content = [&](const std::string&) { ctx.cancel(); };
  auto r = runCompletion(ctx, provider, {}, Request{}, cb, clock);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(runtime::kCanceledCode));
  EXPECT_EQ(provider.calls(), 1);
}

TEST(Completion, RetryableErrors) {
  // A StatusError is found through a wrap, and every status code counts, 429 included.
  EXPECT_TRUE(retryableStreamErr(status(429).wrap("x")));
  EXPECT_TRUE(retryableStreamErr(runtime::Error::coded(std::string(kTransportCode), "refused").wrap("openai")));
  EXPECT_TRUE(retryableStreamErr(stream_broken(runtime::Error("openai: stream ended before first token"))));
  // A deadline beneath a broken stream outweighs the broken-stream mark.
  EXPECT_FALSE(retryableStreamErr(stream_broken(
      runtime::Error::coded(std::string(runtime::kDeadlineCode), "context deadline exceeded").wrap("read"))));
  // The repetition error is not retryable, so a looping answer is never asked for again.
  EXPECT_FALSE(retryableStreamErr(errRepetition()));
  EXPECT_FALSE(retryableStreamErr(runtime::Error("json: bad")));
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Completion, RepetitionStopsAtThePieceCompletingTheLoop) {
  const std::string block = "循环的二十个字符abcdefghijkl";  // 20 code points
  RepetitionGuard guard{16, 512, 3};
  auto r = run({{std::nullopt, {content("intro "), content(block), content(block), content(block), content("never")}}},
               guard);
  ASSERT_FALSE(r.result);
  EXPECT_TRUE(r.result.error().is(kRepetitionCode));
  EXPECT_EQ(r.result.error().message(), "agent: 检测到回答内容无限重复,已自动停止(可重试或反馈)");
  // The third block completes three repeats of the 20-code-point block, so it is neither shown nor
  // collected, and "never" is never read.
  EXPECT_EQ(r.events, (std::vector<std::string>{"content:intro ", "content:" + block, "content:" + block}));
  EXPECT_EQ(r.calls, 1);
}

TEST(Repetition, DetectorCases) {
  struct Case {
    const char* name;
    RepetitionGuard guard;
    std::vector<std::string> pieces;
    int want_stop_at;  // index of the piece that completes the loop, -1 for none
  };
  std::string b171;  // 171 different code points
  // Consecutive code points from U+4E00, so no shorter period repeats inside the block.
  for (char32_t c = 0x4E00; c < 0x4E00 + 171; ++c) runtime::append_utf8(b171, c);
  // Traces: 171 × 3 = 513 code points, one more than 512, so three blocks never fit. With a limit
  // of 1, the pieces add up to 10, 15 and 16 code points, so the loop is seen at piece 2, where
  // the minimum period is reached. A 10-character block is below a minimum of 16. Zeros take the
  // defaults, under which two 16-character blocks already stop at piece 0.
  const Case cases[] = {
      {"171 x 3 exceeds the window", {16, 512, 3}, {b171, b171, b171}, -1},
      {"limit 1 stops at min period", {16, 512, 1}, {"0123456789", "abcde", "f"}, 2},
      {"limit 0 is off", {1, 1, 0}, {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}, -1},
      {"min 600 over max 512 widens the window", {600, 512, 1}, {std::string(599, 'z'), "z"}, 1},
      {"block shorter than min period is no loop", {16, 512, 3}, {repeat("abcdefghij", 4)}, -1},
      {"each invalid byte is one U+FFFD", {2, 512, 3}, {"\xff\xfe", "\xff", "\xfe\xff\xfe"}, 2},
      {"defaults apply to zeros", {0, 0, 2}, {repeat("0123456789abcdef", 2)}, 0},
  };
  for (const auto& c : cases) {
    int stopped = -1;
    // As in runAttempt, a disabled guard builds no Detector.
    if (c.guard.Enabled()) {
      Detector d(c.guard.withDefaults());
      for (size_t i = 0; i < c.pieces.size(); ++i) {
        if (d.Append(c.pieces[i])) {
          stopped = static_cast<int>(i);
          break;
        }
      }
    }
    EXPECT_EQ(stopped, c.want_stop_at) << c.name;
  }
  // withDefaults raises the maximum period to the minimum when the minimum is larger.
  EXPECT_EQ((RepetitionGuard{600, 512, 1}.withDefaults().max_period), 600);
}

}  // namespace
}  // namespace quillary::provider
