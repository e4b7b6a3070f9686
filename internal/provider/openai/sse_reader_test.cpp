/*
 * Checks SseReader against whole transcripts. Each body is cut into pieces of several sizes, fed
 * until a non-Continue status, and then finished. The emitted chunks, rendered one line each by
 * describe(), must match the expected list. Further tests cover a read error passed to finish(),
 * the line cap at its exact limit, deep nesting, and both tool-call caps.
 */
#include "provider/openai/sse_reader.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "provider/errors.h"

namespace quillary::provider::openai {
namespace {

// A chunk as one line of text, so whole streams compare as lists.
std::string describe(const Chunk& c) {
  // Usage renders as prompt/completion/cache-hit/cache-miss, and errors get a broken: or error:
  // prefix so expectations can tell broken-stream errors from others.
  switch (c.type) {
    case ChunkContent:
      return "content:" + c.content;
    case ChunkThinking:
      return "thinking:" + c.thinking;
    case ChunkUsage:
      return fmt::format("usage:{}/{}/{}/{}", c.usage->prompt_tokens, c.usage->completion_tokens,
                         c.usage->cache_hit_tokens, c.usage->cache_miss_tokens);
    case ChunkToolCalls: {
      std::string out = "tools:";
      for (const auto& t : c.tool_calls) out += "[" + t.id + "|" + t.name + "|" + t.arguments + "]";
      return out;
    }
    case ChunkError:
      return std::string(is_stream_broken(c.err) ? "broken:" : "error:") + c.err.message();
  }
  return "?";
}

// Stops feeding at the first non-Continue status, as a caller must, and calls finish() once in
// every case.
std::vector<std::string> run(const std::vector<std::string>& pieces) {
  std::vector<std::string> got;
  SseReader reader([&](Chunk&& c) { got.push_back(describe(c)); });
  for (const auto& p : pieces) {
    if (reader.feed(p) != SseReader::Status::Continue) break;
  }
  reader.finish();
  return got;
}

// Cuts text into n-byte pieces with a shorter last one: 10 bytes with n=4 give 4, 4 and 2. Cuts
// may fall inside a CR LF pair or a multi-byte UTF-8 character.
std::vector<std::string> pieces_of(const std::string& text, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); i += n) out.push_back(text.substr(i, n));
  return out;
}

struct Transcript {
  const char* name;
  std::string body;
  std::vector<std::string> want;
};

// Frames one payload as a data line followed by the blank line that ends an SSE event.
std::string event(const std::string& json) { return "data: " + json + "\n\n"; }

