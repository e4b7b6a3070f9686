/*
 * Adapts an httplib server to the server's own Request and Response types. Bind sets up the thread
 * pool and timeouts, binds the socket and registers catch-all routes for every method, and each
 * route funnels into dispatch. Serve then runs the accept loop on a jthread, and Stop ends it and
 * joins that thread. dispatch copies the request, makes its body readable at most once and gives
 * it a cancellable context, then runs the handler and sends either a fixed body or a chunked
 * stream. It cancels the context and calls on_finish when the answer is done. admit_request
 * screens the Host and Origin headers separately.
 */
#include "server/transport.h"

#include <strings.h>

#include <atomic>
#include <cctype>
#include <thread>

#include <httplib.h>

#include "runtime/log.h"
#include "server/json_writer.h"

namespace quillary::server {

// Shared by the route lambdas through a raw pointer. `handler` is written by Serve and read by
// every dispatch; `stopping` tells the serving thread that its loop ended through Stop.
struct Listener::Impl {
  httplib::Server http;
  std::string host;
  int port = 0;
  std::jthread thread;
  std::atomic<bool> stopping{false};
  Handler handler;
};

namespace {

// Once a sink write fails, `gone_` latches and later writes return false without touching the
// sink. An empty write only asks whether the sink can still take data.
class SinkWriter : public StreamWriter {
 public:
  explicit SinkWriter(httplib::DataSink& sink) : sink_(sink) {}
  bool write(std::string_view data) override {
    if (gone_) return false;
    if (data.empty()) return sink_.is_writable();
    if (!sink_.write(data.data(), data.size())) gone_ = true;
    return !gone_;
  }

 private:
  httplib::DataSink& sink_;
  bool gone_ = false;
};

void dispatch(const Handler& handler, const httplib::Request& hreq, httplib::Response& hres,
              const httplib::ContentReader* reader) {
  Request req;
  req.method = hreq.method;
  // Splits the target at the first '?': "/a%20b?x=1" gives raw_path "/a%20b", query "x=1" and,
  // after decoding, path "/a b".
  std::string target = hreq.target;
  auto q = target.find('?');
  req.raw_path = target.substr(0, q);
  if (q != std::string::npos) req.query = target.substr(q + 1);
  req.path = percent_decode(req.raw_path);
  for (const auto& [k, v] : hreq.headers) req.headers.emplace(k, v);
  req.remote_addr = hreq.remote_addr;
  // Without a length or chunked coding a request has no body (reading one would wait for the
  // connection to close).
  std::string length = hreq.get_header_value("Content-Length");
  // Transfer-Encoding is compared without regard to case, and a Content-Length of "0" counts as no
  // body.
  bool chunked = strcasecmp(hreq.get_header_value("Transfer-Encoding").c_str(), "chunked") == 0;
  if (!chunked && (length.empty() || length == "0")) reader = nullptr;
  // Starts true when there is no reader, so the drain after the handler is skipped.
  bool consumed = reader == nullptr;
  if (reader) {
    // The body callable reads at most once; a second call returns false without reading.
    req.body = [reader, &consumed](const std::function<bool(const char*, std::size_t)>& receive) {
      if (consumed) return false;
      consumed = true;
      return (*reader)([&](const char* data, std::size_t n) { return receive(data, n); });
    };
  }
  // Cancelled once the answer has been sent or abandoned, so work the handler tied to it stops
  // then.
  auto ctx = runtime::Context().with_cancel();
  req.ctx = ctx;
  // Shared so the streaming lambdas keep the response alive after dispatch returns.
  auto res = std::make_shared<Response>();
  handler(req, *res);
  if (!consumed) {
    // An unread body would be taken for the next request on this connection.
    req.body([](const char*, std::size_t) { return true; });
  }
  hres.status = res->status;
  std::string content_type;
  // Content-Type is held back because httplib takes it as an argument of set_content or the
  // content provider; every other header is copied as given.
  for (const auto& [k, v] : res->headers) {
    if (strcasecmp(k.c_str(), "Content-Type") == 0) {
      content_type = v;
      continue;
    }
    hres.headers.emplace(k, v);
  }
  if (res->stream) {
    // The provider writes the whole stream in one call and then ends it. The release callback runs
    // whether or not the stream completed (its flag is ignored), and it cancels the context and
    // calls on_finish.
    hres.set_chunked_content_provider(
        content_type,
        [res, ctx](std::size_t, httplib::DataSink& sink) {
          SinkWriter writer(sink);
          res->stream(writer);
          ctx.cancel();
          sink.done();
          return true;
        },
        [res, ctx](bool) {
          ctx.cancel();
          if (res->on_finish) res->on_finish();
        });
    return;
  }
  // An answer with neither a type nor a body (a bare status) is left without content.
  if (!content_type.empty() || !res->body.empty()) hres.set_content(res->body, content_type);
  ctx.cancel();
  if (res->on_finish) res->on_finish();
}

bool is_loopback_name(std::string_view host) {
  // Any name starting with "127." counts as loopback.
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]" || host.starts_with("127.");
}

bool is_ip_literal(std::string_view host) {
  if (host.starts_with('[')) return true;
  for (char c : host) {
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) return false;
  }
  return !host.empty();
}

