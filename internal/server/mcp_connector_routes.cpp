// MCP connector routes: list, read, add, edit, rename, delete, enable or disable, import and test
// the user's MCP servers. Servers of the settings file (the seed layer) are shown read-only; the
// user's own live in mcp.json, edited under a revision check, and every saved change is applied
// to the running manager at once.

#include <algorithm>

#include "config/mcp_user_store.h"
#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "httpd/request_json.h"
#include "mcp/manager.h"
#include "mcp/secrets.h"
#include "mcp/security.h"
#include "mcp/server_config.h"
#include "mcp/server_json.h"
#include "runtime/json.h"
#include "server/mcp_mask.h"
#include "server/server.h"

namespace quillary::server {

// seed holds the read-only servers from settings, and user holds the contents of mcp.json.
// revision is the stored file's revision and is checked on save. When userEnabled is false, user
// and revision stay empty and saveMCPLayers refuses every write.
struct Server::MCPLayers {
  std::map<std::string, config::MCPServerConfig> seed;
  std::map<std::string, config::MCPServerConfig> user;
  std::string revision;
  bool userEnabled = true;
};

namespace {

using runtime::Json;
using runtime::OrderedJson;
using Servers = std::map<std::string, config::MCPServerConfig>;

// A 1 MiB cap on the body of every route here that reads one.
constexpr std::size_t kMaxMCPBody = 1 << 20;
// saveMCPLayers tags its refusal with this code when the user layer is off, and writeMCPStoreError
// matches the code to answer 409.
constexpr std::string_view kUserConfigDisabledCode = "mcp_user_config_disabled";
// The deadline for one connection test, derived from the request context in handleTestMCPServer.
constexpr auto kTestLimit = std::chrono::seconds(60);

// The cast to unsigned char keeps isspace defined for bytes above 127.
std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

struct WriteRequest {
  std::string name;
  std::string revision;
  std::string server;  // raw JSON of one server
  bool confirmInsecurePublic = false;
};

// A body that cannot be read passes its BodyError through for answeredUnread. A failed member
// check on name, revision or confirmInsecurePublic gives Invalid. The server member is
// re-serialized so that ParseServerJSON does the parsing; when it is absent, the literal null is
// passed so the parser reports the missing server.
std::expected<WriteRequest, httpd::BodyError> decodeWrite(const httpd::Request& req) {
  auto body = httpd::readJSONObject(req, kMaxMCPBody);
  if (!body) return std::unexpected(body.error());
  WriteRequest out;
  std::optional<bool> confirm;
  if (!httpd::stringMember(*body, "name", &out.name) || !httpd::stringMember(*body, "revision", &out.revision) ||
      !httpd::boolMember(*body, "confirmInsecurePublic", &confirm)) {
    return std::unexpected(httpd::BodyError::Invalid);
  }
  out.confirmInsecurePublic = confirm.value_or(false);
  auto it = body->find("server");
  out.server = it == body->end() ? "null" : it->dump();
  return out;
}

// Precedence is If-Match, then X-MCP-Revision, then the body revision, then the revision query
// parameter. Example: the If-Match value ` W/"abc" ` is trimmed, loses its W/ prefix and then its
// quotes, giving abc. When all four are empty, the empty string goes to Save.
std::string expectedMCPRevision(const httpd::Request& req, const std::string& bodyRevision) {
  std::string ifMatchHeader = req.header("If-Match");
  std::string xRevision = req.header("X-MCP-Revision");
  std::string query = req.query_value("revision");
  std::string_view ifMatch = trimSpace(ifMatchHeader);
  // The weak prefix must be dropped before the quotes, because it stands outside them.
  if (ifMatch.starts_with("W/")) ifMatch.remove_prefix(2);
  while (!ifMatch.empty() && ifMatch.front() == '"') ifMatch.remove_prefix(1);
  while (!ifMatch.empty() && ifMatch.back() == '"') ifMatch.remove_suffix(1);
  if (!ifMatch.empty()) return std::string(ifMatch);
  if (auto h = trimSpace(xRevision); !h.empty()) return std::string(h);
  if (!bodyRevision.empty()) return bodyRevision;
  return std::string(trimSpace(query));
}

// no-store keeps clients from reusing a revision they cached. The ETag carries the revision quoted
// and X-MCP-Revision carries it bare. An empty revision, as when the user layer is off, sends
// neither header.
void setMCPRevisionHeader(httpd::Response& res, const std::string& revision) {
  res.set_header("Cache-Control", "no-store");
  if (revision.empty()) return;
  res.set_header("ETag", "\"" + revision + "\"");
  res.set_header("X-MCP-Revision", revision);
}

// A revision conflict and a disabled user layer each answer 409 with a code. An unreadable user
// file answers 500 naming its path and the underlying detail. Anything else answers 500 with the
// error's message.
void writeMCPStoreError(httpd::Response& res, const runtime::Error& err) {
  if (err.is(config::kMCPRevisionConflictCode)) {
    return httpd::writeJSON(res, 409, Json{{"error", "MCP 配置已被外部修改，请刷新后重试"}, {"code", "mcp_revision_conflict"}});
  }
  if (err.is(kUserConfigDisabledCode)) {
    return httpd::writeJSON(res, 409,
                     Json{{"error", "MCP 用户连接器层已在 settings.toml 中关闭"}, {"code", "mcp_user_config_disabled"}});
  }
  // Named, so the user can mend or move it: the routes write nothing over a file they cannot read.
  if (const auto* unreadable = err.as<config::MCPUserConfigUnreadable>()) {
    std::string text = "MCP 用户配置文件 " + unreadable->path +
                       " 无法读取或不是有效的配置,文件保持原样未作改动;请修正或移走该文件后重试";
    return httpd::writeJSON(res, 500, Json{{"error", std::move(text)},
                                           {"code", "mcp_user_config_unreadable"},
                                           {"path", unreadable->path},
                                           {"detail", err.message()}});
  }
  httpd::writeError(res, 500, err.message());
}

// A ServerValidationError answers 400 with ordered error, code and field members, so the client
// can point at the bad field. Any other error answers 400 with its message only.
void writeMCPValidationError(httpd::Response& res, const runtime::Error& err) {
  if (const auto* v = err.as<mcp::ServerValidationError>()) {
    OrderedJson body = OrderedJson::object();
    body["error"] = v->text();
    body["code"] = v->code;
    body["field"] = v->field;
    return httpd::writeJSON(res, 400, body);
  }
  httpd::writeError(res, 400, err.message());
}

void writeSeedReadOnly(httpd::Response& res) {
  httpd::writeJSON(res, 403, Json{{"error", "内置种子连接器只读"}, {"code", "mcp_seed_readonly"}});
}

void writeInvalidJSON(httpd::Response& res) { httpd::writeError(res, 400, "invalid json"); }

// Only the names leave the map, so header and env values, which may hold secrets, never reach a
// view.
std::vector<std::string> sortedKeys(const std::map<std::string, std::string>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;  // std::map keeps them in ascending byte order
}

// Builds the client view of one server without secret values: args pass through maskArgs, the URL
// through displayMCPURL, and headers and env appear only as sorted names. A disabled entry reports
// disabled without asking the manager. An enabled one reports the manager's state, or untested
// when there is no manager or no state yet, and copies only the three timestamp and error fields.
OrderedJson mcpServerView(const std::string& name, const config::MCPServerConfig& entry, const Servers& seed,
                          const Servers& user, const std::string& revision, const mcp::Manager* mgr) {
  OrderedJson v = OrderedJson::object();
  v["name"] = name;
  // A name present in both layers is shown as seed.
  v["origin"] = !seed.contains(name) && user.contains(name) ? "user" : "seed";
  v["transport"] = config::NormalizeMCPTransport(entry.transport);
  // An empty display URL, as for text that is not a URL, leaves the member out.
  if (auto url = displayMCPURL(entry.url); !url.empty()) v["url"] = url;
  if (!entry.command.empty()) v["command"] = entry.command;
  if (!entry.args.empty()) v["args"] = maskArgs(entry.args);
  if (!entry.cwd.empty()) v["cwd"] = entry.cwd;
  v["enabled"] = entry.IsEnabled();
  v["confirm"] = entry.confirm;
  v["allowInsecurePrivateNetwork"] = entry.allow_insecure_private_network;
  v["auth_type"] = mcp::AuthType(entry.headers);
  v["secret_set"] = mcp::SecretSet(entry);
  v["header_names"] = sortedKeys(entry.headers);
  v["env_names"] = sortedKeys(entry.env);
  if (!entry.IsEnabled()) {
    v["status"] = "disabled";
  } else {
    mcp::ServerStatus status = mgr ? mgr->Status(name) : mcp::ServerStatus{};
    OrderedJson s = mcp::ServerStatusToJSON(status);
    v["status"] = status.state.empty() ? "untested" : status.state;
    for (const char* key : {"last_success_at", "last_error", "last_error_at"}) {
      if (s.contains(key)) v[key] = s[key];
    }
  }
  v["editable"] = !seed.contains(name);
  v["revision"] = revision;
  return v;
}

}  // namespace

// The seed comes from mcpSeed_ or, when that is empty, from the servers of the config snapshot
// merged with nothing. With the user layer off, the function returns before reading mcp.json. A
// failed load, including an unreadable file, is passed up to the caller.
runtime::Result<Server::MCPLayers> Server::loadMCPLayers() const {
  MCPLayers layers;
  layers.seed = mcpSeed_;
  auto cfg = snapshotConfig().first;
  if (layers.seed.empty()) layers.seed = config::MergeMCPServers(cfg.mcp.servers, {});
  layers.userEnabled = cfg.mcp.UserConfigIsEnabled();
  if (!layers.userEnabled) return layers;
  auto loaded = mcpUser_->Load();
  if (!loaded) return std::unexpected(loaded.error());
  layers.user = std::move(loaded->document.servers);
  layers.revision = std::move(loaded->revision);
  return layers;
}

// Save compares the expected revision with the stored one and returns the new revision. The
// document is written as version 1 holding only the user layer.
runtime::Result<std::string> Server::saveMCPLayers(const std::string& expected, const MCPLayers& layers) const {
  if (!layers.userEnabled) {
    return runtime::fail(runtime::Error::coded(std::string(kUserConfigDisabledCode), "mcp: user config disabled"));
  }
  return mcpUser_->Save(expected, config::MCPUserDocument{.version = 1, .servers = layers.user});
}

// Merges the seed with the user layer (an empty map when it is off), drops disabled servers and
// replaces the manager's set. The routes call it only after a successful save, so the manager
// follows what is on disk.
void Server::applyMCPLayers(const MCPLayers& layers) const {
  if (!mgr_) return;
  Servers merged = config::MergeMCPServers(layers.seed, layers.userEnabled ? layers.user : Servers{});
  mgr_->SetServers(mcp::FromConfigMap(config::FilterEnabledMCPServers(merged)));
}

void Server::mcpRoutes(httpd::Mux& mux) {
  // Each handler captures this, so the Server must outlive the mux.
  auto bind = [this](void (Server::*fn)(httpd::Request&, httpd::Response&)) {
    return [this, fn](httpd::Request& req, httpd::Response& res) { (this->*fn)(req, res); };
  };
  mux.must_handle("GET /api/mcp/servers", bind(&Server::handleListMCPServers));
  mux.must_handle("POST /api/mcp/servers", bind(&Server::handleCreateMCPServer));
  mux.must_handle("POST /api/mcp/servers/import", bind(&Server::handleImportMCPServers));
  mux.must_handle("GET /api/mcp/servers/{name}", bind(&Server::handleGetMCPServer));
  mux.must_handle("PUT /api/mcp/servers/{name}", bind(&Server::handleUpdateMCPServer));
  mux.must_handle("DELETE /api/mcp/servers/{name}", bind(&Server::handleDeleteMCPServer));
  mux.must_handle("PATCH /api/mcp/servers/{name}/enabled", bind(&Server::handleToggleMCPServer));
  mux.must_handle("POST /api/mcp/servers/{name}/test", bind(&Server::handleTestMCPServer));
}

// Servers is a std::map, so the merged list comes out in name order.
void Server::handleListMCPServers(httpd::Request&, httpd::Response& res) {
  auto layers = loadMCPLayers();
  if (!layers) return writeMCPStoreError(res, layers.error());
  Servers merged = config::MergeMCPServers(layers->seed, layers->user);
  OrderedJson out = OrderedJson::array();
  for (const auto& [name, entry] : merged) {
    out.push_back(mcpServerView(name, entry, layers->seed, layers->user, layers->revision, mgr_.get()));
  }
  setMCPRevisionHeader(res, layers->revision);
  httpd::writeJSON(res, 200, out);
}

// Answers 404 only when the name is in neither layer; a seed server can be read.
void Server::handleGetMCPServer(httpd::Request& req, httpd::Response& res) {
  std::string name = req.path_value("name");
  auto layers = loadMCPLayers();
  if (!layers) return writeMCPStoreError(res, layers.error());
  Servers merged = config::MergeMCPServers(layers->seed, layers->user);
  auto it = merged.find(name);
  if (it == merged.end()) return httpd::writeError(res, 404, "MCP server 不存在");
  setMCPRevisionHeader(res, layers->revision);
  OrderedJson out = OrderedJson::object();
  out["revision"] = layers->revision;
  out["server"] = mcpServerView(name, it->second, layers->seed, layers->user, layers->revision, mgr_.get());
  httpd::writeJSON(res, 200, out);
}

// The steps run in a fixed order: the body, the name, the seed name, parsing, the security check,
// and only then the load. A duplicate user name answers 409 before anything is saved, and a
// successful save answers 201.
void Server::handleCreateMCPServer(httpd::Request& req, httpd::Response& res) {
  auto body = decodeWrite(req);
  // answeredUnread answers when the body could not be read, and any decode failure left after it
  // is answered as invalid json.
  if (httpd::answeredUnread(body, res)) return;
  if (!body) return writeInvalidJSON(res);
  if (body->name.empty()) return httpd::writeError(res, 400, "name 必填");
  if (mcpSeed_.contains(body->name)) return writeSeedReadOnly(res);
  auto entry = mcp::ParseServerJSON(body->name, body->server);
  if (!entry) return writeMCPValidationError(res, entry.error());
  if (auto ok = mcp::ValidateServerSecurity(req.ctx, body->name, body->confirmInsecurePublic, *entry); !ok) {
    return writeMCPValidationError(res, ok.error());
  }
  auto layers = loadMCPLayers();
  if (!layers) return writeMCPStoreError(res, layers.error());
  // Creating never replaces an entry; replacing one goes through the PUT route.
  if (layers->user.contains(body->name)) return httpd::writeError(res, 409, "同名用户连接器已存在");
  layers->user[body->name] = *entry;
  auto revision = saveMCPLayers(expectedMCPRevision(req, body->revision), *layers);
  if (!revision) return writeMCPStoreError(res, revision.error());
  applyMCPLayers(*layers);
  OrderedJson out = OrderedJson::object();
  out["revision"] = *revision;
  out["server"] = mcpServerView(body->name, *entry, layers->seed, layers->user, *revision, mgr_.get());
  httpd::writeJSON(res, 201, out);
}

// The stored entry must exist. The target is the body's name, or the path name when the body has
// none. Masked arguments and kept secrets are resolved against the stored entry before the
// security check, so the check sees the real values.
void Server::handleUpdateMCPServer(httpd::Request& req, httpd::Response& res) {
  auto body = decodeWrite(req);
  if (httpd::answeredUnread(body, res)) return;
  if (!body) return writeInvalidJSON(res);
  std::string name = req.path_value("name");
  if (mcpSeed_.contains(name)) return writeSeedReadOnly(res);
  auto layers = loadMCPLayers();
  if (!layers) return writeMCPStoreError(res, layers.error());
  auto stored = layers->user.find(name);
  if (stored == layers->user.end()) return httpd::writeError(res, 404, "用户连接器不存在");
  std::string target = body->name.empty() ? name : body->name;
  // A rename onto a seed name answers 403 and a rename onto a taken user name answers 409.
  // Renaming to the same name skips both checks.
  if (target != name) {
    if (layers->seed.contains(target)) {
      return httpd::writeJSON(res, 403, Json{{"error", "不能重命名为内置种子连接器"}, {"code", "mcp_seed_readonly"}});
    }
    if (layers->user.contains(target)) return httpd::writeError(res, 409, "目标名称已存在");
  }
  auto entry = mcp::ParseServerJSON(target, body->server);
  if (!entry) return writeMCPValidationError(res, entry.error());
  // The test below shows that a __KEEP__ placeholder at a position the stored args cannot fill is
  // refused with keep_not_found.
  if (auto ok = restoreMaskedArgs(&*entry, stored->second); !ok) return writeMCPValidationError(res, ok.error());
  auto resolved = mcp::ResolveKeepSecrets(*entry, stored->second);
  if (!resolved) return writeMCPValidationError(res, resolved.error());
  if (auto ok = mcp::ValidateServerSecurity(req.ctx, target, body->confirmInsecurePublic, *resolved); !ok) {
    return writeMCPValidationError(res, ok.error());
  }
  // Erasing before inserting lets a rename move the entry; when the name is unchanged, the insert
  // puts it straight back. The stored iterator is not used after the erase.
  layers->user.erase(stored);
  layers->user[target] = *resolved;
  auto revision = saveMCPLayers(expectedMCPRevision(req, body->revision), *layers);
  if (!revision) return writeMCPStoreError(res, revision.error());
  applyMCPLayers(*layers);
  OrderedJson out = OrderedJson::object();
  out["revision"] = *revision;
  out["server"] = mcpServerView(target, *resolved, layers->seed, layers->user, *revision, mgr_.get());
  httpd::writeJSON(res, 200, out);
}

// The body is not read, so the revision can only come from headers or the query.
void Server::handleDeleteMCPServer(httpd::Request& req, httpd::Response& res) {
  std::string name = req.path_value("name");
  if (mcpSeed_.contains(name)) return writeSeedReadOnly(res);
  auto layers = loadMCPLayers();
  if (!layers) return writeMCPStoreError(res, layers.error());
  // A name missing from the user layer answers 404 before any save, which also covers a user layer
  // that is off.
  if (layers->user.erase(name) == 0) return httpd::writeError(res, 404, "用户连接器不存在");
  auto revision = saveMCPLayers(expectedMCPRevision(req, ""), *layers);
  if (!revision) return writeMCPStoreError(res, revision.error());
  applyMCPLayers(*layers);
  httpd::writeJSON(res, 200, Json{{"ok", true}, {"revision", *revision}});
}

void Server::handleToggleMCPServer(httpd::Request& req, httpd::Response& res) {
  std::string name = req.path_value("name");
  // The seed check comes before the body is read, so even a malformed body for a seed name answers
  // 403.
  if (mcpSeed_.contains(name)) return writeSeedReadOnly(res);
  auto body = httpd::readJSONObject(req, kMaxMCPBody);
  if (httpd::answeredUnread(body, res)) return;
  std::string bodyRevision;
  std::optional<bool> enabled;
  // A body without "enabled" is refused rather than read as "disable".
  if (!body || !httpd::stringMember(*body, "revision", &bodyRevision) || !httpd::boolMember(*body, "enabled", &enabled) ||
      !enabled) {
    return writeInvalidJSON(res);
  }
  auto layers = loadMCPLayers();
  if (!layers) return writeMCPStoreError(res, layers.error());
  auto it = layers->user.find(name);
  if (it == layers->user.end()) return httpd::writeError(res, 404, "用户连接器不存在");
  // Only the flag changes; every other field of the entry is kept.
  it->second.enabled = *enabled;
  auto revision = saveMCPLayers(expectedMCPRevision(req, bodyRevision), *layers);
  if (!revision) return writeMCPStoreError(res, revision.error());
  applyMCPLayers(*layers);
  OrderedJson out = OrderedJson::object();
  out["revision"] = *revision;
  out["server"] = mcpServerView(name, it->second, layers->seed, layers->user, *revision, mgr_.get());
  httpd::writeJSON(res, 200, out);
}

// ParseImport splits the text into servers and issues. Seed names are skipped, and
// allowInsecurePrivateNetwork sets the flag on every imported entry before the security check. An
// entry that passes replaces any stored one whole, with no secret keeping. An entry that fails
// joins the skipped list after the parse issues.
void Server::handleImportMCPServers(httpd::Request& req, httpd::Response& res) {
  auto body = httpd::readJSONObject(req, kMaxMCPBody);
  if (httpd::answeredUnread(body, res)) return;
  std::string bodyRevision, text;
  std::optional<bool> allowInsecure, confirmPublic;
  if (!body || !httpd::stringMember(*body, "revision", &bodyRevision) || !httpd::stringMember(*body, "text", &text) ||
      !httpd::boolMember(*body, "allowInsecurePrivateNetwork", &allowInsecure) ||
      !httpd::boolMember(*body, "confirmInsecurePublic", &confirmPublic)) {
    return writeInvalidJSON(res);
  }
  mcp::ImportResult parsed = mcp::ParseImport(text);
  auto layers = loadMCPLayers();
  if (!layers) return writeMCPStoreError(res, layers.error());
  std::vector<mcp::ImportIssue> skipped = parsed.issues;
  std::vector<std::string> added, updated;
  for (auto& [name, entry] : parsed.servers) {
    if (layers->seed.contains(name)) {
      skipped.push_back({name, "name", "内置种子连接器只读", "mcp_seed_readonly"});
      continue;
    }
    if (allowInsecure.value_or(false)) entry.allow_insecure_private_network = true;
    if (auto ok = mcp::ValidateServerSecurity(req.ctx, name, confirmPublic.value_or(false), entry); !ok) {
      skipped.push_back(mcp::issueFromError(name, ok.error()));
      continue;
    }
    (layers->user.contains(name) ? updated : added).push_back(name);
    layers->user[name] = entry;
  }
  // When nothing was added or updated, nothing is saved, so a missing or stale revision is not an
  // error and the loaded revision is answered.
  std::string revision = layers->revision;
  if (!added.empty() || !updated.empty()) {
    auto saved = saveMCPLayers(expectedMCPRevision(req, bodyRevision), *layers);
    if (!saved) return writeMCPStoreError(res, saved.error());
    applyMCPLayers(*layers);
    revision = *saved;
  }
  OrderedJson issues = OrderedJson::array();
  for (const auto& issue : skipped) issues.push_back(mcp::ImportIssueToJSON(issue));
  OrderedJson out = OrderedJson::object();
  out["revision"] = revision;
  out["added"] = added;
  out["updated"] = updated;
  out["skipped"] = std::move(issues);
  httpd::writeJSON(res, 200, out);
}

// Works on the merged layers, so seed servers can be tested too. The checks answer in order: 404
// for an unknown name, 409 for a disabled server, 503 without a manager.
void Server::handleTestMCPServer(httpd::Request& req, httpd::Response& res) {
  std::string name = req.path_value("name");
  auto layers = loadMCPLayers();
  if (!layers) return writeMCPStoreError(res, layers.error());
  Servers merged = config::MergeMCPServers(layers->seed, layers->user);
  auto it = merged.find(name);
  if (it == merged.end()) return httpd::writeError(res, 404, "MCP server 不存在");
  if (it->second.enabled == false) {
    return httpd::writeJSON(res, 409, Json{{"error", "连接器已关闭，启用后才能测试"}, {"code", "mcp_disabled"}});
  }
  if (!mgr_) return httpd::writeError(res, 503, "MCP Manager 未启用");
  auto ctx = req.ctx.with_timeout(kTestLimit);
  // Status is read after ListTools, so it reflects this attempt.
  auto tools = mgr_->ListTools(ctx, name);
  OrderedJson status = mcp::ServerStatusToJSON(mgr_->Status(name));
  if (!tools) {
    OrderedJson out = OrderedJson::object();
    // The error text goes through SanitizeError with the server's config; the dead-server test
    // checks that a token in the URL does not appear.
    out["error"] = mcp::SanitizeError(&tools.error(), mcp::serverFromConfig(it->second));
    out["code"] = "mcp_test_failed";
    out["status"] = std::move(status);
    return httpd::writeJSON(res, 502, out);
  }
  std::vector<std::string> names;
  for (const auto& t : *tools) names.push_back(t.name);
  OrderedJson out = OrderedJson::object();
  out["ok"] = true;
  out["tool_names"] = names;
  out["status"] = std::move(status);
  httpd::writeJSON(res, 200, out);
}

}  // namespace quillary::server