// In the first transcript the comment, event: and id: lines are ignored, a data line needs no
// space after its colon, CR LF endings are trimmed, and nothing after data:[DONE] is read. In the
// tool-call transcript index 3 arrives before index 1, so the single tools chunk lists it first.
// Its id becomes call_a2 from the later fragment, and its arguments join to {"q":"x"}. Usage is
// emitted as it arrives, before the tools chunk that only finish() sends.
const std::vector<Transcript>& transcripts() {
  // In the usage transcript, the first event's cached_tokens of 0 wins over a
  // prompt_cache_hit_tokens of 9, and the only miss counter gives 4. The second event, with
  // prompt_tokens_details null, takes hits 6 over 8 and misses 2 over 5. The error transcript's
  // numeric code is an unknown key of the error object, and its gathered call and later content
  // never appear. Each skipped event breaks one decoding rule: malformed JSON, a mistyped content,
  // a fractional index, or trailing bytes.
  static const std::vector<Transcript> all = {
      {"text with CRLF, comments and other fields",
       ": keep-alive\r\nevent: message\r\nid: 7\r\n" + std::string("data:{\"choices\":[{\"delta\":{\"content\":\"你好\"}}]}\r\n\r\n") +
           event(R"({"choices":[{"delta":{"content":" world"},"finish_reason":null}]})") + "data:[DONE]\n" +
           event(R"({"choices":[{"delta":{"content":"after done"}}]})"),
       {"content:你好", "content: world"}},
      {"reasoning_content wins over reasoning, then content",
       event(R"({"choices":[{"delta":{"reasoning_content":"think","reasoning":"ignored","content":"answer"}}]})") +
           event(R"({"choices":[{"delta":{"reasoning":"plain reasoning"}}]})") + event("[DONE]"),
       {"thinking:think", "content:answer", "thinking:plain reasoning"}},
      {"tool-call fragments out of order by index",
       event(R"({"choices":[{"delta":{"tool_calls":[{"index":3,"id":"call_a","function":{"name":"rag_search","arguments":"{\"q\""}}]}}]})") +
           event(R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"call_b","type":"function","function":{"name":"rag_read","arguments":""}}]}}]})") +
           event(R"({"choices":[{"delta":{"tool_calls":[{"index":3,"id":"call_a2","function":{"arguments":":\"x\"}"}},{"index":1,"function":{"arguments":"{}"}}]}}]})") +
           event(R"({"choices":[],"usage":{"prompt_tokens":5,"completion_tokens":2}})") + event("[DONE]"),
       {"usage:5/2/0/0", "tools:[call_a2|rag_search|{\"q\":\"x\"}][call_b|rag_read|{}]"}},
      {"usage before the choices of the same event, cache counters by preference",
       event(R"({"choices":[{"delta":{"reasoning_content":"r","content":"c"}}],"usage":{"prompt_tokens":10,"completion_tokens":3,"prompt_tokens_details":{"cached_tokens":0},"prompt_cache_hit_tokens":9,"cache_miss_tokens":4}})") +
           event(R"({"usage":{"prompt_tokens":1,"completion_tokens":1,"prompt_tokens_details":null,"prompt_cache_hit_tokens":6,"cache_hit_tokens":8,"prompt_cache_miss_tokens":2,"cache_miss_tokens":5}})") +
           event("[DONE]"),
       {"usage:10/3/0/4", "thinking:r", "content:c", "usage:1/1/6/2"}},
      {"error event drops gathered tool calls and ends the stream",
       event(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"x","function":{"name":"n","arguments":"{}"}}]}}]})") +
           event(R"({"error":{"message":"context too long","type":"invalid_request_error","code":400}})") +
           event(R"({"choices":[{"delta":{"content":"never"}}]})"),
       {"broken:openai: invalid_request_error: context too long"}},
      {"only [DONE] gives nothing", event("[DONE]"), {}},
      {"only comments end before the first token", ": ping\n\n: ping\n\n",
       {"broken:openai: stream ended before first token"}},
      {"text without [DONE] or a finish reason is cut off", event(R"({"choices":[{"delta":{"content":"partial"}}]})"),
       {"content:partial", "broken:openai: stream ended before the answer was finished"}},
      {"usage alone does not finish an answer",
       event(R"({"choices":[{"delta":{"content":"partial"}}],"usage":{"prompt_tokens":1,"completion_tokens":1}})"),
       {"usage:1/1/0/0", "content:partial", "broken:openai: stream ended before the answer was finished"}},
      {"unfinished tool calls are dropped",
       event(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"x","function":{"name":"n","arguments":"{\"q"}}]}}]})"),
       {"broken:openai: stream ended before the answer was finished"}},
      {"a finish reason without [DONE] ends normally",
       event(R"({"choices":[{"delta":{"content":"all"}}]})") +
           event(R"({"choices":[{"delta":{},"finish_reason":"length"}]})"),
       {"content:all"}},
      {"undecodable and mistyped events are skipped",
       event("{not json") + event(R"({"choices":[{"delta":{"content":5}}]})") +
           event(R"({"choices":[{"delta":{"tool_calls":[{"index":1.5}]}}]})") + event(R"({"choices":[]} trailing)") +
           event(R"({"choices":[{"delta":{"content":"ok"}}]})") + event("[DONE]"),
       {"content:ok"}},
      {"escapes, surrogate pairs, case-insensitive keys, several choices",
       event(R"({"Choices":[{"Delta":{"Content":"\u4f60\ud83d\ude00\n\"q\"\/"}},{"delta":{"content":"second"}}]})") +
           event(R"({"choices":[{"delta":{"content":"lone \ud800 surrogate"}}]})") + event("[DONE]"),
       {"content:你😀\n\"q\"/", "content:second", "content:lone \xEF\xBF\xBD surrogate"}},
      {"last line without a line break still counts",
       "data: {\"choices\":[{\"delta\":{\"content\":\"tail\"},\"finish_reason\":\"stop\"}]}",
       {"content:tail"}},
  };
  return all;
}

// A piece size of body.size()+1 feeds the whole body at once; sizes 1, 2, 7 and 64 split lines, CR
// LF pairs and multi-byte characters at many points, and the chunks must not change.
TEST(SseReader, TranscriptsGiveExactChunksAtEveryByteBoundary) {
  for (const auto& t : transcripts()) {
    for (size_t n : {t.body.size() + 1, size_t{1}, size_t{2}, size_t{7}, size_t{64}}) {
      EXPECT_EQ(run(pieces_of(t.body, n)), t.want) << t.name << " (pieces of " << n << ")";
    }
  }
}

// The content chunk goes out and the pending tool call is dropped. The read error, prefixed, is
// broken and keeps its transport code, so exactly two chunks arrive.
TEST(SseReader, ReadErrorBecomesBrokenStreamKeepingCause) {
  std::vector<Chunk> got;
  SseReader reader([&](Chunk&& c) { got.push_back(std::move(c)); });
  reader.feed(event(R"({"choices":[{"delta":{"content":"a"}}]})"));
  reader.feed(event(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"x"}]}}]})"));
  reader.finish(runtime::Error::coded(std::string(kTransportCode), "connection reset"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].type, ChunkError);
  EXPECT_EQ(got[1].err.message(), "openai: read stream: connection reset");
  EXPECT_TRUE(is_stream_broken(got[1].err));
  EXPECT_TRUE(got[1].err.is(kTransportCode));
}

