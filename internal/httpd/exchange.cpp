#include "httpd/exchange.h"

#include <strings.h>

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "httpd/chunked_body.h"
#include "httpd/json_writer.h"
#include "runtime/log.h"

namespace quillary::httpd {
namespace {

// An unread rest up to this size is read and dropped to keep the connection; a larger one is
// cut off by closing.
constexpr std::uint64_t kDrainLimit = 64 * 1024;
constexpr std::size_t kReadPiece = 64 * 1024;

const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
  }
}

bool has_body(int status) { return status >= 200 && status != 204 && status != 304; }

// A field a handler set that would break the framing of the answer (a line break in a value
// built from request data) is left out rather than sent.
bool safe_field(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == ':' || c >= 0x7f) return false;
  }
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool framing_field(const std::string& name) {
  for (const char* own : {"Connection", "Content-Length", "Transfer-Encoding", "Keep-Alive"}) {
    if (strcasecmp(name.c_str(), own) == 0) return true;
  }
  return false;
}

enum class Framing { Length, Chunked, UntilClose };

std::string answer_head(const Response& res, Framing framing, bool closing, bool keep_alive_field) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", res.status, reason_phrase(res.status));
  for (const auto& [name, value] : res.headers) {
    if (framing_field(name) || !safe_field(name, value)) continue;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (framing == Framing::Chunked) out += "Transfer-Encoding: chunked\r\n";
  if (framing == Framing::Length && has_body(res.status)) out += fmt::format("Content-Length: {}\r\n", res.body.size());
  if (closing) out += "Connection: close\r\n";
  else if (keep_alive_field) out += "Connection: keep-alive\r\n";
  out += "\r\n";
  return out;
}

// The request body as the handler reads it, straight from the connection.
class BodyPump {
 public:
  BodyPump(Connection& conn, const RequestHead& head, const ExchangeLimits& limits)
      : conn_(conn), framing_(head.body), left_(head.content_length), expects_continue_(head.expects_continue),
        limits_(limits) {}

  bool read(const std::function<bool(const char*, std::size_t)>& receive) {
    if (started_) return false;
    started_ = true;
    started_at_ = now();
    if (expects_continue_ && !conn_.write_all("HTTP/1.1 100 Continue\r\n\r\n", limits_.io_timeout)) {
      broken_ = true;
      return false;
    }
    return pump(receive);
  }

  // After the handler: whether the connection can take another request, dropping a small
  // unread rest of the body that has already arrived. Nothing is waited for: a client that is
  // still sending is cut off instead.
  bool settle() {
    if (framing_ == RequestHead::Body::None || complete_) return true;
    // A client waiting for "100 Continue" may or may not send the body now: only closing is safe.
    if (broken_ || (!started_ && expects_continue_)) return false;
    if (framing_ == RequestHead::Body::Length && left_ > kDrainLimit) return false;
    started_ = true;
    waiting_ = false;
    std::uint64_t dropped = 0;
    pump([&](const char*, std::size_t n) {
      dropped += n;
      return dropped <= kDrainLimit;
    });
    return complete_;
  }

 private:
  std::chrono::steady_clock::time_point now() const {
    return limits_.clock ? limits_.clock() : std::chrono::steady_clock::now();
  }

  // Bytes already here are taken however late; a wait for more ends at the body's deadline, so
  // each byte that comes buys only its share of time, never a fresh timeout.
  bool more_arrived(std::size_t max) {
    if (!waiting_) return conn_.read_now(conn_.inbox.size() + max) == Connection::Read::Got;
    auto deadline = started_at_ + limits_.body_grace;
    if (limits_.body_min_rate > 0) deadline += std::chrono::milliseconds(received_ * 1000 / limits_.body_min_rate);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
    auto wait = std::clamp(left, std::chrono::milliseconds(0), limits_.io_timeout);
    return conn_.read_wait(wait, max) == Connection::Read::Got;
  }

  bool pump(const std::function<bool(const char*, std::size_t)>& receive) {
    auto& inbox = conn_.inbox;
    if (framing_ == RequestHead::Body::Length) {
      while (left_ > 0) {
        if (inbox.empty() && !more_arrived(static_cast<std::size_t>(std::min<std::uint64_t>(left_, kReadPiece)))) {
          broken_ = true;
          return false;
        }
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, inbox.size()));
        bool more = receive(inbox.data(), n);
        inbox.erase(0, n);
        left_ -= n;
        received_ += n;
        complete_ = left_ == 0;
        if (!more) return false;
      }
      complete_ = true;
      return true;
    }
    while (true) {
      if (!inbox.empty()) {
        std::size_t used = 0;
        auto status = decoder_.feed(inbox, used, [&](std::string_view piece) { return receive(piece.data(), piece.size()); });
        inbox.erase(0, used);
        received_ += used;
        if (status == ChunkedDecoder::Status::Done) {
          complete_ = true;
          return true;
        }
        if (status == ChunkedDecoder::Status::Malformed) {
          broken_ = true;
          return false;
        }
        if (status == ChunkedDecoder::Status::Stopped) return false;
      }
      if (!more_arrived(kReadPiece)) {
        broken_ = true;
        return false;
      }
    }
  }

  Connection& conn_;
  RequestHead::Body framing_;
  std::uint64_t left_;
  bool expects_continue_;
  const ExchangeLimits& limits_;
  ChunkedDecoder decoder_;
  std::chrono::steady_clock::time_point started_at_;
  std::uint64_t received_ = 0;
  bool waiting_ = true;
  bool started_ = false;
  bool complete_ = false;
  bool broken_ = false;
};

