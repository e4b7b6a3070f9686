// Update routes: the updater's state, a check of all lines, and installing a downloaded
// program update (which restarts the program).

#include "runtime/log.h"
#include "server/json_writer.h"
#include "server/mux.h"
#include "server/server.h"
#include "update/manager.h"
#include "update/status_json.h"

namespace quillary::server {

void Server::updateRoutes(Mux& mux) {
  auto upd = upd_;
  if (!upd) {
    for (const char* p : {"GET /api/update/status", "POST /api/update/check", "POST /api/update/apply"}) {
      mux.must_handle(p, [](Request&, Response& res) { writeError(res, 503, "update_disabled"); });
    }
    return;
  }
  mux.must_handle("GET /api/update/status",
                  [upd](Request&, Response& res) { writeJSON(res, 200, update::statusJson(upd->Status())); });
  // The check runs on its own; the client follows it by polling the status.
  mux.must_handle("POST /api/update/check", [upd](Request&, Response& res) {
    update::Manager* m = upd.get();
    upd->Go([m] { m->CheckNow(m->life()); });
    writeJSON(res, 200, update::statusJson(upd->Status()));
  });
  mux.must_handle("POST /api/update/apply", [upd](Request&, Response& res) {
    if (!upd->Status().can_apply) return writeError(res, 400, "update: 尚无可应用的更新");
    if (!upd->tryLock()) {
      runtime::OrderedJson busy;
      busy["error"] = std::string(update::kBusyText);
      busy["status"] = update::statusJson(upd->Status());
      return writeJSON(res, 409, busy);
    }
    upd->unlock();
    writeJSON(res, 200, runtime::OrderedJson{{"ok", true}});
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
