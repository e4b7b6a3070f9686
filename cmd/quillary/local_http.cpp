/*
 * Wraps curlx::fetch in small loopback calls. postEmpty POSTs an empty JSON body under fixed
 * connect and read bounds, while getBounded GETs with one timeout for both phases and a capped
 * body. Both treat a failed fetch and a zero status as no answer, and otherwise move status, body
 * and truncation into a LocalAnswer.
 */
#include "cmd/quillary/local_http.h"

#include "curlx/fetch.h"

namespace quillary::cmd {

namespace {

// Five seconds to reach the peer before the call gives up.
constexpr std::chrono::seconds kWakeConnectTimeout{5};
// Our own server answers the show request at once; the bound only keeps a wedged peer from
// holding the caller for ever.
constexpr std::chrono::seconds kWakeReadTimeout{60};

}  // namespace

std::optional<LocalAnswer> postEmpty(const std::string& url) {
  curlx::SmallRequest request;
  request.method = "POST";
  request.url = url;
  request.json_body = "";
  request.connect_timeout = kWakeConnectTimeout;
  request.answer_timeout = kWakeReadTimeout;
  auto answer = curlx::fetch(runtime::Context(), request);
  // A missing result or a zero status both become nullopt, so a returned LocalAnswer never holds
  // status 0.
  if (!answer || answer->status == 0) return std::nullopt;
  return LocalAnswer{.status = answer->status, .body = std::move(answer->body), .truncated = answer->truncated};
}

int postEmptyJSON(const std::string& url) {
  auto answer = postEmpty(url);
  // Folds "no answer" into 0, a value no HTTP status takes.
  return answer ? answer->status : 0;
}

std::optional<LocalAnswer> getBounded(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_body) {
  curlx::SmallRequest request;
  request.url = url;
  request.connect_timeout = timeout;
  request.answer_timeout = timeout;
  // The body cap is applied by curlx, and truncated reports when it cut the read short.
  request.max_body = max_body;
  auto answer = curlx::fetch(runtime::Context(), request);
  if (!answer || answer->status == 0) return std::nullopt;
  return LocalAnswer{.status = answer->status, .body = std::move(answer->body), .truncated = answer->truncated};
}

}  // namespace quillary::cmd