// Streamed answers: each write goes out at once, in a chunk when the client speaks HTTP/1.1.
class ConnectionWriter : public StreamWriter {
 public:
  ConnectionWriter(Connection& conn, bool chunked, std::chrono::milliseconds io_timeout)
      : conn_(conn), chunked_(chunked), io_timeout_(io_timeout) {}
  bool write(std::string_view data) override {
    if (failed_ || conn_.hung_up()) return false;
    if (data.empty()) return true;
    if (!chunked_) return remember(conn_.write_all(data, io_timeout_));
    std::string chunk = fmt::format("{:x}\r\n", data.size());
    chunk.append(data);
    chunk += "\r\n";
    return remember(conn_.write_all(chunk, io_timeout_));
  }
  bool finish() {
    if (failed_) return false;
    return !chunked_ || remember(conn_.write_all("0\r\n\r\n", io_timeout_));
  }

 private:
  bool remember(bool ok) {
    failed_ = failed_ || !ok;
    return ok;
  }
  Connection& conn_;
  bool chunked_;
  std::chrono::milliseconds io_timeout_;
  bool failed_ = false;
};

Request make_request(Connection& conn, RequestHead& head) {
  Request req;
  req.method = std::move(head.method);
  auto q = head.target.find('?');
  req.raw_path = head.target.substr(0, q);
  if (q != std::string::npos) req.query = head.target.substr(q + 1);
  req.path = percent_decode(req.raw_path);
  req.headers = std::move(head.headers);
  req.remote_addr = conn.remote_addr();
  req.local_port = conn.local_port();
  if (head.body == RequestHead::Body::Length) req.content_length = head.content_length;
  return req;
}

}  // namespace

std::string refusal_bytes(int status, std::string_view message) {
  Response res;
  writeError(res, status, message);
  return answer_head(res, Framing::Length, true, false) + res.body;
}

AfterExchange serve_exchange(Connection& conn, RequestHead head, const Handler& handler, const ExchangeLimits& limits) {
  const auto io_timeout = limits.io_timeout;
  BodyPump body(conn, head, limits);
  const bool head_only = head.method == "HEAD";
  const bool http11 = head.minor_version == 1;
  const bool client_keeps = head.keep_alive;
  Request req = make_request(conn, head);
  if (head.body != RequestHead::Body::None) {
    req.body = [&body](const std::function<bool(const char*, std::size_t)>& receive) { return body.read(receive); };
  }
  auto ctx = runtime::Context().with_cancel();
  req.ctx = ctx;
  conn.attach(ctx);
  if (req.body && limits.body_budget) {
    req.body_share = std::make_shared<BodyShare>(limits.body_budget, limits.body_budget_wait, ctx);
  }
  Response res;
  try {
    handler(req, res);
  } catch (const std::exception& e) {
    runtime::logger().error("http handler failed", {runtime::kv("path", req.path), runtime::kv("err", e.what())});
    res = Response();
    writeError(res, 500, "internal error");
  } catch (...) {
    runtime::logger().error("http handler failed", {runtime::kv("path", req.path)});
    res = Response();
    writeError(res, 500, "internal error");
  }
  // What the route read of the body is done with once it has answered.
  req.body_share.reset();
  auto finish = [&] {
    ctx.cancel();
    conn.detach();
    if (res.on_finish) res.on_finish();
  };

  // HEAD gets the fields GET would get, without the body.
  const bool streamed = static_cast<bool>(res.stream) && has_body(res.status);
  Framing framing = !streamed ? Framing::Length : http11 ? Framing::Chunked : Framing::UntilClose;
  bool closing = !client_keeps || !body.settle() || framing == Framing::UntilClose;
  std::string out = answer_head(res, framing, closing, !http11 || !res.header("Connection").empty());
  if (!streamed && !head_only && has_body(res.status)) out += res.body;
  bool sent = conn.write_all(out, io_timeout);
  if (sent && streamed && !head_only) {
    ConnectionWriter writer(conn, framing == Framing::Chunked, io_timeout);
    res.stream(writer);
    // Before the closing chunk: a client that has read the whole answer finds the route's
    // cleanup (counters, its own tasks) done.
    finish();
    sent = writer.finish();
  } else {
    finish();
  }
  if (!sent) return AfterExchange::Close;
  return closing ? AfterExchange::Linger : AfterExchange::KeepAlive;
}

}  // namespace quillary::httpd
