#pragma once
// Serves every request while start-up is still running: a small boot multiplexer first, then,
// once promoted, the real route table. The first promotion wins.

#include <functional>
#include <memory>
#include <shared_mutex>

#include "httpd/http.h"

namespace quillary::server {

class BootGate {
 public:
  explicit BootGate(httpd::Handler boot) : inner_(std::make_shared<httpd::Handler>(std::move(boot))) {}
  void ServeHTTP(httpd::Request& req, httpd::Response& res);
  void Promote(httpd::Handler handler);
  bool promoted() const;

 private:
  mutable std::shared_mutex mu_;
  bool promoted_ = false;
  std::shared_ptr<httpd::Handler> inner_;
};

// The boot multiplexer: the launcher files and the launcher show route when there is a
// launcher, "booting" for everything else.
httpd::Handler bootMux(std::function<void()> launcher_show, httpd::Handler launcher_files);

}  // namespace quillary::server
