#pragma once
// One request and its answer on a connection: the body handed to the handler as it arrives,
// the answer written with a length or in chunks, and whether the connection takes another.

#include <chrono>
#include <string>
#include <string_view>

#include "server/connection.h"
#include "server/http.h"
#include "server/request_head.h"

namespace quillary::server {

enum class AfterExchange {
  KeepAlive,  // ready for the next request
  Linger,     // answered with Connection: close; unread body bytes are drained before closing
  Close,      // the peer is gone
};

AfterExchange serve_exchange(Connection& conn, RequestHead head, const Handler& handler,
                             std::chrono::milliseconds io_timeout);

// A complete answer {"error": message} with Connection: close, for refusals made before any
// handler runs.
std::string refusal_bytes(int status, std::string_view message);

}  // namespace quillary::server
