#pragma once
// One request and its answer on a connection: the body handed to the handler as it arrives,
// the answer written with a length or in chunks, and whether the connection takes another.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "httpd/body_budget.h"
#include "httpd/connection.h"
#include "httpd/http.h"
#include "httpd/request_head.h"

namespace quillary::httpd {

enum class AfterExchange {
  KeepAlive,  // ready for the next request
  Linger,     // answered with Connection: close; unread body bytes are drained before closing
  Close,      // the peer is gone
};

struct ExchangeLimits {
  // How long one write of the answer may stall, and the longest single wait for body bytes.
  std::chrono::milliseconds io_timeout{30'000};
  // The body must have come whole by `body_grace` after the handler first asks for it, plus one
  // second for every `body_min_rate` bytes that came: a client that trickles is cut off, however
  // often a byte arrives. 0: no rate, the grace alone.
  std::chrono::milliseconds body_grace{30'000};
  std::size_t body_min_rate = 16 * 1024;
  // The clock of the body's deadline; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // The memory that bodies read whole share, and how long one waits for room; none: no bound.
  std::shared_ptr<BodyBudget> body_budget;
  std::chrono::milliseconds body_budget_wait{10'000};
};

AfterExchange serve_exchange(Connection& conn, RequestHead head, const Handler& handler, const ExchangeLimits& limits);

// A complete answer {"error": message} with Connection: close, for refusals made before any
// handler runs.
std::string refusal_bytes(int status, std::string_view message);

}  // namespace quillary::httpd
