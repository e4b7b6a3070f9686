/*
 * Serves each request through whichever handler the gate holds: the boot multiplexer from
 * construction, then the handler passed to the first Promote. ServeHTTP copies the shared pointer
 * under a read lock and calls it after unlocking. A slow request therefore never blocks Promote,
 * and a handler swapped out mid-request stays alive until that request returns.
 */
#include "server/boot_gate.h"

#include <mutex>

#include "httpd/mux.h"

namespace quillary::server {

void BootGate::ServeHTTP(httpd::Request& req, httpd::Response& res) {
  std::shared_ptr<httpd::Handler> inner;
  {
    std::shared_lock lock(mu_);
    inner = inner_;
  }
  (*inner)(req, res);
}

void BootGate::Promote(httpd::Handler handler) {
  std::unique_lock lock(mu_);
  // Later promotions are ignored, so the first promoted handler stays in place.
  if (promoted_) return;
  promoted_ = true;
  inner_ = std::make_shared<httpd::Handler>(std::move(handler));
}

bool BootGate::promoted() const {
  std::shared_lock lock(mu_);
  return promoted_;
}

namespace {
void raw_json(httpd::Response& res, int status, const char* body) {
  res.status = status;
  res.set_header("Content-Type", "application/json");
  res.body = body;
}
}  // namespace

httpd::Handler bootMux(std::function<void()> launcher_show, httpd::Handler launcher_files) {
  auto mux = std::make_shared<httpd::Mux>();
  if (launcher_files) mux->must_handle("GET /launcher/", launcher_files);
  mux->must_handle("POST /api/launcher/show", [launcher_show](httpd::Request&, httpd::Response& res) {
    // Without a callback the route still exists but answers 503.
    if (!launcher_show) return raw_json(res, 503, R"({"error":"launcher_disabled"})");
    launcher_show();
    raw_json(res, 200, R"({"ok":true})");
  });
  mux->must_handle("/", [](httpd::Request&, httpd::Response& res) { raw_json(res, 503, R"({"error":"booting"})"); });
  return [mux](httpd::Request& req, httpd::Response& res) { mux->serve(req, res); };
}

}  // namespace quillary::server
