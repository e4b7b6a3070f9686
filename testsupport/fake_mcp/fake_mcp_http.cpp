/*
 * Runs an HTTP server on a loopback port that speaks two MCP transports from one Impl, with every
 * answer built by fake_mcp_answer(). Posts to /mcp are answered in their own response once they
 * pass a fixed session id that initialize hands out. The legacy pair works across requests: a GET
 * /sse response stays open and streams whatever POST /message puts into a shared queue, woken by a
 * condition variable. Every handler records its request first. The destructor sets stopping before
 * stopping the server so that open streams end.
 */
#include "fake_mcp/fake_mcp.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "fake_mcp/fake_mcp_tools.h"

namespace quillary::testsupport {

using nlohmann::json;

struct FakeMcpHttp::Impl {
  FakeMcpHttpOptions options;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;
  std::vector<McpRequestRecord> records;
  std::deque<std::string> sse_queue;  // messages for the open /sse stream
  bool initialized = false;

  // Header names are lower-cased for the record, and a header sent twice keeps only one value.
  void record(const httplib::Request& req) {
    McpRequestRecord r{req.method, req.path, req.body, {}};
    for (const auto& [k, v] : req.headers) {
      std::string name = k;
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      r.headers[name] = v;
    }
    std::lock_guard lock(mu);
    records.push_back(std::move(r));
  }

  // Checks run in this order: a forced 500, then 400 for a body that does not parse, then a
  // session check that every message other than initialize must pass.
  void streamable_post(const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (!options.http_status_body.empty()) {
      res.status = 500;
      res.set_content(options.http_status_body, "text/plain");
      return;
    }
    json message = json::parse(req.body, nullptr, false);
    if (message.is_discarded()) {
      res.status = 400;
      return;
    }
    bool is_init = message.is_object() && message.value("method", "") == "initialize";
    if (!is_init) {
      // Only "session-1", the id given on initialize, is known. With forget_sessions even that id
      // gets 404, so the session is gone right after initialize.
      if (req.get_header_value("Mcp-Session-Id") != "session-1" || options.forget_sessions) {
        res.status = 404;
        res.set_content("{\"error\":\"unknown session\"}", "application/json");
        return;
      }
    }
    auto answer = fake_mcp_answer(message, FakeMcpOptions{});
    if (is_init) res.set_header("Mcp-Session-Id", "session-1");
    // Notifications and replies yield no answer and get an empty 202.
    if (!answer) {
      res.status = 202;
      return;
    }
    if (options.event_stream_answers) {
      json note = {{"jsonrpc", "2.0"}, {"method", "notifications/message"}, {"params", {{"level", "info"}, {"data", "hi"}}}};
      // The answer comes after a comment line and an unrelated notification. Its event uses CRLF
      // line ends where the earlier ones use LF, so a reader has to get past all of these to reach
      // it.
      std::string body = ": keep-alive\n\nevent: message\ndata: " + note.dump() + "\n\nevent: message\r\ndata: " +
                         answer->dump() + "\r\n\r\n";
      res.set_content(body, "text/event-stream");
    } else {
      res.set_content(answer->dump(), "application/json");
    }
  }

  void sse_get(const httplib::Request& req, httplib::Response& res) {
    record(req);
    std::string endpoint = options.endpoint_event.empty() ? "/message?sessionId=s1" : options.endpoint_event;
    // sent lives in the mutable lambda, so the endpoint event goes out once however many times the
    // provider is called.
    res.set_chunked_content_provider("text/event-stream", [this, endpoint, sent = false](size_t, httplib::DataSink& sink) mutable {
      if (!sent) {
        std::string first = "event: endpoint\ndata: " + endpoint + "\n\n";
        if (!sink.write(first.data(), first.size())) return false;
        sent = true;
      }
      std::unique_lock lock(mu);
      while (!stopping && sink.is_writable()) {
        // The queue is shared by every open /sse stream. Each message goes to whichever stream
        // pops it first, and messages queued while no stream is open wait for the next one.
        if (!sse_queue.empty()) {
          std::string msg = "event: message\ndata: " + sse_queue.front() + "\n\n";
          sse_queue.pop_front();
          // The lock is dropped during the write so that sse_post can keep queuing and the
          // destructor can set stopping while a slow write runs.
          lock.unlock();
          if (!sink.write(msg.data(), msg.size())) return false;
          lock.lock();
          continue;
        }
        // Wakes now and then to notice a client that went away.
        cv.wait_for(lock, std::chrono::milliseconds(20));
      }
      sink.done();
      return true;
    });
  }

  void sse_post(const httplib::Request& req, httplib::Response& res) {
    record(req);
    json message = json::parse(req.body, nullptr, false);
    // Only sessionId s1 is accepted, whatever endpoint_event announced.
    if (message.is_discarded() || req.get_param_value("sessionId") != "s1") {
      res.status = 400;
      return;
    }
    if (auto answer = fake_mcp_answer(message, FakeMcpOptions{})) {
      std::lock_guard lock(mu);
      sse_queue.push_back(answer->dump());
      cv.notify_all();
    }
    res.status = 202;
    res.set_content("Accepted", "text/plain");
  }
};

FakeMcpHttp::FakeMcpHttp(FakeMcpHttpOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  auto* impl = impl_.get();
  impl->server.Post("/mcp", [impl](const httplib::Request& req, httplib::Response& res) { impl->streamable_post(req, res); });
  impl->server.Delete("/mcp", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->record(req);
    res.status = 200;
  });
  impl->server.Get("/sse", [impl](const httplib::Request& req, httplib::Response& res) { impl->sse_get(req, res); });
  impl->server.Post("/message", [impl](const httplib::Request& req, httplib::Response& res) { impl->sse_post(req, res); });
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("fake_mcp: cannot bind 127.0.0.1");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // stop() only works once the accept loop runs.
  while (!impl->server.is_running()) std::this_thread::yield();
}

FakeMcpHttp::~FakeMcpHttp() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    impl_->cv.notify_all();
  }
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int FakeMcpHttp::port() const { return impl_->port; }
std::string FakeMcpHttp::streamable_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/mcp"; }
std::string FakeMcpHttp::sse_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/sse"; }

std::vector<McpRequestRecord> FakeMcpHttp::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->records;
}

}  // namespace quillary::testsupport
