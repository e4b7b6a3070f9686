/*
 * Builds every retrieval call from two layers of retry. DoRequest sends up to kMaxAttempts times,
 * pausing kRetryPause through the clock between attempts, and repeats only transport failures and
 * 5xx answers. Do wraps DoRequest and, while grace_active reports an open window, keeps rerunning
 * it with a doubling pause capped at kWarmPauseMax. Copies made by for_turn share the HTTP client,
 * the clock pointer and the retry and grace hooks, and replace only the warm-wait notices.
 */
#include "rag/client.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "runtime/format.h"

namespace quillary::rag {
namespace {

using namespace std::chrono_literals;

constexpr auto kRetryPause = 1s;
constexpr auto kWarmPauseMax = 5s;

// Only the scheme prefix is checked, so "localhost:1" fails here and nothing is sent.
bool well_formed_base(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

}  // namespace

bool is_transport_failure(const runtime::Error& err) { return err.is(kTransportCode); }

bool is_warm_wait_timeout(const runtime::Error& err) { return err.as<WarmWaitTimeout>() != nullptr; }

std::optional<int> status_of(const runtime::Error& err) {
  if (const auto* s = err.as<StatusError>()) return s->status;
  return std::nullopt;
}

std::string escape_path_segment(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The dots of an id made only of dots are escaped: ".." becomes "%2E%2E", while "a.b" keeps its
  // dot.
  bool only_dots = !id.empty() && id.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  out.reserve(id.size() * 3);
  for (unsigned char c : id) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '~' || (c == '.' && !only_dots);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble, then low nibble: '/' (0x2F) becomes "%2F" and a space becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Client::Client(std::string base_url, std::shared_ptr<const HttpClient> http, ClientHooks hooks)
    : base_url_(std::move(base_url)), http_(std::move(http)), hooks_(std::move(hooks)), clock_(&runtime::real_clock()) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  // A null HTTP client is replaced by a default one, so http_ is never null after construction.
  if (!http_) http_ = std::make_shared<HttpClient>();
}

Client Client::for_turn(std::function<void(const std::string&)> on_warm_wait,
                        std::function<void(const std::string&)> on_warm_timeout) const {
  // The copy keeps base_url_, http_, clock_, logger_, on_retry and grace_active.
  Client copy = *this;
  copy.hooks_.on_warm_wait = std::move(on_warm_wait);
  copy.hooks_.on_warm_timeout = std::move(on_warm_timeout);
  return copy;
}

// Falls back to the process-wide logger unless set_logger was called on this client or on the
// client it was copied from.
const runtime::Logger& Client::log() const { return logger_ ? *logger_ : runtime::logger(); }

runtime::Result<std::string> Client::DoRequest(const runtime::Context& ctx, std::string_view method,
                                               const std::string& path,
                                               const std::optional<std::string>& body) const {
  // The path must begin with '/', so that base_url_ + path forms a single URL.
  if (!well_formed_base(base_url_) || !path.starts_with('/')) {
    return runtime::fail(runtime::Error("invalid URL " + runtime::quote(runtime::display_url(base_url_ + path))).wrap("rag: new request"));
  }
  HttpRequest request{std::string(method), base_url_ + path, body, {}};
  // The Content-Type header is added only when there is a body; a GET or DELETE without a body
  // sends none.
  if (body) request.headers.emplace_back("Content-Type", "application/json");

  runtime::Error last;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    auto response = http_->send(ctx, request);
    if (!response) {
      // Only a transport failure is worth another attempt; anything else (the caller's
      // context ending) is final.
      if (!is_transport_failure(response.error())) return std::unexpected(response.error());
      // rewrap keeps the transport code reachable, so Do can still recognise the failure, while
      // the message names the path.
      last = response.error().rewrap(fmt::format("rag: call {}: {}", path, response.error().message()));
    } else if (response->status == 200) {
      // A 200 whose body went over the cap fails at once and is not retried.
      if (response->body_too_large) {
        return runtime::fail(fmt::format("rag: read {}: answer larger than {} bytes", path,
                                          http_->options().max_body_bytes));
      }
      return std::move(response->body);
    } else {
      last = runtime::Error::with_payload(StatusError{response->status},
                                          fmt::format("rag: {} {} {}", path, response->status, response->reason));
      // A 4xx answer is final; a 5xx answer falls through to the next attempt.
      if (response->status < 500) return std::unexpected(last);
    }
    // There is no pause after the last attempt, so three attempts give two 1s pauses.
    if (attempt == kMaxAttempts) break;
    log().warn("rag retry", {runtime::kv("path", path), runtime::kv("attempt", attempt + 1),
                             runtime::kv("max", kMaxAttempts), runtime::kv("err", last)});
    if (hooks_.on_retry) hooks_.on_retry(path, attempt + 1, kMaxAttempts, last);
    // sleep returns false when ctx ends; that error is returned, or "context canceled" if ctx
    // reports none.
    if (!clock_->sleep(ctx, kRetryPause)) return std::unexpected(ctx.err().value_or(runtime::Error("context canceled")));
  }
  return std::unexpected(last);
}

runtime::Result<std::string> Client::Do(const runtime::Context& ctx, std::string_view method, const std::string& path,
                                        const std::optional<std::string>& body) const {
  auto result = DoRequest(ctx, method, path, body);
  // Success, or a client without a grace_active hook, returns DoRequest's result unchanged.
  if (result || !hooks_.grace_active) return result;

  runtime::Error err = result.error();
  bool waited = false;
  for (int cycle = 0;; ++cycle) {
    // A non-transport error, such as a 5xx after three attempts, ends the wait and is returned
    // unchanged.
    if (!is_transport_failure(err)) return std::unexpected(err);
    if (!hooks_.grace_active()) {
      // If the window is already closed before any pause, the original failure is returned without
      // the WarmWaitTimeout wrapper or the timeout notice.
      if (!waited) return std::unexpected(err);
      if (hooks_.on_warm_timeout) hooks_.on_warm_timeout(path);
      return std::unexpected(runtime::Error::wrapping(WarmWaitTimeout{}, err,
                                                      fmt::format("{}: {}", kWarmWaitTimedOut, err.message())));
    }
    // The warm-wait notice is given once per call, at the first cycle only.
    if (cycle == 0 && hooks_.on_warm_wait) hooks_.on_warm_wait(path);
    std::chrono::seconds pause = 1s;
    // The pause doubles once per cycle and is then capped: cycles 0 to 4 give 1s, 2s, 4s, 5s and
    // 5s (8s is capped to 5s).
    for (int i = 0; i < cycle && pause < kWarmPauseMax; ++i) pause *= 2;
    pause = std::min<std::chrono::seconds>(pause, kWarmPauseMax);
    log().warn("rag warm wait", {runtime::kv("path", path), runtime::kv("backoff", pause), runtime::kv("err", err)});
    if (!clock_->sleep(ctx, pause)) return std::unexpected(ctx.err().value_or(runtime::Error("context canceled")));
    result = DoRequest(ctx, method, path, body);
    // Once at least one warm pause has passed, a closing window yields WarmWaitTimeout instead of
    // the bare failure.
    waited = true;
    if (result) return result;
    err = result.error();
  }
}

}  // namespace quillary::rag
