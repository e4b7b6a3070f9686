/*
 * Implements the two HTTP transports for MCP on top of run_http. The legacy SSE transport keeps
 * one reader thread on a long GET. The stream's first accepted endpoint event unblocks Start
 * through mu_ and cv_, and each Send then posts to that endpoint while answers arrive as events on
 * the stream. The streamable transport keeps no stream: each Send is a POST whose reply handler
 * records the session id, then either passes events on one by one or hands over a JSON body once
 * it is complete. Both merge headers through with_configured, and both have a Close that sets
 * closing_ so that later sends fail.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "mcp/http_client.h"
#include "mcp/wait_ctx.h"
#include "mcp/sse_parser.h"
#include "mcp/transports.h"
#include "mcp/url.h"

namespace quillary::mcp {
namespace {

// Upper bound on the DELETE that ends a streamable session, so Close cannot wait on the server for
// longer than this.
constexpr std::chrono::seconds kCloseLimit{5};
// Cap on how much of an error reply is kept and quoted. The SSE POST buffer is also derived from
// it (four times this, 2048 bytes).
constexpr std::size_t kErrorBodyBytes = 512;

// Accepts only HTTP token characters, and rejects an empty name; CanonicalHeaderName leaves any
// name failing this unchanged.
bool header_name_ok(std::string_view name) {
  static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || kSpecials.find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127; only ASCII letters
// change.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Our protocol headers, then the configured ones replacing any of the same name.
std::vector<std::pair<std::string, std::string>> with_configured(
    std::vector<std::pair<std::string, std::string>> ours, const std::map<std::string, std::string>& configured) {
  // Names are compared ignoring case, so a configured "content-type" removes our "Content-Type".
  // The configured entry is then added at the end in canonical spelling. For example, ours
  // {Accept, Cache-Control} with configured {accept: x} gives {Cache-Control, Accept: x}.
  for (const auto& [name, value] : configured) {
    std::string canonical = CanonicalHeaderName(name);
    std::erase_if(ours, [&](const auto& h) { return lower(h.first) == lower(canonical); });
    ours.emplace_back(canonical, value);
  }
  return ours;
}

std::string origin_of(const URL& u) {
  std::string port = u.port;
  if (port.empty()) port = u.scheme == "https" ? "443" : "80";
  return u.scheme + "://" + lower(u.host) + ":" + port;
}

// A body read into memory up to a cap; past it the exchange is stopped and marked.
class BufferedHandler : public HttpHandler {
 public:
  explicit BufferedHandler(std::size_t cap) : cap_(cap) {}
  void on_response(int status, const std::map<std::string, std::string>& headers) override {
    status_ = status;
    headers_ = headers;
  }
  bool on_body(std::string_view bytes) override {
    // A piece that would pass the cap is dropped whole rather than cut, so body_ never exceeds
    // cap_. Returning false ends the exchange, and run_http still reports success, so only
    // too_large_ tells the difference.
    if (body_.size() + bytes.size() > cap_) {
      too_large_ = true;
      return false;
    }
    body_.append(bytes);
    return true;
  }
  int status_ = 0;
  std::map<std::string, std::string> headers_;
  std::string body_;
  bool too_large_ = false;

 private:
  std::size_t cap_;
};

// Keeps at most kErrorBodyBytes of the body and turns line breaks into spaces, so the message
// stays on one line. For example, status 500 with body "oops\n" gives "<what>: status 500: oops ".
std::string status_error(std::string_view what, int status, std::string_view body) {
  std::string snippet(body.substr(0, kErrorBodyBytes));
  for (char& c : snippet) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  if (snippet.empty()) return fmt::format("{}: status {}", what, status);
  return fmt::format("{}: status {}: {}", what, status, snippet);
}

// ---------------------------------------------------------------------------------------------
// Legacy HTTP+SSE: a long GET whose first event names the URL to POST messages to.

class SSETransport : public Transport {
 public:
  explicit SSETransport(HttpOptions options) : options_(std::move(options)) {}
  // Close returns at once when closing_ is already set, so an explicit Close followed by
  // destruction stops the reader only once.
  ~SSETransport() override { (void)Close(); }

  Result<void> Start(const Context& ctx, Handlers handlers) override {
    auto base = parse_url(options_.url);
    if (!base || base->host.empty()) return runtime::fail("sse: invalid url");
    base_ = *base;
    handlers_ = std::move(handlers);
    // The reader's context is detached from ctx because the stream must outlive Start; only
    // stop_reader or a refused endpoint cancels it.
    reader_ctx_ = Context::background().with_cancel();
    reader_ = std::jthread([this] { read_stream(); });

    // The wait ends on the first endpoint or a recorded stream error. The waker also ties it to
    // ctx, which is why the failure path falls back to ctx.err().
    ContextWaker waker(ctx, mu_, cv_);
    std::unique_lock lock(mu_);
    waker.wait(lock, cv_, [&] { return !endpoint_.empty() || stream_error_.has_value(); });
    // On success the reader keeps running and delivering messages until Close.
    if (!endpoint_.empty()) return {};
    // The error is copied and the lock released before stop_reader, because joining waits for
    // read_stream, which needs mu_ to finish.
    std::optional<Error> stream_error = stream_error_;
    lock.unlock();
    // A stream error wins over the context's error; the fixed text is used only if neither is set.
    Error why = stream_error ? *stream_error : ctx.err().value_or(Error("context canceled"));
    stop_reader();
    return runtime::fail(why);
  }

  Result<void> Send(const Context& ctx, std::string message) override {
    std::string endpoint;
    {
      std::lock_guard lock(mu_);
      // The state is checked and the endpoint copied under mu_, so the POST itself runs without
      // the lock.
      if (closing_) return runtime::fail("sse: connection closed");
      if (stream_error_) return runtime::fail(*stream_error_);
      endpoint = endpoint_;
    }
    HttpRequest req{.method = "POST",
                    .url = endpoint,
                    .headers = with_configured({{"Content-Type", "application/json"}}, options_.headers),
                    .body = std::move(message)};
    // Answers come back over the event stream, so the reply body here only feeds error text and is
    // kept small.
    BufferedHandler body(kErrorBodyBytes * 4);
    if (auto r = run_http(ctx, req, body); !r) return r;
    // Only a 2xx reply is accepted; any other status becomes an error quoting the start of the
    // reply.
    if (body.status_ < 200 || body.status_ >= 300) return runtime::fail(status_error("sse: post", body.status_, body.body_));
    return {};
  }

  Result<void> Close() override {
    {
      std::lock_guard lock(mu_);
      if (closing_) return {};
      closing_ = true;
    }
    stop_reader();
    return {};
  }

 private:
  class StreamHandler : public HttpHandler {
   public:
    // Each complete event goes straight to on_event on the reader thread, with max_body_bytes as
    // the parser's limit.
    explicit StreamHandler(SSETransport* t)
        : t_(t), parser_([t](SseEvent&& e) { t->on_event(std::move(e)); }, t->options_.max_body_bytes) {}
    void on_response(int status, const std::map<std::string, std::string>& headers) override {
      status_ = status;
      auto ct = headers.find("content-type");
      event_stream_ = ct != headers.end() && lower(ct->second).find("text/event-stream") != std::string::npos;
    }
    bool on_body(std::string_view bytes) override {
      // A reply that is not a 200 event stream is never parsed. Its first bytes are kept for the
      // error text, and a single piece can add up to kErrorBodyBytes more. The exchange stops once
      // that much is gathered.
      if (status_ != 200 || !event_stream_) {
        if (error_body_.size() < kErrorBodyBytes) error_body_.append(bytes.substr(0, kErrorBodyBytes));
        return error_body_.size() < kErrorBodyBytes;
      }
      // A false return from feed is reported by read_stream as an event over max_body_bytes.
      if (!parser_.feed(bytes)) {
        too_large_ = true;
        return false;
      }
      return true;
    }
    SSETransport* t_;
    SseParser parser_;
    int status_ = 0;
    bool event_stream_ = false;
    bool too_large_ = false;
    std::string error_body_;
  };

  // Runs the whole GET on the reader thread and turns however it ended into one error. The checks
  // run in order: a transport failure, then an oversized event, then a bad status, then a wrong
  // content type. A clean end still counts as an error because the stream is meant to last.
  void read_stream() {
    HttpRequest req{.method = "GET",
                    .url = options_.url,
                    .headers = with_configured({{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}},
                                               options_.headers)};
    StreamHandler handler(this);
    auto r = run_http(reader_ctx_, req, handler);
    Error why("sse: event stream ended");
    if (!r) {
      why = r.error();
    } else if (handler.too_large_) {
      why = Error(fmt::format("sse: event longer than {} bytes", options_.max_body_bytes));
    } else if (handler.status_ != 200) {
      why = Error(status_error("sse: connect", handler.status_, handler.error_body_));
    } else if (!handler.event_stream_) {
      why = Error("sse: server did not answer with an event stream");
    }
    bool notify;
    {
      std::lock_guard lock(mu_);
      if (!stream_error_) stream_error_ = why;  // a refused endpoint already said why it stopped
      why = *stream_error_;
      // on_closed is meant only for a stream that had started and was not closed on purpose; a
      // failure before the endpoint is reported by Start instead.
      notify = !closing_ && !endpoint_.empty();
      // Wakes a Start that is still waiting, so it sees stream_error_.
      cv_.notify_all();
    }
    // The callback runs outside mu_, so it may call back into the transport.
    if (notify && handlers_.on_closed) handlers_.on_closed(why);
  }

  // Called on the reader thread for each parsed event. Only the first endpoint event is acted on,
  // and events with any other name than empty or "message" are dropped.
  void on_event(SseEvent&& e) {
    if (e.event == "endpoint") {
      auto resolved = resolve_endpoint(e.data);
      std::lock_guard lock(mu_);
      if (!endpoint_.empty()) return;
      // A refused endpoint stores its own error and cancels the reader, so read_stream keeps this
      // reason instead of its own.
      if (!resolved) {
        stream_error_ = resolved.error();
        reader_ctx_.cancel();
      } else {
        endpoint_ = *resolved;
      }
      cv_.notify_all();
      return;
    }
    if (e.event.empty() || e.event == "message") {
      if (handlers_.on_message) handlers_.on_message(std::move(e.data));
    }
  }

  // The endpoint may be absolute or relative to the stream's URL; either way it must stay on
  // the stream's origin, since the configured headers go with every post.
  Result<std::string> resolve_endpoint(std::string_view data) const {
    std::string text(data);
    std::string resolved;
    if (lower(text).starts_with("http://") || lower(text).starts_with("https://")) {
      resolved = text;
    } else {
      std::string origin = base_.scheme + "://" + base_.host + (base_.port.empty() ? "" : ":" + base_.port);
      if (text.starts_with("//")) {
        resolved = base_.scheme + ":" + text;
      } else if (text.starts_with("/")) {
        resolved = origin + text;
      } else {
        std::string dir = base_.path.substr(0, base_.path.rfind('/') + 1);
        // A path with no '/' gives npos from rfind, and npos + 1 wraps to 0, so dir comes out
        // empty and is set to the root.
        if (dir.empty()) dir = "/";
        resolved = origin + dir + text;
      }
    }
    auto u = parse_url(resolved);
    if (!u || u->host.empty()) return runtime::fail("sse: invalid endpoint event");
    // Origins are compared with default ports filled in. A different scheme, host or port is
    // refused, while differences only in host case or an explicit default port pass.
    if (origin_of(*u) != origin_of(base_)) return runtime::fail("sse: endpoint on another origin refused");
    return resolved;
  }

  // Must be called without mu_ held, since the reader takes mu_ before it exits. The joinable
  // check covers a reader that was never started or is already joined.
  void stop_reader() {
    reader_ctx_.cancel();
    if (reader_.joinable()) reader_.join();
  }

  HttpOptions options_;
  URL base_;
  Handlers handlers_;
  Context reader_ctx_;
  std::jthread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  // Empty until the first accepted endpoint event, and never changed after that.
  std::string endpoint_;
  // The stream's error, set either by a refused endpoint or by read_stream when the stream ends;
  // read_stream never overwrites an earlier one.
  std::optional<Error> stream_error_;
  // Set once by Close; it makes Send fail and keeps on_closed from firing for an intended
  // shutdown.
  bool closing_ = false;
};

// ---------------------------------------------------------------------------------------------
// Streamable HTTP: every message is a POST; answers come as JSON or as an event stream.

class StreamableTransport : public Transport {
 public:
  explicit StreamableTransport(HttpOptions options) : options_(std::move(options)) {}
  ~StreamableTransport() override { (void)Close(); }

  // Only checks ctx and the URL; no request is made until the first Send.
  Result<void> Start(const Context& ctx, Handlers handlers) override {
    if (auto e = ctx.err()) return runtime::fail(*e);
    auto u = parse_url(options_.url);
    if (!u || u->host.empty()) return runtime::fail("streamable http: invalid url");
    handlers_ = std::move(handlers);
    return {};
  }

  // A non-empty version is sent with every later POST as Mcp-Protocol-Version.
  void SetProtocolVersion(std::string version) override {
    std::lock_guard lock(mu_);
    protocol_version_ = std::move(version);
  }

  Result<void> Send(const Context& ctx, std::string message) override {
    // Both reply forms are accepted. The session id and protocol version, once known, are read
    // under mu_ and sent with every POST.
    std::vector<std::pair<std::string, std::string>> ours = {
        {"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}};
    {
      std::lock_guard lock(mu_);
      if (closing_) return runtime::fail("streamable http: connection closed");
      if (!session_id_.empty()) ours.emplace_back("Mcp-Session-Id", session_id_);
      if (!protocol_version_.empty()) ours.emplace_back("Mcp-Protocol-Version", protocol_version_);
    }
    HttpRequest req{.method = "POST",
                    .url = options_.url,
                    .headers = with_configured(std::move(ours), options_.headers),
                    .body = std::move(message)};
    // With an event-stream answer, reply calls on_message for each event while run_http is still
    // reading, so messages arrive before Send returns.
    ReplyHandler reply(this);
    auto r = run_http(ctx, req, reply);
    if (!r) return r;
    if (reply.too_large_) {
      return runtime::fail(fmt::format("streamable http: answer longer than {} bytes", options_.max_body_bytes));
    }
    // A 404 means session expiry only when a session existed when the reply arrived; on_closed is
    // then called as well as the error returned.
    if (reply.status_ == 404 && reply.had_session_) {
      Error why("streamable http: session expired");
      if (handlers_.on_closed) handlers_.on_closed(why);
      return runtime::fail(why);
    }
    if (reply.status_ < 200 || reply.status_ >= 300) {
      return runtime::fail(status_error("streamable http", reply.status_, reply.body_));
    }
    // 202 and 204 carry no answer. Any other 2xx must be JSON or an event stream unless its body
    // is empty.
    if (reply.kind_ == ReplyHandler::Kind::None && reply.status_ != 202 && reply.status_ != 204 &&
        !reply.body_.empty()) {
      return runtime::fail("streamable http: answer is neither JSON nor an event stream");
    }
    // A JSON answer is passed on as one message, and only once the whole body has arrived.
    if (reply.kind_ == ReplyHandler::Kind::Json && !reply.body_.empty() && handlers_.on_message) {
      handlers_.on_message(std::move(reply.body_));
    }
    return {};
  }

  // Only a session the server opened needs ending. The DELETE runs on a fresh context bounded by
  // kCloseLimit, so it is sent even after the caller's context has ended, and its outcome is
  // ignored.
  Result<void> Close() override {
    std::string session;
    {
      std::lock_guard lock(mu_);
      if (closing_) return {};
      closing_ = true;
      session = session_id_;
    }
    if (session.empty()) return {};
    // Tell the server the session is over; servers that keep no sessions answer 405.
    HttpRequest req{.method = "DELETE",
                    .url = options_.url,
                    .headers = with_configured({{"Mcp-Session-Id", session}}, options_.headers)};
    BufferedHandler ignored(kErrorBodyBytes);
    (void)run_http(Context::background().with_timeout(kCloseLimit), req, ignored);
    return {};
  }

 private:
  class ReplyHandler : public HttpHandler {
   public:
    enum class Kind { None, Json, Events };
    explicit ReplyHandler(StreamableTransport* t)
        : t_(t), parser_([t](SseEvent&& e) {
            if ((e.event.empty() || e.event == "message") && !e.data.empty() && t->handlers_.on_message) {
              t->handlers_.on_message(std::move(e.data));
            }
          },
                         t->options_.max_body_bytes) {}
    void on_response(int status, const std::map<std::string, std::string>& headers) override {
      status_ = status;
      {
        // had_session_ notes whether a session id was already set when this reply arrived. The
        // first 2xx reply carrying Mcp-Session-Id sets the session, and any later id is ignored.
        std::lock_guard lock(t_->mu_);
        had_session_ = !t_->session_id_.empty();
        if (auto id = headers.find("mcp-session-id"); id != headers.end() && status >= 200 && status < 300) {
          if (t_->session_id_.empty()) t_->session_id_ = id->second;
        }
      }
      auto ct = headers.find("content-type");
      std::string type = ct == headers.end() ? "" : lower(ct->second);
      // Only a 2xx reply gets a kind. Error replies stay None, so their body is buffered for the
      // message.
      if (status >= 200 && status < 300) {
        if (type.find("text/event-stream") != std::string::npos) {
          kind_ = Kind::Events;
        } else if (type.find("application/json") != std::string::npos) {
          kind_ = Kind::Json;
        }
      }
    }
    bool on_body(std::string_view bytes) override {
      if (kind_ == Kind::Events) {
        if (!parser_.feed(bytes)) {
          too_large_ = true;
          return false;
        }
        return true;
      }
      // A JSON body may grow to max_body_bytes; anything else is kept only up to kErrorBodyBytes.
      // At the cap the piece is cut to fit: body_ at 500 bytes plus a 100-byte piece keeps 12 of
      // them when the cap is 512. Only for JSON is reaching the cap an error.
      std::size_t cap = kind_ == Kind::Json ? t_->options_.max_body_bytes : kErrorBodyBytes;
      if (body_.size() + bytes.size() > cap) {
        if (kind_ == Kind::Json) too_large_ = true;
        body_.append(bytes.substr(0, cap - body_.size()));
        return false;
      }
      body_.append(bytes);
      return true;
    }
    StreamableTransport* t_;
    SseParser parser_;
    int status_ = 0;
    Kind kind_ = Kind::None;
    bool had_session_ = false;
    bool too_large_ = false;
    std::string body_;
  };

  HttpOptions options_;
  Handlers handlers_;
  std::mutex mu_;
  // Empty until a 2xx reply names a session; fixed after that.
  std::string session_id_;
  std::string protocol_version_;
  bool closing_ = false;
};

}  // namespace

// Upper-cases the first character and each one after '-', and lower-cases the rest, so "x-api-KEY"
// becomes "X-Api-Key". A name that is not a valid token comes back unchanged.
std::string CanonicalHeaderName(std::string_view name) {
  if (!header_name_ok(name)) return std::string(name);
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

std::shared_ptr<Transport> NewSSETransport(HttpOptions options) {
  return std::make_shared<SSETransport>(std::move(options));
}

std::shared_ptr<Transport> NewStreamableHTTPTransport(HttpOptions options) {
  return std::make_shared<StreamableTransport>(std::move(options));
}

}  // namespace quillary::mcp
