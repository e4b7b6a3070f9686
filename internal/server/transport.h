#pragma once
// The listening socket and the HTTP transport under the server's own Request/Response. The
// socket is bound first (a busy port is found early) and served later with one handler.

#include <functional>
#include <memory>
#include <string>

#include "runtime/error.h"
#include "server/http.h"

namespace quillary::server {

struct ListenerOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: an ephemeral port
  // Requests served at once; a chat stream holds one for its whole turn.
  int threads = 128;
};

class Listener {
 public:
  static runtime::Result<std::unique_ptr<Listener>> Bind(const ListenerOptions& options);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const;
  const std::string& host() const;
  // Serves on a thread of its own until Stop. `on_stopped` is called when serving ends, with
  // an error when it ended other than through Stop.
  void Serve(Handler handler, std::function<void(std::optional<runtime::Error>)> on_stopped = {});
  void Stop();

  struct Impl;

 private:
  explicit Listener(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Refuses requests that a web page on another site could have sent: a Host header that names
// neither the listening address nor a loopback name (DNS rebinding), and a state-changing
// request whose Origin is not this server. Answers 403 and gives false when refused.
bool admit_request(const Request& req, const std::string& listen_host, Response& res);

}  // namespace quillary::server
