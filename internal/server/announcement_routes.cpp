// GET /api/announcements, GET /api/firstrun and POST /api/firstrun/done.

#include <filesystem>

#include <nlohmann/json.hpp>

#include "account/session_store.h"
#include "account/wire.h"
#include "announcements/announcements.h"
#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "server/server.h"
#include "statepath/statepath.h"

namespace quillary::server {

void Server::announcementRoutes(httpd::Mux& mux) {
  mux.must_handle("GET /api/announcements", [this](httpd::Request&, httpd::Response& res) {
    // With no session store the token is empty. The tests show that an empty token yields an empty
    // list and no request to the service.
    auto token = cloudSession_ ? cloudSession_->Token().first : std::string();
    // snapshot receives the server's now(), so a fake clock drives both the cache age and the
    // expiry of each announcement.
    auto list = announcements::snapshot(*annFeed_, cloud_.get(), token, now());
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& a : list) items.push_back(account::announcementToJson(a));
    httpd::writeJSON(res, 200, nlohmann::ordered_json{{"announcements", items}});
  });
  // Resolved on each request, through the statePath callback when one is set, otherwise at the
  // default state location.
  auto marker = [this] {
    std::filesystem::path name = "firstrun.json";
    return callbacks_.statePath ? callbacks_.statePath(name) : statepath::StatePath(name);
  };
  mux.must_handle("GET /api/firstrun", [this, marker](httpd::Request&, httpd::Response& res) {
    httpd::writeJSON(res, 200, nlohmann::ordered_json{{"needed", announcements::FirstRunNeeded(version_, marker())}, {"version", version_}});
  });
  mux.must_handle("POST /api/firstrun/done", [this, marker](httpd::Request&, httpd::Response& res) {
    // A marker that can't be written answers 500 with the error's message.
    if (auto r = announcements::CompleteFirstRun(version_, marker(), now()); !r) return httpd::writeError(res, 500, r.error().message());
    httpd::writeJSON(res, 200, nlohmann::ordered_json{{"ok", true}});
  });
}

}  // namespace quillary::server
