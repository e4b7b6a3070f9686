// The data-folder routes: where the state folder is and how large, checking and moving it to
// another folder, and opening it in the file manager. The shell does the work; these routes
// exist only in state-folder mode and otherwise answer "data_dir_disabled".

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "httpd/request_json.h"
#include "runtime/log.h"
#include "server/server.h"
#include "update/manager.h"

namespace quillary::server {
namespace {

constexpr std::size_t kMaxTargetBody = 64 << 10;
constexpr auto kRestartDelay = std::chrono::milliseconds(800);
constexpr const char* kDisabled = "data_dir_disabled";

void refuse(httpd::Response& res, int status, const std::string& text) {
  httpd::writeJSON(res, status, nlohmann::ordered_json{{"ok", false}, {"error", text}});
}

// The body's non-empty "target"; none after answering 400.
std::optional<std::string> decodeTargetBody(httpd::Response& res, const httpd::Request& req) {
  std::string target;
  auto body = httpd::readJSONObject(req, kMaxTargetBody);
  if (httpd::answeredUnread(body, res)) return std::nullopt;
  if (!body || !httpd::stringMember(*body, "target", &target) || target.empty()) {
    refuse(res, 400, R"(body 须为 {"target": 绝对路径})");
    return std::nullopt;
  }
  return target;
}

nlohmann::ordered_json snapshotJSON(const DataDirSnapshot& s) {
  return nlohmann::ordered_json{{"root", s.root},
                                {"default_root", s.default_root},
                                {"migrated", s.migrated},
                                {"sizes", nlohmann::ordered_json{{"uploads", s.uploads},
                                                                 {"rag", s.rag},
                                                                 {"sessions", s.sessions},
                                                                 {"total", s.total}}}};
}

}  // namespace

void Server::stateRoutes(httpd::Mux& mux) {
  auto bind = [this](void (Server::*fn)(httpd::Request&, httpd::Response&)) {
    return [this, fn](httpd::Request& req, httpd::Response& res) { (this->*fn)(req, res); };
  };
  mux.must_handle("GET /api/state/data-dir", bind(&Server::handleStateDataDir));
  mux.must_handle("POST /api/state/validate", bind(&Server::handleStateValidate));
  mux.must_handle("POST /api/state/migrate", bind(&Server::handleStateMigrate));
  mux.must_handle("POST /api/state/open", bind(&Server::handleStateOpen));
}

void Server::handleStateDataDir(httpd::Request&, httpd::Response& res) {
  if (!callbacks_.dataDirStatus) return httpd::writeError(res, 503, kDisabled);
  httpd::writeJSON(res, 200, snapshotJSON(callbacks_.dataDirStatus()));
}

void Server::handleStateValidate(httpd::Request& req, httpd::Response& res) {
  if (!callbacks_.dataDirValidate) return httpd::writeError(res, 503, kDisabled);
  auto target = decodeTargetBody(res, req);
  if (!target) return;
  if (auto r = callbacks_.dataDirValidate(*target); !r) return refuse(res, 400, r.error().message());
  httpd::writeJSON(res, 200, nlohmann::ordered_json{{"ok", true}});
}

void Server::handleStateMigrate(httpd::Request& req, httpd::Response& res) {
  if (!callbacks_.dataDirMigrate) return httpd::writeError(res, 503, kDisabled);
  auto target = decodeTargetBody(res, req);
  if (!target) return;
  // Only tested: the updater's slot is not held while the folder moves.
  if (upd_ && upd_->Busy()) return refuse(res, 409, "自更新进行中,请稍后再迁移");
  // From here no request may write into the folder, and the turns already running must have
  // saved their sessions before anything moves.
  if (!turns_->stopWrites()) return httpd::writeError(res, 503, "migrating");
  if (!turns_->waitIdle(callbacks_.migrateTurnWait)) {
    turns_->resumeWrites();
    return refuse(res, 409, "仍有对话在进行,请等回答结束后再迁移");
  }
  if (auto r = callbacks_.dataDirMigrate(*target); !r) {
    turns_->resumeWrites();
    return refuse(res, 400, r.error().message());
  }
  // Writes stay stopped: the program restarts on the new folder.
  httpd::writeJSON(res, 200, nlohmann::ordered_json{{"ok", true}});
  restartTask_ = std::jthread([restart = callbacks_.dataDirRestart, clock = clock_] {
    clock->sleep(runtime::Context(), kRestartDelay);
    if (!restart) {
      runtime::logger().error("迁移完成但重启钩子缺失,请手动重启应用");
      return;
    }
    restart();
  });
}

void Server::handleStateOpen(httpd::Request&, httpd::Response& res) {
  if (!callbacks_.openDataDir) return httpd::writeError(res, 503, kDisabled);
  if (auto r = callbacks_.openDataDir(); !r) return httpd::writeError(res, 500, r.error().message());
  httpd::writeJSON(res, 200, nlohmann::ordered_json{{"ok", true}});
}

}  // namespace quillary::server
