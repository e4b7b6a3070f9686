#include "ragservice/rag_proxy.h"

#include <strings.h>

#include <charconv>
#include <condition_variable>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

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
  int status = 0;
  httplib::Headers headers;
  std::thread worker;

  void join() {
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
  }
};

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

runtime::Result<std::shared_ptr<RagProxy>> RagProxy::New(const std::string& service_url) {
  auto target = parseServiceURL(service_url);
  if (!target) return std::unexpected(target.error());
  return std::shared_ptr<RagProxy>(new RagProxy(std::move(*target)));
}

void RagProxy::forward(httpd::Request& req, httpd::Response& res) const {
  auto ex = std::make_shared<Exchange>();
  httplib::Request up;
  up.method = req.method;
  up.path = singleJoiningSlash(target_.path, req.raw_path);
  if (!req.query.empty()) up.path += "?" + req.query;
  for (const auto& [k, v] : req.headers) {
    if (!hop_by_hop(k) && strcasecmp(k.c_str(), "X-Forwarded-For") != 0) up.headers.emplace(k, v);
  }
  std::string forwarded = req.header("X-Forwarded-For");
  if (!req.remote_addr.empty()) {
    up.headers.emplace("X-Forwarded-For", forwarded.empty() ? req.remote_addr : forwarded + ", " + req.remote_addr);
  }
  bool has_body = static_cast<bool>(req.body);
  if (has_body) {
    std::string length = req.header("Content-Length");
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
    bool known = !length.empty() && ec == std::errc() && end == length.data() + length.size();
    if (known) {
      up.content_length_ = n;
      up.content_provider_ = [ex](std::size_t, std::size_t, httplib::DataSink& sink) {
        auto piece = ex->upload.read();
        if (!piece) return false;
        return sink.write(piece->data(), piece->size());
      };
    } else {
      up.is_chunked_content_provider_ = true;
      up.content_provider_ = [ex](std::size_t, std::size_t, httplib::DataSink& sink) {
        auto piece = ex->upload.read();
        if (!piece) {
          if (ex->upload.aborted()) return false;
          sink.done();
          return true;
        }
        return sink.write(piece->data(), piece->size());
      };
    }
    if (!known) up.set_header("Transfer-Encoding", "chunked");
  }
  up.response_handler = [ex](const httplib::Response& answer) {
    std::lock_guard lock(ex->mu);
    ex->status = answer.status;
    ex->headers = answer.headers;
    ex->headers_ready = true;
    ex->cv.notify_all();
    return true;
  };
  up.content_receiver = [ex](const char* data, std::size_t n, std::uint64_t, std::uint64_t) {
    return ex->download.write(std::string_view(data, n));
  };

  ServiceURL target = target_;
  ex->worker = std::thread([ex, target, up = std::move(up)]() mutable {
    httplib::Client client(target.host, target.port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(3600, 0);
    client.set_write_timeout(3600, 0);
    httplib::Response answer;
    httplib::Error err = httplib::Error::Success;
    client.send(up, answer, err);
    ex->download.close();
    ex->upload.abort();
    std::lock_guard lock(ex->mu);
    ex->finished = true;
    ex->cv.notify_all();
  });

  if (has_body) {
    bool sent = req.body([&](const char* data, std::size_t n) { return ex->upload.write(std::string_view(data, n)); });
    if (sent) ex->upload.close();
    else ex->upload.abort();
  }
  {
    std::unique_lock lock(ex->mu);
    ex->cv.wait(lock, [&] { return ex->headers_ready || ex->finished; });
    if (!ex->headers_ready) {
      lock.unlock();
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
  res.on_finish = [ex] {
    ex->download.abort();
    ex->join();
  };
}

}  // namespace quillary::ragservice
