#include "ragservice/rag_proxy.h"

#include <strings.h>

#include <charconv>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "curlx/handles.h"
#include "httpd/byte_pipe.h"
#include "runtime/format.h"
#include "runtime/json.h"

namespace quillary::ragservice {
namespace {

constexpr std::size_t kPipeBytes = 1 << 20;

bool hop_by_hop(const std::string& name) {
  for (const char* h : {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authenticate", "Proxy-Authorization",
                        "TE", "Trailer", "Transfer-Encoding", "Upgrade", "Host", "Content-Length"}) {
    if (strcasecmp(name.c_str(), h) == 0) return true;
  }
  return false;
}

struct Exchange {
  httpd::BytePipe upload{kPipeBytes};
  httpd::BytePipe download{kPipeBytes};
  std::mutex mu;
  std::condition_variable cv;
  bool headers_ready = false;
  bool finished = false;
  bool client_gone = false;
  int status = 0;
  httpd::Headers headers;
  std::thread worker;
  // Touched by the worker alone: what the upload pipe gave beyond curl's buffer, the answer
  // head being read, and when the request had gone out whole.
  std::string pending;
  std::size_t pending_at = 0;
  int head_status = 0;
  httpd::Headers head;
  bool head_done = false;
  std::optional<std::uint64_t> upload_left;  // of a body with a declared length
  std::optional<std::chrono::steady_clock::time_point> sent_at;

  void join() {
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
  }
};

size_t on_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  if (ex->pending_at >= ex->pending.size()) {
    auto piece = ex->upload.read();
    if (!piece) {
      if (ex->upload.aborted()) return CURL_READFUNC_ABORT;
      if (!ex->sent_at) ex->sent_at = std::chrono::steady_clock::now();
      return 0;
    }
    ex->pending = std::move(*piece);
    ex->pending_at = 0;
  }
  size_t n = std::min(size * count, ex->pending.size() - ex->pending_at);
  std::memcpy(buffer, ex->pending.data() + ex->pending_at, n);
  ex->pending_at += n;
  // curl asks no more once a declared length has gone out.
  if (ex->upload_left) {
    *ex->upload_left -= std::min<std::uint64_t>(*ex->upload_left, n);
    if (*ex->upload_left == 0 && !ex->sent_at) ex->sent_at = std::chrono::steady_clock::now();
  }
  return n;
}

// Header lines arrive one at a time, interim (1xx) answers included; the head is handed over
// at the blank line that ends a final answer's head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    ex->head.clear();
    ex->head_status = 0;
    auto space = line.find(' ');
    if (space != std::string_view::npos) {
      std::from_chars(line.data() + space + 1, line.data() + line.size(), ex->head_status);
    }
    return n;
  }
  if (line.empty()) {
    if (ex->head_status >= 200) {
      ex->head_done = true;
      std::lock_guard lock(ex->mu);
      ex->status = ex->head_status;
      ex->headers = std::move(ex->head);
      ex->headers_ready = true;
      ex->cv.notify_all();
    }
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t') return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  ex->head.emplace(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

size_t on_download(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  return ex->download.write(std::string_view(data, n)) ? n : 0;
}

// Ends the transfer once the answer's head is overdue: `limit` after the request went out whole
// (a request without a body goes out as soon as it starts).
std::function<curlx::Between()> head_deadline(Exchange& ex, std::chrono::milliseconds limit) {
  return [&ex, limit] {
    auto now = std::chrono::steady_clock::now();
    curlx::Between next{.stop = false, .wake_at = now + std::chrono::milliseconds(200)};
    if (ex.head_done || !ex.sent_at) return next;
    auto due = *ex.sent_at + limit;
    next.stop = now >= due;
    next.wake_at = std::min(next.wake_at, due);
    return next;
  };
}

// Runs the upstream exchange on the worker thread; the pipes carry both bodies.
void exchange_upstream(Exchange& ex, const runtime::Context& ctx, const ProxyLimits& limits, const std::string& url,
                       const std::string& method, const std::vector<std::string>& header_lines, bool has_body,
                       std::optional<std::uint64_t> length) {
  curlx::global_init();
  curlx::EasyHandle easy(curl_easy_init());
  curlx::MultiHandle multi(curl_multi_init());
  curlx::HeaderList headers;
  bool built = easy && multi;
  for (const auto& line : header_lines) built = built && curlx::append_header(headers, line);
  // Our client already sent its body or waits for it to be taken; no second round trip.
  built = built && curlx::append_header(headers, "Expect:");
  if (!built) return;
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (has_body) {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_upload);
    curl_easy_setopt(h, CURLOPT_READDATA, &ex);
    // Without a known size curl sends the body chunked.
    if (length) curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*length));
  } else if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_download);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  // The answer goes to our client as the service encoded it.
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  // An import may be quiet for long; an hour without a byte either way ends it.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 3600L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  // Without a body (or with an empty one) the request is out once connected.
  ex.upload_left = length;
  if (!has_body || length == 0) ex.sent_at = std::chrono::steady_clock::now() + limits.connect_timeout;
  curlx::drive(ctx, multi.get(), h, head_deadline(ex, limits.head_timeout));
}

}  // namespace