// With a cap of 64, a 63-byte line plus its LF is accepted: its payload is not JSON, so it is
// skipped, and the stream ends before its first token. One more x makes 64 bytes plus LF. That
// must fail whether it arrives byte by byte, caught before any LF, or whole, caught at the LF.
TEST(SseReader, LineCapCountsTheTerminator) {
  const size_t cap = 64;
  std::string fits = "data: " + std::string(cap - 1 - 6, 'x');  // cap - 1 bytes plus "\n"
  {
    std::vector<std::string> got;
    SseReader reader([&](Chunk&& c) { got.push_back(describe(c)); }, cap);
    EXPECT_EQ(reader.feed(fits + "\n"), SseReader::Status::Continue);
    reader.finish();
    EXPECT_EQ(got, std::vector<std::string>{"broken:openai: stream ended before first token"});
  }
  for (size_t n : {size_t{1}, size_t{10}, size_t{1000}}) {
    std::vector<std::string> got;
    SseReader reader([&](Chunk&& c) { got.push_back(describe(c)); }, cap);
    // The content event comes first, so chunks delivered before the overflow must be kept.
    std::string body = event(R"({"choices":[{"delta":{"content":"a"}}]})") + fits + "x\n";
    auto status = SseReader::Status::Continue;
    for (const auto& p : pieces_of(body, n)) {
      status = reader.feed(p);
      if (status != SseReader::Status::Continue) break;
    }
    EXPECT_EQ(status, SseReader::Status::LineTooLong);
    reader.finish();
    // 63 is the cap minus the terminator.
    EXPECT_EQ(got, (std::vector<std::string>{"content:a", "broken:openai: read stream: line longer than 63 bytes"}));
  }
}

// The event nests 100000 arrays under an unknown key; it must be skipped without unbounded
// recursion, and the following event must still give its content.
TEST(SseReader, DeepNestingIsSkippedNotRecursedWithoutLimit) {
  std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::vector<std::string> body = {event(deep) + event(R"({"choices":[{"delta":{"content":"ok"}}]})") + event("[DONE]")};
  EXPECT_EQ(run(body),
            std::vector<std::string>{"content:ok"});
}

// A model endpoint that sends arguments, or calls, without end: the answer ends with an error
// that is no broken stream (never retried), and nothing of the calls is handed on.
TEST(SseReader, ToolCallsPastTheCapEndTheAnswer) {
  // Builds one event with a single tool fragment carrying the given index, id c<index>, name mcp
  // and the given arguments; doubled braces are fmt's escapes for literal braces.
  auto fragment = [](int index, const std::string& args) {
    return event(fmt::format(R"({{"choices":[{{"delta":{{"tool_calls":[{{"index":{},"id":"c{}","function":{{"name":"mcp","arguments":"{}"}}}}]}}}}]}})",
                             index, index, args));
  };
  const std::string mb(1 << 20, 'a');
  std::vector<std::string> long_args;
  // The loop runs while the sent total is at most the cap, so whole-MiB fragments go out until
  // more than the cap has been sent. Each event line is about 1 MiB, under the 4 MiB line cap, so
  // only the argument cap can trip.
  for (std::size_t sent = 0; sent <= kMaxToolArgumentsBytes; sent += mb.size()) long_args.push_back(fragment(0, mb));
  std::vector<std::string> many_calls;
  // kMaxToolCalls + 1 distinct indices: the last one finds no room in accum().
  for (std::size_t i = 0; i <= kMaxToolCalls; ++i) many_calls.push_back(fragment(static_cast<int>(i), "{}"));
  for (const auto& pieces : {long_args, many_calls}) {
    std::vector<Chunk> got;
    SseReader reader([&](Chunk&& c) { got.push_back(std::move(c)); });
    for (const auto& p : pieces) {
      if (reader.feed(p) != SseReader::Status::Continue) break;
    }
    reader.finish();
    // finish() adds nothing after the error, because errored_ is set and tools_ was cleared.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, ChunkError);
    EXPECT_TRUE(got[0].err.is(kToolArgumentsTooLargeCode)) << got[0].err.message();
    EXPECT_FALSE(is_stream_broken(got[0].err));
  }
  // Exactly at the cap is still an answer.
  std::vector<std::string> at_cap;
  // Fragments go out only while the sent total is below the cap, then a finish_reason, so the
  // stream is not cut off and the one gathered call must come through.
  for (std::size_t sent = 0; sent < kMaxToolArgumentsBytes; sent += mb.size()) at_cap.push_back(fragment(0, mb));
  at_cap.push_back(event(R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})"));
  auto got = run(at_cap);
  ASSERT_EQ(got.size(), 1u);
  // The arguments run to megabytes, so only their start is compared and shown.
  EXPECT_TRUE(got[0].starts_with("tools:[c0|mcp|aaa")) << got[0].substr(0, 40);
}

}  // namespace
}  // namespace quillary::provider::openai
