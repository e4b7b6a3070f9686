#pragma once
// The listening socket and the HTTP/1.1 transport under the server's own Request/Response. The
// socket is bound first (a busy port is found early) and served later with one handler.
//
// One poller thread holds every connection that waits for a request (a new one, a kept-alive
// one, one still sending its head) and hands complete heads to worker threads, so slow or
// idle clients cost no worker. Heads have a deadline and a size cap, bodies a deadline that
// grows only with what they bring, idle connections a time limit, and the number of
// connections a cap at which the longest-waiting one makes room (a request still queued for a
// worker too). A few workers of their own keep the short control requests (the owner names
// them) answered while streams and uploads hold all the others; they never wait long on a
// client's writes, and a client that leaves its answers unread does not get them again.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "httpd/host_guard.h"
#include "httpd/http.h"
#include "runtime/error.h"

namespace quillary::httpd {

struct ListenerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: an ephemeral port
  // Requests handled at once (a chat stream holds one for its whole turn); threads start on
  // demand and end after `worker_idle_limit` without work.
  int max_workers = 64;
  // Workers beyond those for the requests `control_request` picks (with their whole body, if
  // any, already received), used only while every other worker is taken.
  int control_workers = 4;
  // Empty: no request has workers of its own.
  std::function<bool(std::string_view method, std::string_view path)> control_request = {};
  // How long a control worker waits for one client to take an answer before it closes the
  // connection.
  std::chrono::milliseconds control_write_stall{2'000};
  std::chrono::milliseconds worker_idle_limit{60'000};
  // Open connections of any kind. At the cap an idle or slow one is closed to make room.
  int max_connections = 256;
  // From the first byte of a request to the end of its header fields.
  std::chrono::milliseconds head_deadline{10'000};
  // How long a connection may wait for its next request.
  std::chrono::milliseconds idle_limit{30'000};
  // How long one write of an answer may stall, and the longest single wait for body bytes.
  std::chrono::milliseconds io_timeout{30'000};
  // A body must have come whole by `body_grace` after its route first reads it, plus one second
  // for every `body_min_rate` bytes that came; a late body is cut off and reported broken.
  std::chrono::milliseconds body_grace{30'000};
  std::size_t body_min_rate = 16 * 1024;
  // Bytes that bodies read whole may hold at once across all requests (twice a JSON body's
  // length: the text and the tree parsed from it), and how long a body waits for room before
  // it is refused as busy (503).
  std::size_t body_budget = 256u << 20;
  std::chrono::milliseconds body_budget_wait{10'000};
  // Told the number of worker threads whenever one starts or ends, under the listener's lock:
  // it must not call back into the listener.
  std::function<void(int)> on_worker_threads = {};
  // Told the number of ordinary requests waiting for a worker whenever it changes, under the
  // listener's lock as above.
  std::function<void(int)> on_queued = {};
  // Told the bytes that bodies hold of the budget whenever a share is taken or given back,
  // under the budget's lock: it must not call back into the listener.
  std::function<void(std::size_t)> on_body_bytes = {};
  // The clock of body deadlines; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> clock = {};
};

class Listener {
 public:
  static runtime::Result<std::unique_ptr<Listener>> Bind(const ListenerOptions& options);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const;
  const std::string& host() const;
  // Serves on threads of its own until Stop. `on_stopped` is called when serving ends, with
  // an error when it ended other than through Stop.
  void Serve(Handler handler, std::function<void(std::optional<runtime::Error>)> on_stopped = {});
  // Stops accepting, cancels the requests in flight and waits for their workers.
  void Stop();

  struct Impl;

 private:
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillary::httpd
