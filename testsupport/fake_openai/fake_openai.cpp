/*
 * Plays an OpenAI-style endpoint on a loopback port. Every GET or POST, on any path, takes the
 * next ScriptedResponse from a FIFO queue filled by enqueue() and is logged with its headers.
 * Non-200 answers go out whole. 200 answers stream their pieces through a chunked provider that
 * can pause between pieces and, when stalled, hold the stream open. One mutex and condition
 * variable tie the handlers to release_stalls(), which ends pauses and stalls, and to
 * wait_stalled(), which counts streams that reached their stall. The free functions build SSE
 * lines and cut text into pieces.
 */
#include "fake_openai/fake_openai.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quillary::testsupport {

ScriptedResponse ScriptedResponse::sse(std::vector<std::string> pieces, bool stall) {
  ScriptedResponse r;
  r.pieces = std::move(pieces);
  r.stall = stall;
  return r;
}

// An error body is a single piece, which handle() sends whole with the given content type.
ScriptedResponse ScriptedResponse::error(int status, std::string body, std::string content_type) {
  ScriptedResponse r;
  r.status = status;
  r.content_type = std::move(content_type);
  r.pieces = {std::move(body)};
  return r;
}

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Names compare without regard to case. With repeated names, the first in received order wins.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (same_name(k, name)) return v;
  }
  return "";
}

bool RecordedRequest::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

struct FakeOpenAI::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::condition_variable released_cv;
  // This is never reset: once release_stalls() runs, every later pause and stall on this server
  // passes at once.
  bool released = false;
  // Counts every stream that reached its stall since construction; the count never goes down.
  int stalled = 0;
  std::deque<ScriptedResponse> script;
  std::vector<RecordedRequest> requests;

  void handle(const httplib::Request& req, httplib::Response& res) {
    ScriptedResponse scripted;
    {
      std::lock_guard lock(mu);
      RecordedRequest rec{req.method, req.path, req.body, {}};
      for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
      requests.push_back(std::move(rec));
      // An unscripted request is still logged, then answered 500 with a fake error body.
      if (script.empty()) {
        scripted = ScriptedResponse::error(500, R"({"error":{"message":"no scripted response","code":"fake"}})");
      } else {
        scripted = std::move(script.front());
        script.pop_front();
      }
    }
    res.status = scripted.status;
    if (scripted.status != 200) {
      std::string body;
      for (const auto& p : scripted.pieces) body += p;
      res.set_content(body, scripted.content_type.c_str());
      return;
    }
    // The response is moved into a shared_ptr because the provider runs after handle() returns,
    // and the scripted pieces must live as long as the stream.
    auto shared = std::make_shared<ScriptedResponse>(std::move(scripted));
    res.set_chunked_content_provider(shared->content_type.c_str(), [this, shared](size_t, httplib::DataSink& sink) {
      bool first = true;
      for (const auto& piece : shared->pieces) {
        if (!first && shared->piece_interval.count() > 0) {
          std::unique_lock lock(mu);
          // The wait ends early once released is set, so release_stalls() also cuts the pauses
          // short.
          released_cv.wait_for(lock, shared->piece_interval, [&] { return released; });
        }
        first = false;
        if (!sink.write(piece.data(), piece.size())) return false;
      }
      if (shared->stall) {
        std::unique_lock lock(mu);
        ++stalled;
        // This notify wakes wait_stalled(), which waits on the same condition variable.
        released_cv.notify_all();
        // Wakes now and then to notice a client that went away.
        while (!released && sink.is_writable()) {
          released_cv.wait_for(lock, std::chrono::milliseconds(20));
        }
      }
      sink.done();
      return true;
    });
  }
};

