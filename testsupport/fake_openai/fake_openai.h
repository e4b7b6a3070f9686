#pragma once
// A fake chat-completions endpoint for tests. It listens on 127.0.0.1 with an ephemeral port,
// answers each POST (and GET) with the next scripted response (streamed piece by piece, so
// transcripts can be split at awkward byte boundaries), can stall a stream until released, and
// records every request it got.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillary::testsupport {

struct ScriptedResponse {
  int status = 200;
  std::string content_type = "text/event-stream";
  std::vector<std::string> pieces;  // the body, each piece written and flushed by itself
  bool stall = false;               // after the pieces, keep the stream open and silent
  // Pause before each piece after the first, to pace a stream as a slow model would.
  std::chrono::milliseconds piece_interval{0};

  static ScriptedResponse sse(std::vector<std::string> pieces, bool stall = false);
  static ScriptedResponse error(int status, std::string body, std::string content_type = "application/json");
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // The first value of a header, by case-insensitive name; "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

class FakeOpenAI {
 public:
  FakeOpenAI();
  ~FakeOpenAI();
  FakeOpenAI(const FakeOpenAI&) = delete;
  FakeOpenAI& operator=(const FakeOpenAI&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>/v1"
  std::string base_url() const;

  // Responses are used in order; with none left the server answers 500.
  void enqueue(ScriptedResponse response);
  std::vector<RecordedRequest> requests() const;
  // Ends every stalled stream (also done on destruction).
  void release_stalls();
  // Waits until `n` streams have written all their pieces and stalled; false after `limit`.
  bool wait_stalled(int n, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// "data: <payload>\n\n"
std::string sse_data(std::string_view payload);

// Whole events of a streamed answer, for building transcripts.
std::string sse_content(std::string_view text);
std::string sse_reasoning(std::string_view text);
// One tool-call fragment; empty `id` or `name` are left out, as later fragments do.
std::string sse_tool_call(int index, std::string_view id, std::string_view name, std::string_view arguments);
std::string sse_usage(long long prompt_tokens, long long completion_tokens, long long cached_tokens = 0);
std::string sse_error(std::string_view type, std::string_view message);
std::string sse_done();
// One data line of `bytes` bytes with no line break, longer than any reader should hold.
std::string oversized_line(size_t bytes);
// `text` cut at the given offsets (ascending), e.g. inside a multi-byte character or a "\r\n".
std::vector<std::string> split_at(std::string_view text, const std::vector<size_t>& cuts);
// `text` in pieces of `n` bytes.
std::vector<std::string> split_every(std::string_view text, size_t n);

}  // namespace quillary::testsupport
