/*
 * Runs one HTTP POST through libcurl's multi interface and streams the response to a
 * TransferHandler. on_header and on_write report the final status once; on_write passes body bytes
 * on and stops the transfer when the handler declines more. Each callback that sees bytes move
 * refreshes TransferState::last_activity, which run_transfer uses to end a transfer idle longer
 * than the request's idle timeout. Idle time, multi-handle failure and libcurl errors become
 * transport-coded errors; cancellation keeps the context's error. check_url separately validates a
 * URL's syntax and scheme.
 */
#include "provider/openai/transfer.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "curlx/handles.h"
#include "provider/errors.h"
#include "runtime/format.h"

namespace quillary::provider::openai {
namespace {

using Clock = std::chrono::steady_clock;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// Shared by the three callbacks through their user pointer; it lives on run_transfer's stack,
// which outlasts the transfer.
struct TransferState {
  CURL* easy = nullptr;
  TransferHandler* handler = nullptr;
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_up = 0;
  curl_off_t last_down = 0;
  bool status_reported = false;
  bool stopped_by_handler = false;

  // Reports at most once, skipping interim 1xx codes and 0, which is read before any status line,
  // so the handler sees only the final status.
  void report_status() {
    if (status_reported) return;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return;  // an interim 1xx answer; the final one follows
    status_reported = true;
    handler->on_status(static_cast<int>(code));
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<TransferState*>(user);
  size_t n = size * count;
  s->last_activity = Clock::now();
  std::string_view line(data, n);
  // A blank line ends a header block; each 1xx block ends with one too, which report_status skips.
  if (line == "\r\n" || line == "\n") s->report_status();
  return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<TransferState*>(user);
  size_t n = size * count;
  // Body data means the headers are over, so the status is reported before the first body byte
  // even if the header callback did not report it.
  s->report_status();
  bool more = s->handler->on_body(std::string_view(data, n));
  // The consumer may have been slow; its wait is not the peer's silence.
  s->last_activity = Clock::now();
  if (!more) {
    s->stopped_by_handler = true;
    // CURL_WRITEFUNC_ERROR aborts the transfer; stopped_by_handler later makes run_transfer treat
    // that abort as success.
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* s = static_cast<TransferState*>(user);
  // libcurl also calls this while nothing moves, so only a change in the byte counts counts as
  // activity.
  if (down != s->last_down || up != s->last_up) {
    s->last_down = down;
    s->last_up = up;
    s->last_activity = Clock::now();
  }
  return 0;
}

runtime::Error transport_error(std::string text) {
  return runtime::Error::coded(std::string(kTransportCode), std::move(text));
}

}  // namespace

runtime::Result<void> check_url(std::string_view url) {
  curlx::global_init();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return runtime::fail("parse URL: out of memory");
  // curl_url_set needs a NUL-terminated string, which a string_view does not promise.
  std::string copy(url);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, copy.c_str(), 0);
  if (rc != CURLUE_OK) return runtime::fail(fmt::format("parse URL: {}", curl_url_strerror(rc)));
  char* raw = nullptr;
  if (curl_url_get(u.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK || !raw) {
    return runtime::fail("parse URL: missing scheme");
  }
  CurlText scheme(raw);
  std::string_view s(scheme.get());
  // Only http and https pass, the same schemes run_transfer allows.
  if (s != "http" && s != "https") return runtime::fail(fmt::format("unsupported protocol scheme {}", runtime::quote(s)));
  return {};
}

runtime::Result<void> run_transfer(const runtime::Context& ctx, const TransferRequest& request,
                                   TransferHandler& handler) {
  curlx::global_init();
  // Every message below starts with this prefix: the method and the display form of the URL.
  std::string shown = "Post " + runtime::quote(runtime::display_url(request.url));
  curlx::EasyHandle easy(curl_easy_init());
  curlx::MultiHandle multi(curl_multi_init());
  if (!easy || !multi) return runtime::fail(transport_error(shown + ": cannot start a transfer"));

  curlx::HeaderList headers;
  for (const auto& h : request.headers) {
    if (!curlx::append_header(headers, h)) return runtime::fail(transport_error(shown + ": out of memory"));
  }
  // A large body must not wait for a "100 Continue" that some servers never send.
  curlx::append_header(headers, "Expect:");

  TransferState state;
  state.easy = easy.get();
  state.handler = &handler;
  char error_text[CURL_ERROR_SIZE] = {0};
  // A zero or negative idle timeout becomes 1 ms; the same value also bounds connecting.
  auto idle_ms = std::max<long long>(1, request.idle_timeout.count());

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  // libcurl does not copy POSTFIELDS, so request.body must stay alive and unchanged until drive
  // returns, which holding it by reference for the whole call ensures.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, "quillary");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idle_ms));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &state);
  // error_text starts zeroed, so an empty first byte means libcurl wrote no detail.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);

  std::optional<runtime::Error> ended;
  // Between waits: stop once the handler declined more or the idle time ran out; otherwise wake no
  // later than the idle deadline and at most a second away. With a 30 s timeout and activity 29.5
  // s ago the wake is 0.5 s out; with activity 2 s ago it is 1 s out.
  auto between = [&]() -> curlx::Between {
    if (state.stopped_by_handler) return {.stop = true};
    auto now = Clock::now();
    auto idle_end = state.last_activity + std::chrono::milliseconds(idle_ms);
    if (now >= idle_end) {
      ended = transport_error(fmt::format("{}: no data for {}", shown,
                                          runtime::format_duration(std::chrono::milliseconds(idle_ms))));
      return {.stop = true};
    }
    return {.stop = false, .wake_at = std::min(idle_end, now + std::chrono::seconds(1))};
  };
  curlx::Outcome run = curlx::drive(ctx, multi.get(), e, between);
  if (run.why == curlx::Outcome::Why::kContextDone) {
    // Cancellation keeps the context's own error and its code, with the URL prefix added.
    ended = ctx.err()->rewrap(shown + ": " + ctx.err()->message());
  } else if (run.why == curlx::Outcome::Why::kMultiFailed) {
    ended = transport_error(fmt::format("{}: {}", shown, curl_multi_strerror(run.multi)));
  }
  CURLcode result = run.result;
  // An error from idle time, cancellation or the multi handle wins over the easy handle's result.
  if (ended) return std::unexpected(*ended);
  // A handler stop ends with a write error from libcurl, which is not a failure here.
  if (state.stopped_by_handler || result == CURLE_OK) return {};
  std::string detail = error_text[0] ? error_text : curl_easy_strerror(result);
  return runtime::fail(transport_error(fmt::format("{}: {}", shown, detail)));
}

}  // namespace quillary::provider::openai
