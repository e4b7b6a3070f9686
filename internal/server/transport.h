#pragma once
// The listening socket and the HTTP/1.1 transport under the server's own Request/Response. The
// socket is bound first (a busy port is found early) and served later with one handler.
//
// One poller thread holds every connection that waits for a request (a new one, a kept-alive
// one, one still sending its head) and hands complete heads to worker threads, so slow or
// idle clients cost no worker. Heads have a deadline and a size cap, idle connections a time
// limit, and the number of connections a cap at which the longest-waiting one makes room.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/error.h"
#include "server/host_guard.h"
#include "server/http.h"

namespace quillary::server {

struct ListenerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: an ephemeral port
  // Requests handled at once (a chat stream holds one for its whole turn); threads start on demand.
  int max_workers = 64;
  // Open connections of any kind. At the cap an idle or slow one is closed to make room.
  int max_connections = 256;
  // From the first byte of a request to the end of its header fields.
  std::chrono::milliseconds head_deadline{10'000};
  // How long a connection may wait for its next request.
  std::chrono::milliseconds idle_limit{30'000};
  // How long one read of a body or one write of an answer may stall.
  std::chrono::milliseconds io_timeout{30'000};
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

}  // namespace quillary::server
