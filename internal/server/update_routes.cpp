// Update routes: the updater's state, a check of all lines, and installing a downloaded
// program update (which restarts the program).

#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "runtime/log.h"
#include "server/server.h"
#include "update/manager.h"
#include "update/status_json.h"

namespace quillary::server {

void Server::updateRoutes(httpd::Mux& mux) {
  auto upd = upd_;
  if (!upd) {
    for (const char* p : {"GET /api/update/status", "POST /api/update/check", "POST /api/update/apply"}) {
      mux.must_handle(p, [](httpd::Request&, httpd::Response& res) { httpd::writeError(res, 503, "update_disabled"); });
    }
    return;
  }
  mux.must_handle("GET /api/update/status",
                  [upd](httpd::Request&, httpd::Response& res) { httpd::writeJSON(res, 200, update::statusJson(upd->Status())); });
  // The check runs on its own; the client follows it by polling the status.
  mux.must_handle("POST /api/update/check", [upd](httpd::Request&, httpd::Response& res) {
    update::Manager* m = upd.get();
    upd->Go([m] { m->CheckNow(m->life()); });
    httpd::writeJSON(res, 200, update::statusJson(upd->Status()));
  });
  mux.must_handle("POST /api/update/apply", [upd](httpd::Request&, httpd::Response& res) {
    if (!upd->Status().can_apply) return httpd::writeError(res, 400, "update: 尚无可应用的更新");
    if (!upd->tryLock()) {
      runtime::OrderedJson busy;
      busy["error"] = std::string(update::kBusyText);
      busy["status"] = update::statusJson(upd->Status());
      return httpd::writeJSON(res, 409, busy);
    }
    upd->unlock();
    httpd::writeJSON(res, 200, runtime::OrderedJson{{"ok", true}});
    // Started once the answer is out: a successful apply ends this process.
    update::Manager* m = upd.get();
    res.on_finish = [m] {
      m->Go([m] {
        if (auto r = m->ApplyAndRestart(); !r) runtime::logger().warn("update: 应用失败", {runtime::kv("err", r.error())});
      });
    };
  });
}

}  // namespace quillary::server
