#include "server/boot_gate.h"

#include <mutex>

#include "server/mux.h"

namespace quillary::server {

void BootGate::ServeHTTP(Request& req, Response& res) {
  std::shared_ptr<Handler> inner;
  {
    std::shared_lock lock(mu_);
    inner = inner_;
  }
  (*inner)(req, res);
}

void BootGate::Promote(Handler handler) {
  std::unique_lock lock(mu_);
  if (promoted_) return;
  promoted_ = true;
  inner_ = std::make_shared<Handler>(std::move(handler));
}

bool BootGate::promoted() const {
  std::shared_lock lock(mu_);
  return promoted_;
}

namespace {
void raw_json(Response& res, int status, const char* body) {
  res.status = status;
  res.set_header("Content-Type", "application/json");
  res.body = body;
}
}  // namespace

Handler bootMux(std::function<void()> launcher_show, Handler launcher_files) {
  auto mux = std::make_shared<Mux>();
  if (launcher_files) mux->must_handle("GET /launcher/", launcher_files);
  mux->must_handle("POST /api/launcher/show", [launcher_show](Request&, Response& res) {
    if (!launcher_show) return raw_json(res, 503, R"({"error":"launcher_disabled"})");
    launcher_show();
    raw_json(res, 200, R"({"ok":true})");
  });
  mux->must_handle("/", [](Request&, Response& res) { raw_json(res, 503, R"({"error":"booting"})"); });
  return [mux](Request& req, Response& res) { mux->serve(req, res); };
}

}  // namespace quillary::server