std::string ServiceURL::origin() const {
  bool v6 = host.find(':') != std::string::npos;
  return fmt::format("{}://{}{}{}:{}", scheme, v6 ? "[" : "", host, v6 ? "]" : "", port);
}

runtime::Result<ServiceURL> parseServiceURL(const std::string& url) {
  auto bad = [&] { return runtime::fail("invalid RAG service_url: " + runtime::to_api_json(runtime::Json(runtime::display_url(url)))); };
  ServiceURL out;
  auto sep = url.find("://");
  if (sep == std::string::npos) return bad();
  out.scheme = url.substr(0, sep);
  if (out.scheme != "http") return bad();
  std::string rest = url.substr(sep + 3);
  auto slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos && rest[slash] == '/') {
    auto end = rest.find_first_of("?#", slash);
    out.path = rest.substr(slash, end == std::string::npos ? std::string::npos : end - slash);
  }
  if (authority.find('@') != std::string::npos) return bad();
  std::string port_text;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string::npos) return bad();
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return bad();
      port_text = authority.substr(close + 2);
    }
  } else {
    auto colon = authority.rfind(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) port_text = authority.substr(colon + 1);
  }
  if (out.host.empty()) return bad();
  if (!port_text.empty()) {
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), out.port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || out.port <= 0 || out.port > 65535) {
      return bad();
    }
  }
  return out;
}

std::string singleJoiningSlash(const std::string& a, const std::string& b) {
  if (b.empty()) return a;
  bool aslash = !a.empty() && a.back() == '/';
  bool bslash = b.front() == '/';
  if (aslash && bslash) return a + b.substr(1);
  if (aslash || bslash) return a + b;
  return a + "/" + b;
}

runtime::Result<std::shared_ptr<RagProxy>> RagProxy::New(const std::string& service_url, ProxyLimits limits) {
  auto target = parseServiceURL(service_url);
  if (!target) return std::unexpected(target.error());
  return std::shared_ptr<RagProxy>(new RagProxy(std::move(*target), limits));
}

void RagProxy::forward(httpd::Request& req, httpd::Response& res) const {
  auto ex = std::make_shared<Exchange>();
  std::string target_path = singleJoiningSlash(target_.path, req.raw_path);
  if (!req.query.empty()) target_path += "?" + req.query;
  std::vector<std::string> header_lines;
  for (const auto& [k, v] : req.headers) {
    if (!hop_by_hop(k) && strcasecmp(k.c_str(), "X-Forwarded-For") != 0 && strcasecmp(k.c_str(), "Expect") != 0) {
      // curl drops a header given as "Name:"; "Name;" sends it empty.
      header_lines.push_back(v.empty() ? k + ";" : k + ": " + v);
    }
  }
  std::string forwarded = req.header("X-Forwarded-For");
  if (!req.remote_addr.empty()) {
    header_lines.push_back("X-Forwarded-For: " + (forwarded.empty() ? req.remote_addr : forwarded + ", " + req.remote_addr));
  }
  bool has_body = static_cast<bool>(req.body);
  std::optional<std::uint64_t> length;
  if (has_body) {
    std::string declared = req.header("Content-Length");
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(declared.data(), declared.data() + declared.size(), n);
    if (!declared.empty() && ec == std::errc() && end == declared.data() + declared.size()) length = n;
  }

  // The transfer lives as long as the request: a client that hangs up ends it, and with it every
  // wait below, so an abandoned request never holds its worker for the service's sake.
  runtime::Context ctx = req.ctx.with_cancel();
  ex->worker = std::thread([ex, ctx, limits = limits_, url = target_.origin() + target_path, method = req.method,
                            header_lines = std::move(header_lines), has_body, length] {
    exchange_upstream(*ex, ctx, limits, url, method, header_lines, has_body, length);
    ex->download.close();
    ex->upload.abort();
    std::lock_guard lock(ex->mu);
    ex->finished = true;
    ex->cv.notify_all();
  });
  auto gone = ctx.on_cancel([weak = std::weak_ptr<Exchange>(ex)] {
    auto held = weak.lock();
    if (!held) return;
    held->upload.abort();
    std::lock_guard lock(held->mu);
    held->client_gone = true;
    held->cv.notify_all();
  });

  if (has_body) {
    bool sent = req.body([&](const char* data, std::size_t n) { return ex->upload.write(std::string_view(data, n)); });
    if (sent) ex->upload.close();
    else ex->upload.abort();
  }
  {
    std::unique_lock lock(ex->mu);
    ex->cv.wait(lock, [&] { return ex->headers_ready || ex->finished || ex->client_gone; });
    if (!ex->headers_ready) {
      lock.unlock();
      ctx.cancel();
      ex->join();
      res.status = 502;
      return;
    }
  }
  res.status = ex->status;
  for (const auto& [k, v] : ex->headers) {
    if (!hop_by_hop(k)) res.headers.emplace(k, v);
  }
  res.stream = [ex](httpd::StreamWriter& writer) {
    while (auto piece = ex->download.read()) {
      if (!writer.write(*piece)) break;
    }
  };
  res.on_finish = [ex, ctx] {
    ctx.cancel();
    ex->download.abort();
    ex->join();
  };
}

}  // namespace quillary::ragservice
