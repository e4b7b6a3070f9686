/*
 * Performs one HTTP request on its own easy and multi handle pair, run to completion by drive. The
 * body streams through on_body into a Sink that holds the answer and the byte limit. Going past
 * the limit makes curl abort with a write error, which fetch still treats as a good answer marked
 * truncated. Any other failure returns curl's error text.
 */
#include "curlx/fetch.h"

#include <algorithm>

#include "curlx/handles.h"

namespace quillary::curlx {
namespace {

// Shared between fetch and on_body through CURLOPT_WRITEDATA, and it lives on fetch's stack for
// the whole transfer.
struct Sink {
  std::size_t max_body = 0;
  SmallAnswer answer;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  // For example, with max_body 1000 and a first chunk of 16384 bytes, the chunk is refused whole,
  // so the body stays empty but is marked truncated.
  if (sink->answer.body.size() + n > sink->max_body) {
    sink->answer.truncated = true;
    return 0;  // stops the transfer; what came so far stays
  }
  sink->answer.body.append(data, n);
  return n;
}

}  // namespace

std::expected<SmallAnswer, std::string> fetch(const runtime::Context& ctx, const SmallRequest& request) {
  // Checked before any handle is made, so an ended context sends nothing at all.
  if (ctx.done()) return std::unexpected("context ended before the request");
  global_init();
  EasyHandle easy(curl_easy_init());
  MultiHandle multi(curl_multi_init());
  if (!easy || !multi) return std::unexpected("curl: cannot create a handle");

  Sink sink;
  sink.max_body = request.max_body;
  char error_text[CURL_ERROR_SIZE] = {};
  HeaderList headers;
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  if (request.json_body) {
    // A header with nothing after the colon removes the Expect header curl would otherwise add to
    // a POST.
    if (!append_header(headers, "Content-Type: application/json") || !append_header(headers, "Expect:")) {
      return std::unexpected("curl: cannot build headers");
    }
    // libcurl does not copy POSTFIELDS, so the body must outlive the transfer; `request` is held
    // by reference until fetch returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.json_body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.json_body->size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // The answers asked for here are small, so a bound on the whole exchange stands in for one
  // on each read.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   static_cast<long>((request.connect_timeout + request.answer_timeout).count()));
  // Keeps curl from using signals for its timeouts, which would not work from a thread other than
  // the main one.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // "*" turns off proxying for every host, including proxies named in the environment.
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

  // Polls in 100 ms slices; a cancel wakes the poll sooner through drive's waker.
  Outcome run = drive(ctx, multi.get(), h, poll_every(std::chrono::milliseconds(100)));
  if (run.why == Outcome::Why::kMultiFailed) return std::unexpected(curl_multi_strerror(run.multi));
  if (run.why != Outcome::Why::kDone) return std::unexpected("transfer did not finish");
  // A write error caused by the body limit counts as success, so the truncated body comes back
  // with its status.
  if (run.result != CURLE_OK && !(run.result == CURLE_WRITE_ERROR && sink.answer.truncated)) {
    return std::unexpected(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(run.result)));
  }
  long status = 0;
  // The status is read after the transfer, so a truncated answer still reports what the server
  // sent, such as 200.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  sink.answer.status = static_cast<int>(status);
  return std::move(sink.answer);
}

}  // namespace quillary::curlx
