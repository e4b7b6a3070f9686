/*
 * Builds a complete Server on a fresh temporary folder with a fake clock, serves its routes
 * through an httpd::Listener and gives tests an httplib client on the chosen port. The constructor
 * sets things up in order: settings and the user MCP store, then the optional MCP manager and
 * skill loader, then the session manager. Next come the `adjust` hook, the server and the bound
 * listener. The destructor stops the listener first, then closes the manager, then deletes the
 * folder.
 */
#pragma once
// A server with MCP and skills wired, served over real HTTP on an ephemeral loopback port, for
// the route tests.

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "config/mcp_user_store.h"
#include "httpd/transport.h"
#include "mcp/manager.h"
#include "runtime/json.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "session/manager.h"
#include "skill/loader.h"

namespace quillary::server::testing {

// `seed` goes both into the settings and into ServerOptions::mcpSeed. Setting `withManager` or
// `withSkills` to false leaves that pointer null, so the server runs without it.
struct RouteEnvOptions {
  std::map<std::string, config::MCPServerConfig> seed;
  bool withManager = true;
  bool withSkills = true;
  std::optional<bool> userConfigEnabled;
  // Wires what a test needs beyond MCP and skills, just before the server is built; files it
  // makes belong in `dir`, which the environment removes.
  std::function<void(ServerOptions&, const std::filesystem::path& dir)> adjust = {};
};

class RouteEnv {
 public:
  explicit RouteEnv(RouteEnvOptions o = {}) {
    std::random_device rd;
    // Two draws from random_device are joined into the folder name, so tests running side by side
    // are unlikely to share a folder.
    dir = std::filesystem::temp_directory_path() / ("route-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    cfg = std::make_shared<config::Config>();
    cfg->mcp.servers = o.seed;
    cfg->mcp.user_config_enabled = o.userConfigEnabled;
    mcpUser = config::NewMCPUserStore((dir / "config" / "mcp.json").string());
    if (o.withManager) {
      mcp::Config mc;
      mc.status_path = (dir / "config" / "mcp-status.json").string();
      mc.stdio_close_grace = std::chrono::milliseconds(100);
      mgr = mcp::New(std::move(mc));
    }
    // The loader is rooted at dir/skills and reads time from the same fake clock as the server.
    if (o.withSkills) skills = skill::NewManagedLoader(dir / "skills", dir, 0, 0, clock);
    session::SessionManagerOptions so;
    so.dir = dir / "sessions";
    ServerOptions options;
    options.cfg = cfg;
    options.mgr = mgr;
    options.mcpSeed = o.seed;
    options.mcpUser = mcpUser;
    options.skills = skills;
    options.sessions = std::make_shared<session::SessionManager>(so);
    // The server reads time from this FakeClock. `clock` is declared before `srv`, so it is
    // destroyed after the server.
    options.clock = &clock;
    // Runs after every default is set, so the hook can override any of them.
    if (o.adjust) o.adjust(options, dir);
    srv = Server::New(options);
    // Port 0 lets the system pick a free port. A bind failure throws, so the test fails while the
    // environment is being built.
    auto bound = httpd::Listener::Bind(apiListenerOptions("127.0.0.1", 0));
    if (!bound) throw std::runtime_error(bound.error().message());
    listener = std::move(*bound);
    listener->Serve(srv->Routes());
    client = std::make_unique<httplib::Client>("127.0.0.1", listener->port());
    client->set_read_timeout(120, 0);
  }
  ~RouteEnv() {
    // The listener stops first, so no handler is still running while the manager closes and the
    // folder is removed.
    listener->Stop();
    if (mgr) (void)mgr->Close();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir, ec);
  }

  // Returns an extra client on the same port with the same 120-second read timeout, for requests
  // made side by side.
  std::unique_ptr<httplib::Client> newClient() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", listener->port());
    c->set_read_timeout(120, 0);
    return c;
  }

  static runtime::Json body(const httplib::Result& r) {
    if (!r) return runtime::Json();
    auto parsed = runtime::parse_json(r->body);
    // A body that is not JSON comes back as a JSON string holding the raw text; a request that got
    // no response gives a null Json.
    return parsed ? *parsed : runtime::Json(r->body);
  }

  std::filesystem::path dir;
  runtime::FakeClock clock;
  std::shared_ptr<config::Config> cfg;
  std::shared_ptr<config::MCPUserStore> mcpUser;
  std::shared_ptr<mcp::Manager> mgr;
  std::shared_ptr<skill::Loader> skills;
  std::shared_ptr<Server> srv;
  std::unique_ptr<httpd::Listener> listener;
  std::unique_ptr<httplib::Client> client;
};

}  // namespace quillary::server::testing
