#include "mcp/http_client.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>

#include "mcp/url.h"

namespace quillary::mcp {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Wakes the transfer loop from the thread that cancels; cleared before the multi handle goes.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  void wake() {
    std::lock_guard lock(mu);
    if (multi) curl_multi_wakeup(multi);
  }
  void clear() {
    std::lock_guard lock(mu);
    multi = nullptr;
  }
};

struct Exchange {
  CURL* easy = nullptr;
  HttpHandler* handler = nullptr;
  std::map<std::string, std::string> headers;
  bool responded = false;
  bool stopped = false;

  void respond() {
    if (responded) return;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    responded = true;
    handler->on_response(static_cast<int>(code), headers);
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    ex->headers.clear();  // an interim answer's headers are not the final ones
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  if (ex->headers.size() < 200) ex->headers[name] = std::string(value);
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  ex->respond();
  if (!ex->handler->on_body(std::string_view(data, n))) {
    ex->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

std::string display_url(std::string_view url) {
  auto u = parse_url(url);
  if (!u) return "(invalid URL)";
  std::string out = u->scheme + "://" + u->host;
  if (!u->port.empty()) out += ":" + u->port;
  return out + u->path;
}

Result<void> run_http(const Context& ctx, const HttpRequest& request, HttpHandler& handler) {
  global_init();
  std::string shown = fmt::format("{} {}", request.method, display_url(request.url));
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return runtime::fail(shown + ": cannot start a transfer");

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&](const std::string& line) {
    if (curl_slist* next = curl_slist_append(headers.get(), line.c_str())) {
      headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers) add_header(name + ": " + value);
  add_header("Expect:");

  Exchange ex;
  ex.easy = easy.get();
  ex.handler = &handler;
  char error_text[CURL_ERROR_SIZE] = {0};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  if (request.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, "quillary");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.connect_timeout.count())));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return runtime::fail(shown + ": cannot start a transfer");
  auto waker = std::make_shared<Waker>();
  waker->multi = multi.get();
  std::optional<Error> ended;
  CURLcode result = CURLE_OK;
  {
    auto registration = ctx.on_cancel([waker] { waker->wake(); });
    while (true) {
      if (auto err = ctx.err()) {
        ended = *err;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
        ended = Error(shown + ": transfer failed");
        break;
      }
      int queued = 0;
      bool finished = false;
      while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          result = msg->data.result;
          finished = true;
        }
      }
      if (finished || running == 0) break;
      int wait_ms = 1000;
      if (auto d = ctx.deadline()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*d - std::chrono::steady_clock::now());
        wait_ms = static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 1000));
      }
      curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
    }
  }
  waker->clear();
  curl_multi_remove_handle(multi.get(), e);
  if (ended) return runtime::fail(*ended);
  if (ex.stopped) return {};
  if (result != CURLE_OK) {
    std::string why = error_text[0] ? std::string(error_text) : curl_easy_strerror(result);
    return runtime::fail(fmt::format("{}: {}", shown, why));
  }
  ex.respond();
  return {};
}

}  // namespace quillary::mcp
