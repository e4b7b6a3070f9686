/*
 * Sends one HTTP request per call with libcurl. Each call makes a fresh easy handle and runs it
 * through a multi handle with curlx::drive, which is given the context and a 100 ms poll interval.
 * Both callbacks write into a Transfer that lives on send's stack for the whole transfer: on_body
 * enforces the body cap, and on_header keeps the last status line. If the context ends, send
 * returns the context's error. Other curl failures become kTransportCode errors, while a body over
 * the cap is still returned as a response with body_too_large set. The reason phrase comes from
 * the status line, falling back to standard_reason.
 */
#include "rag/http_client.h"

#include <algorithm>

#include <fmt/format.h>

#include "curlx/handles.h"
#include "runtime/format.h"

namespace quillary::rag {
namespace {

// This Transfer is shared by both callbacks through WRITEDATA and HEADERDATA.
struct Transfer {
  std::size_t max_body = 0;
  HttpResponse response;
  std::string status_line;  // the last status line seen (after redirects or 100 Continue)
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // The min keeps the subtraction from wrapping below zero. Example: with a cap of 64, 60 bytes
  // held and a 10-byte chunk, room is 4. The callback then appends 4 bytes, sets the flag and
  // returns 0.
  size_t room = t->max_body - std::min(t->max_body, t->response.body.size());
  if (n > room) {
    t->response.body.append(data, room);
    t->response.body_too_large = true;
    return 0;  // aborts the transfer with CURLE_WRITE_ERROR
  }
  t->response.body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  // Each status line replaces the previous one, so after a redirect or a 100 Continue only the
  // final status remains.
  if (line.starts_with("HTTP/")) t->status_line = std::string(line);
  return n;
}

// "HTTP/1.1 404 Not Found\r\n" -> "Not Found".
std::string reason_of(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // The phrase is everything after the second space, so "Not Found" stays whole. "HTTP/2 200" has
  // no second space and gives an empty phrase.
  auto first = line.find(' ');
  if (first == std::string_view::npos) return {};
  auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return {};
  return std::string(line.substr(second + 1));
}

runtime::Error transport_error(const HttpRequest& request, std::string_view what) {
  return runtime::Error::coded(std::string(kTransportCode),
                               fmt::format("{} {}: {}", request.method, runtime::display_url(request.url), what));
}

}  // namespace

std::string_view standard_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Request Entity Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

runtime::Result<HttpResponse> HttpClient::send(const runtime::Context& ctx, const HttpRequest& request) const {
  // The context is checked before any handle is created, so an ended context costs no curl work.
  if (auto err = ctx.err()) return std::unexpected(*err);
  curlx::global_init();
  curlx::EasyHandle easy(curl_easy_init());
  curlx::MultiHandle multi(curl_multi_init());
  if (!easy || !multi) return runtime::fail("curl: cannot create a handle");

  Transfer transfer;
  transfer.max_body = options_.max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {};

  curlx::HeaderList headers;
  for (const auto& [name, value] : request.headers) {
    if (!curlx::append_header(headers, name + ": " + value)) return runtime::fail("curl: cannot build headers");
  }
  // No "Expect: 100-continue" round trip for bodies.
  curlx::append_header(headers, "Expect:");

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (request.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (request.body) {
    // libcurl does not copy POSTFIELDS, so the body must outlive the transfer. It does, because
    // request is borrowed for the whole call. Setting the size explicitly keeps embedded zero
    // bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  // This limit covers the whole exchange, connection and body included.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  // This keeps libcurl from using signals for time-outs in a threaded program.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Identifiers are escaped by the caller; dot segments must reach the service as sent.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // An empty string lets libcurl offer and decode every encoding it supports. on_body then
  // receives decoded bytes, so the cap counts them.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // The service listens on the loopback interface; a proxy from the environment must not see it.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");

  curlx::Outcome run = curlx::drive(ctx, multi.get(), h, curlx::poll_every(std::chrono::milliseconds(100)));
  if (run.why == curlx::Outcome::Why::kMultiFailed) {
    return std::unexpected(transport_error(request, curl_multi_strerror(run.multi)));
  }
  // Any unfinished run is blamed on the context when it has ended, and otherwise on the transfer.
  if (run.why != curlx::Outcome::Why::kDone) {
    if (auto err = ctx.err()) return std::unexpected(*err);
    return std::unexpected(transport_error(request, "transfer did not finish"));
  }
  CURLcode result = run.result;

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = static_cast<int>(status);
  // A write error caused by the cap is not a failure, so the truncated response is returned with
  // its flag. Other failures prefer libcurl's detailed error text when it was filled in.
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && transfer.response.body_too_large)) {
    std::string what = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(result));
    return std::unexpected(transport_error(request, what));
  }
  transfer.response.reason = reason_of(transfer.status_line);
  if (transfer.response.reason.empty()) transfer.response.reason = standard_reason(transfer.response.status);
  return std::move(transfer.response);
}

}  // namespace quillary::rag
