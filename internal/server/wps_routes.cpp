// The WPS add-in routes: registration status and registration in WPS's add-in list, and the
// answer side of the document bridge (the add-in page posts the open document's text).

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "event/bus.h"
#include "runtime/json.h"
#include "server/json_writer.h"
#include "server/server.h"
#include "wps/doc_bridge.h"
#include "wps/publish.h"

namespace quillary::server {

namespace {

constexpr std::size_t kMaxDocTextBody = 64u << 20;

std::string stringField(const runtime::Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string Server::wpsAddonURL() const {
  auto [cfg, memory] = snapshotConfig();
  std::string host = cfg.server.host.empty() ? "127.0.0.1" : cfg.server.host;
  return fmt::format("http://{}:{}/wps-addon/", host, cfg.server.port);
}

runtime::Result<wps::DocResponse> Server::FetchActiveDoc(const runtime::Context& ctx, std::int64_t max_chars) {
  wps::DocBridge::Publish publish;
  if (bus_) {
    publish = [bus = bus_](const std::string& id, std::int64_t limit) {
      bus->Publish("chat.wpsdoc_request", nlohmann::json{{"request_id", id}, {"max_chars", limit}});
      return true;
    };
  }
  return wpsDoc_->Fetch(ctx, max_chars, publish);
}

void Server::handleWPSStatus(Request&, Response& res) {
  if (wpsJsaddonsDir_.empty() || wpsAddonDir_.empty())
    return writeJSON(res, 200, nlohmann::json{{"configured", false}, {"registered", false}, {"matched", false}});
  auto found = wps::Query(wpsJsaddonsDir_, std::string(wps::kAddinName));
  if (!found) return writeError(res, 500, found.error().message());
  std::string expected = wpsAddonURL();
  writeJSON(res, 200,
            nlohmann::json{{"configured", true},
                           {"registered", found->second},
                           {"url", found->first},
                           {"expected_url", expected},
                           {"matched", found->second && found->first == expected}});
}

void Server::handleWPSRegister(Request&, Response& res) {
  if (wpsJsaddonsDir_.empty() || wpsAddonDir_.empty()) return writeError(res, 503, "wps_disabled");
  std::string url = wpsAddonURL();
  if (auto r = wps::Install(wpsJsaddonsDir_, std::string(wps::kAddinName), url); !r)
    return writeError(res, 500, r.error().message());
  writeJSON(res, 200, nlohmann::json{{"ok", true}, {"url", url}});
}

void Server::handleWPSDocText(Request& req, Response& res) {
  auto raw = req.read_body(kMaxDocTextBody);
  auto body = raw ? runtime::parse_json(*raw) : runtime::Result<runtime::Json>(runtime::fail("body"));
  if (!body || !body->is_object()) return writeError(res, 400, "invalid json");
  wps::DocResponse answer;
  answer.request_id = stringField(*body, "request_id");
  answer.name = stringField(*body, "name");
  answer.path = stringField(*body, "path");
  answer.text = stringField(*body, "text");
  answer.error = stringField(*body, "error");
  if (auto it = body->find("truncated"); it != body->end() && it->is_boolean()) answer.truncated = it->get<bool>();
  if (auto it = body->find("chars"); it != body->end() && it->is_number_integer()) answer.chars = it->get<std::int64_t>();
  if (!wpsDoc_->Answer(std::move(answer))) return writeError(res, 404, "unknown request_id");
  writeJSON(res, 200, nlohmann::json{{"ok", true}});
}

}  // namespace quillary::server