FakeOpenAI::FakeOpenAI() : impl_(std::make_unique<Impl>()) {
  impl_->server.Post(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
  // Model lists (GET <base>/models) come from the same script.
  impl_->server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
  // Clients keep their connections alive and each one holds a worker while idle, so the default
  // handful of workers would queue a burst of concurrent streams.
  impl_->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // A client that stops reading for a while (its own reader paused) is waited for, as real
  // endpoints do, rather than cut off after the library's few seconds.
  impl_->server.set_write_timeout(60, 0);
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("fake_openai: cannot bind 127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() only works once the accept loop runs.
  while (!impl_->server.is_running()) std::this_thread::yield();
}

FakeOpenAI::~FakeOpenAI() {
  release_stalls();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeOpenAI::port() const { return impl_->port; }

// Unlike the other fakes, this base URL ends in /v1; paths appended to it, such as /models, still
// reach the catch-all routes.
std::string FakeOpenAI::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/v1"; }

void FakeOpenAI::enqueue(ScriptedResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->script.push_back(std::move(response));
}

std::vector<RecordedRequest> FakeOpenAI::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

void FakeOpenAI::release_stalls() {
  std::lock_guard lock(impl_->mu);
  impl_->released = true;
  impl_->released_cv.notify_all();
}

bool FakeOpenAI::wait_stalled(int n, std::chrono::milliseconds limit) {
  std::unique_lock lock(impl_->mu);
  return impl_->released_cv.wait_for(lock, limit, [&] { return impl_->stalled >= n; });
}

std::string sse_data(std::string_view payload) { return "data: " + std::string(payload) + "\n\n"; }

namespace {

// Dumps the text as a quoted, escaped JSON string literal.
std::string text_json(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

}  // namespace

std::string sse_content(std::string_view text) {
  return sse_data(R"({"choices":[{"index":0,"delta":{"content":)" + text_json(text) + "}}]}");
}

std::string sse_reasoning(std::string_view text) {
  return sse_data(R"({"choices":[{"index":0,"delta":{"reasoning_content":)" + text_json(text) + "}}]}");
}

std::string sse_tool_call(int index, std::string_view id, std::string_view name, std::string_view arguments) {
  std::string call = R"({"index":)" + std::to_string(index);
  // An empty id drops both id and type, an empty name drops name, and arguments is always present.
  // sse_tool_call(0, "c1", "f", "{") gives data:
  // {"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"c1","type":"function","function":{"name":"f","arguments":"{"}}]}}]}
  // followed by a blank line.
  if (!id.empty()) call += R"(,"id":)" + text_json(id) + R"(,"type":"function")";
  call += R"(,"function":{)";
  if (!name.empty()) call += R"("name":)" + text_json(name) + ",";
  call += R"("arguments":)" + text_json(arguments) + "}}";
  return sse_data(R"({"choices":[{"index":0,"delta":{"tool_calls":[)" + call + "]}}]}");
}

std::string sse_usage(long long prompt_tokens, long long completion_tokens, long long cached_tokens) {
  return sse_data(R"({"choices":[],"usage":{"prompt_tokens":)" + std::to_string(prompt_tokens) +
                  R"(,"completion_tokens":)" + std::to_string(completion_tokens) +
                  R"(,"prompt_tokens_details":{"cached_tokens":)" + std::to_string(cached_tokens) + "}}}");
}

std::string sse_error(std::string_view type, std::string_view message) {
  return sse_data(R"({"error":{"message":)" + text_json(message) + R"(,"type":)" + text_json(type) + "}}");
}

std::string sse_done() { return sse_data("[DONE]"); }

// No newline is added, and the result is never shorter than the six-character prefix:
// oversized_line(10) is "data: xxxx".
std::string oversized_line(size_t bytes) {
  std::string line = "data: ";
  line.resize(std::max(bytes, line.size()), 'x');
  return line;
}

// Cuts are clamped to the text, any cut below the previous one is skipped, and there is always a
// last piece. "abcdef" cut at {2, 4} gives "ab", "cd", "ef"; at {4, 2} it gives "abcd", "ef".
// "abc" cut at {3} gives "abc" and an empty piece.
std::vector<std::string> split_at(std::string_view text, const std::vector<size_t>& cuts) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t cut : cuts) {
    cut = std::min(cut, text.size());
    if (cut < start) continue;
    out.emplace_back(text.substr(start, cut - start));
    start = cut;
  }
  out.emplace_back(text.substr(start));
  return out;
}

// A width of zero counts as 1, and empty text gives no pieces. "abcde" split every 3 gives "abc"
// and "de".
std::vector<std::string> split_every(std::string_view text, size_t n) {
  std::vector<std::string> out;
  if (n == 0) n = 1;
  for (size_t i = 0; i < text.size(); i += n) out.emplace_back(text.substr(i, n));
  return out;
}

}  // namespace quillary::testsupport
