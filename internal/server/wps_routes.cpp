// The WPS add-in registration routes: whether the add-in is listed in WPS's add-in list under
// this server's address, and listing it again.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "httpd/json_writer.h"
#include "server/server.h"
#include "wps/publish.h"

namespace quillary::server {

// Serves the two WPS add-in routes. The status route reads the listed entry with wps::Query and
// compares its URL with the address built from the current config snapshot. The register route
// writes that address with wps::Install. Both routes need the jsaddons and addon folders set:
// without them, status answers configured false and register answers 503 wps_disabled.
std::string Server::wpsAddonURL() const {
  auto [cfg, memory] = snapshotConfig();
  std::string host = cfg.server.host.empty() ? "127.0.0.1" : cfg.server.host;
  return fmt::format("http://{}:{}/wps-addon/", host, cfg.server.port);
}

void Server::handleWPSStatus(httpd::Request&, httpd::Response& res) {
  if (wpsJsaddonsDir_.empty() || wpsAddonDir_.empty())
    return httpd::writeJSON(res, 200, nlohmann::json{{"configured", false}, {"registered", false}, {"matched", false}});
  // found->second says whether the add-in is listed, and found->first is the URL it is listed
  // under.
  auto found = wps::Query(wpsJsaddonsDir_, std::string(wps::kAddinName));
  if (!found) return httpd::writeError(res, 500, found.error().message());
  std::string expected = wpsAddonURL();
  httpd::writeJSON(res, 200,
            nlohmann::json{{"configured", true},
                           {"registered", found->second},
                           {"url", found->first},
                           {"expected_url", expected},
                           {"matched", found->second && found->first == expected}});
}

void Server::handleWPSRegister(httpd::Request&, httpd::Response& res) {
  // This check comes before wpsAddonURL, so a server without folders never touches the add-in
  // list.
  if (wpsJsaddonsDir_.empty() || wpsAddonDir_.empty()) return httpd::writeError(res, 503, "wps_disabled");
  std::string url = wpsAddonURL();
  if (auto r = wps::Install(wpsJsaddonsDir_, std::string(wps::kAddinName), url); !r)
    return httpd::writeError(res, 500, r.error().message());
  httpd::writeJSON(res, 200, nlohmann::json{{"ok", true}, {"url", url}});
}

}  // namespace quillary::server
