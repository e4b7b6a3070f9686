/*
 * Runs one HTTP request through libcurl, driven by a multi handle, and streams the answer to an
 * HttpHandler. The header callback collects header names in lowercase into a map that is reset at
 * each status line. Before the first body chunk, the body callback reports the status and headers
 * through respond, which reports only once. If the handler refuses a chunk, the transfer stops and
 * still counts as success. A finished context, a failed multi handle or a libcurl error becomes a
 * failure that names the method and the URL as shown by display_url.
 */
#include "mcp/http_client.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "curlx/handles.h"
#include "mcp/url.h"
#include "runtime/format.h"

namespace quillary::mcp {
namespace {

// Shared by both callbacks through the user pointer; it lives on run_http's stack while the
// transfer runs.
struct Exchange {
  CURL* easy = nullptr;
  HttpHandler* handler = nullptr;
  std::map<std::string, std::string> headers;
  bool responded = false;
  bool stopped = false;

  void respond() {
    // Guarded so on_response runs once, whether from the first body chunk or after an answer with
    // no body.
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
  // Each response's status line, such as a 100 before the 200, starts a fresh header set.
  if (line.starts_with("HTTP/")) {
    ex->headers.clear();  // an interim answer's headers are not the final ones
    return n;
  }
  auto colon = line.find(':');
  // Lines without a colon, such as the blank end of the headers, are skipped.
  if (colon == std::string_view::npos) return n;
  std::string name(line.substr(0, colon));
  // Names are lowercased so lookups ignore case; a repeated name keeps its last value.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  // Once 200 names are held, later header lines are ignored, including new values for names
  // already held.
  if (ex->headers.size() < 200) ex->headers[name] = std::string(value);
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  ex->respond();
  if (!ex->handler->on_body(std::string_view(data, n))) {
    ex->stopped = true;
    // Aborts the transfer; stopped marks the abort as the handler's choice rather than an error.
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

}  // namespace

Result<void> run_http(const Context& ctx, const HttpRequest& request, HttpHandler& handler) {
  curlx::global_init();
  std::string shown = fmt::format("{} {}", request.method, runtime::display_url(request.url));
  curlx::EasyHandle easy(curl_easy_init());
  curlx::MultiHandle multi(curl_multi_init());
  if (!easy || !multi) return runtime::fail(shown + ": cannot start a transfer");

  curlx::HeaderList headers;
  for (const auto& [name, value] : request.headers) curlx::append_header(headers, name + ": " + value);
  // An empty "Expect:" stops libcurl from sending its own Expect header with request bodies.
  curlx::append_header(headers, "Expect:");

  Exchange ex;
  ex.easy = easy.get();
  ex.handler = &handler;
  // Zeroed so an empty buffer can be told apart from a filled one after the transfer.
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
  // Clamped to at least 1 ms, because 0 makes libcurl use its default connect timeout.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.connect_timeout.count())));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);

  curlx::Outcome run = curlx::drive(ctx, multi.get(), e, curlx::poll_every(std::chrono::seconds(1)));
  switch (run.why) {
    case curlx::Outcome::Why::kContextDone: return runtime::fail(*ctx.err());
    case curlx::Outcome::Why::kMultiFailed: return runtime::fail(shown + ": transfer failed");
    case curlx::Outcome::Why::kStopped:
    case curlx::Outcome::Why::kDone: break;
  }
  CURLcode result = run.result;
  // A stop by the handler ends with a write error in result, but is reported as success.
  if (ex.stopped) return {};
  if (result != CURLE_OK) {
    // Prefers libcurl's detailed error text and falls back to the generic text for the code.
    std::string why = error_text[0] ? std::string(error_text) : curl_easy_strerror(result);
    return runtime::fail(fmt::format("{}: {}", shown, why));
  }
  // Answers with no body never reach on_write, so this still reports their status and headers.
  ex.respond();
  return {};
}

}  // namespace quillary::mcp