// "[::1]:8080" gives "[::1]" and "host:80" gives "host"; with no colon, rfind yields npos and the
// whole text is kept.
std::string strip_port(std::string_view host_header) {
  if (host_header.starts_with('[')) {
    auto close = host_header.find(']');
    return std::string(host_header.substr(0, close == std::string_view::npos ? host_header.size() : close + 1));
  }
  auto colon = host_header.rfind(':');
  return std::string(host_header.substr(0, colon));
}

}  // namespace

bool admit_request(const Request& req, const std::string& listen_host, Response& res) {
  std::string host_header = req.header("Host");
  std::string host = strip_port(host_header);
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool wildcard = listen_host.empty() || listen_host == "0.0.0.0" || listen_host == "::" || listen_host == "[::]";
  bool host_ok = host.empty() || is_loopback_name(host) || host == listen_host || (wildcard && is_ip_literal(host));
  if (!host_ok) {
    writeError(res, 403, "forbidden host");
    return false;
  }
  bool changes_state = req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS";
  std::string origin = req.header("Origin");
  if (changes_state && !origin.empty()) {
    std::string own = "http://" + host_header;
    if (origin != own) {
      writeError(res, 403, "forbidden origin");
      return false;
    }
  }
  return true;
}

Listener::Listener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Listener::~Listener() { Stop(); }

runtime::Result<std::unique_ptr<Listener>> Listener::Bind(const ListenerOptions& options) {
  auto impl = std::make_unique<Impl>();
  impl->host = options.host.empty() ? "127.0.0.1" : options.host;
  // A non-positive thread count falls back to 8 pool threads.
  int threads = options.threads > 0 ? options.threads : 8;
  impl->http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  impl->http.set_keep_alive_max_count(1000);
  impl->http.set_read_timeout(60, 0);
  impl->http.set_write_timeout(60, 0);
  if (options.port == 0) {
    // With port 0 httplib picks a free port and returns it; a non-positive result means the bind
    // failed.
    int port = impl->http.bind_to_any_port(impl->host);
    if (port <= 0) return runtime::fail("listen: bind " + impl->host + ": address unavailable");
    impl->port = port;
  } else {
    if (!impl->http.bind_to_port(impl->host, options.port)) {
      return runtime::fail("listen tcp " + impl->host + ":" + std::to_string(options.port) + ": bind failed");
    }
    impl->port = options.port;
  }
  // The lambdas hold a raw pointer into Impl, which the Listener owns and whose serving thread
  // Stop joins before it goes.
  Impl* raw = impl.get();
  auto plain = [raw](const httplib::Request& req, httplib::Response& res) { dispatch(raw->handler, req, res, nullptr); };
  auto with_body = [raw](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    dispatch(raw->handler, req, res, &reader);
  };
  const char* all = ".*";
  raw->http.Get(all, plain);
  raw->http.Options(all, plain);
  raw->http.Post(all, plain);
  // Methods that may carry a body also get the content-reader variant, so dispatch can hand the
  // body to the handler as a stream.
  raw->http.Post(all, with_body);
  raw->http.Put(all, plain);
  raw->http.Put(all, with_body);
  raw->http.Patch(all, plain);
  raw->http.Patch(all, with_body);
  raw->http.Delete(all, plain);
  raw->http.Delete(all, with_body);
  return std::unique_ptr<Listener>(new Listener(std::move(impl)));
}

int Listener::port() const { return impl_->port; }
const std::string& Listener::host() const { return impl_->host; }

void Listener::Serve(Handler handler, std::function<void(std::optional<runtime::Error>)> on_stopped) {
  // The handler is stored before the serving thread starts, so no request sees it unset.
  impl_->handler = std::move(handler);
  Impl* raw = impl_.get();
  raw->thread = std::jthread([raw, on_stopped = std::move(on_stopped)] {
    bool ok = raw->http.listen_after_bind();
    if (on_stopped) {
      // An unsuccessful listen still reports no error when Stop had set `stopping`.
      if (ok || raw->stopping) on_stopped(std::nullopt);
      else on_stopped(runtime::Error("http: serve ended"));
    }
  });
  // The socket already listens since Bind, so connections queue until the loop accepts them.
}

void Listener::Stop() {
  if (!impl_) return;
  // Set before stopping the server so the serving thread reports a normal end; the destructor
  // calls Stop too, and the null check covers a Listener without Impl.
  impl_->stopping = true;
  impl_->http.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace quillary::server
