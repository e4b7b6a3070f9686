/*
 * Keeps one map of live sessions keyed by server name, filled lazily by session() and emptied by
 * SetServers and Close. ListTools and CallTool try builtin servers first. Otherwise they get or
 * open a session and run the request under callTimeout. Every outcome goes through recordSuccess
 * or recordError, which update status_ and rewrite the status file. A generation counter, raised
 * on each configuration change, lets a connect that finished after a change be thrown away.
 * statusMu_ is taken before mu_, and sessions are closed only after mu_ is released.
 */
#include "mcp/manager.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "mcp/process_groups.h"
#include "mcp/secrets.h"
#include "mcp/session.h"
#include "mcp/transports.h"
#include "runtime/format.h"
#include "runtime/json.h"
#include "runtime/log.h"

// The process environment, read entry by entry by mergeEnv.
extern char** environ;

namespace quillary::mcp {
namespace {

constexpr std::chrono::seconds kDefaultConnectTimeout{30};
constexpr std::chrono::seconds kDefaultCallTimeout{60};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

// Inherited entries keep their order and come first. A configured name drops the inherited entry
// of the same name, so each name appears once, and an entry without '=' is taken whole as its
// name. For example, PATH=/bin and PAPER_KEY=k inherited with env {PATH: /x} gives only PATH=/x.
std::vector<std::string> mergeEnv(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (name.starts_with("PAPER_")) continue;
    if (env.contains(std::string(name))) continue;  // replaced below
    out.emplace_back(entry);
  }
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// EndLeftOver runs before the new ProcessGroups is made, so groups that an earlier run recorded
// are ended before this run records its own in the same file. With no status path, the groups path
// is empty.
Manager::Manager(Config config) : cfg_(std::move(config)) {
  clock_ = cfg_.clock ? cfg_.clock : &runtime::real_clock();
  if (!cfg_.resolver) cfg_.resolver = SystemResolver();
  statusPath_ = cfg_.status_path;
  status_ = loadStatusFile(statusPath_);
  std::filesystem::path groups;
  if (!statusPath_.empty()) groups = std::filesystem::path(statusPath_).parent_path() / "mcp-groups.json";
  ProcessGroups::EndLeftOver(groups);
  groups_ = std::make_shared<ProcessGroups>(groups);
}

Manager::~Manager() { (void)Close(); }

std::shared_ptr<Manager> New(Config config) { return std::make_shared<Manager>(std::move(config)); }

std::chrono::nanoseconds Manager::connectTimeout() const {
  return cfg_.connect_timeout > std::chrono::nanoseconds::zero() ? cfg_.connect_timeout
                                                                  : std::chrono::nanoseconds(kDefaultConnectTimeout);
}

std::chrono::nanoseconds Manager::callTimeout() const {
  return cfg_.call_timeout > std::chrono::nanoseconds::zero() ? cfg_.call_timeout
                                                               : std::chrono::nanoseconds(kDefaultCallTimeout);
}

void Manager::RegisterBuiltin(std::string name, std::shared_ptr<BuiltinServer> server) {
  std::lock_guard lock(mu_);
  builtin_[std::move(name)] = std::move(server);
}

std::vector<std::string> Manager::Servers() const {
  std::lock_guard lock(mu_);
  std::set<std::string> names;
  for (const auto& [name, s] : builtin_) names.insert(name);
  for (const auto& [name, s] : cfg_.servers) names.insert(name);
  return {names.begin(), names.end()};
}

// A name known only as a builtin server gives false; only a configured server with confirm set
// gives true.
bool Manager::NeedsConfirm(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = cfg_.servers.find(std::string(name));
  return it != cfg_.servers.end() && it->second.confirm;
}

std::shared_ptr<BuiltinServer> Manager::builtinServer(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = builtin_.find(name);
  return it == builtin_.end() ? nullptr : it->second;
}

ServerConfig Manager::serverConfig(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = cfg_.servers.find(std::string(name));
  return it == cfg_.servers.end() ? ServerConfig{} : it->second;
}

// The caller holds mu_. Returns true only if no configuration change happened since generation was
// read and the server's entry still equals config.
bool Manager::configStillCurrentLocked(const std::string& name, std::uint64_t generation,
                                       const ServerConfig& config) const {
  if (generation != generation_) return false;
  auto it = cfg_.servers.find(name);
  return it != cfg_.servers.end() && it->second == config;
}

// The transport name is matched ignoring case, and an empty name means stdio. A stdio child gets
// the merged environment and is recorded in groups_.
Result<std::shared_ptr<Transport>> Manager::buildTransport(const ServerConfig& config) const {
  std::string transport = lower(config.transport);
  if (transport.empty() || transport == "stdio") {
    if (config.command.empty()) return runtime::fail("mcp: stdio server 缺 command");
    StdioOptions options;
    options.child = platform::ChildSpec{
        .program = config.command, .args = config.args, .env = mergeEnv(config.env), .cwd = config.cwd};
    options.close_grace = cfg_.stdio_close_grace;
    options.groups = groups_;
    return NewStdioTransport(std::move(options));
  }
  if (transport == "sse") {
    if (config.url.empty()) return runtime::fail("mcp: sse server 缺 url");
    return NewSSETransport(HttpOptions{.url = config.url, .headers = config.headers});
  }
  if (transport == "http" || transport == "streamable" || transport == "streamable-http") {
    if (config.url.empty()) return runtime::fail("mcp: http server 缺 url");
    return NewStreamableHTTPTransport(HttpOptions{.url = config.url, .headers = config.headers});
  }
  return runtime::fail(fmt::format("mcp: 未知 transport {}", runtime::quote(config.transport)));
}

// Loops until it returns a live session or fails. Each pass snapshots the config and generation
// under mu_, connects without the lock, and inserts the session only if the config is still
// current. Two callers can connect at once: the first insert wins and the other's session is
// closed. A change during connect discards the new session and tries again with the new config.
Result<std::shared_ptr<ClientSession>> Manager::session(const Context& ctx, const std::string& name) {
  while (true) {
    if (auto e = ctx.err()) return runtime::fail(*e);
    ServerConfig config;
    std::uint64_t generation = 0;
    bool configured = false;
    std::shared_ptr<ClientSession> dead;
    {
      std::lock_guard lock(mu_);
      if (auto it = conn_.find(name); it != conn_.end()) {
        // A session whose server went away is replaced rather than failing every later call.
        if (!it->second->closed()) return it->second;
        dead = std::move(it->second);
        conn_.erase(it);
      }
      if (auto it = cfg_.servers.find(name); it != cfg_.servers.end()) {
        config = it->second;
        configured = true;
      }
      generation = generation_;
    }
    // The closed session was taken out under the lock but is closed here, after it, since Close
    // may block.
    if (dead) (void)dead->Close();
    if (!configured) {
      return runtime::fail(
          fmt::format("mcp: unknown server {}; available: {}", runtime::quote(name), runtime::format_list(Servers())));
    }
    // The security check runs on every connect, before any transport is built.
    if (auto ok = ValidateServerSecurity(ctx, name, true, configFromServerConfig(config), cfg_.resolver); !ok) {
      return std::unexpected(ok.error());
    }
    auto transport = buildTransport(config);
    if (!transport) return std::unexpected(transport.error());

    // The connect timeout bounds only the handshake; cancel releases the derived context as soon
    // as it ends.
    Context connect_ctx = ctx.with_timeout(connectTimeout());
    auto connected = ClientSession::Connect(connect_ctx, *transport,
                                            Implementation{std::string(kClientName), std::string(kClientVersion)});
    connect_ctx.cancel();
    if (!connected) {
      return runtime::fail(connected.error().rewrap(fmt::format("mcp: connect {}: {}", name, connected.error().message())));
    }
    runtime::logger().info("mcp server connected", {runtime::kv("server", name), runtime::kv("transport", config.transport)});

    std::shared_ptr<ClientSession> winner;
    bool current = false;
    {
      std::lock_guard lock(mu_);
      current = configStillCurrentLocked(name, generation, config);
      if (current) {
        // try_emplace keeps a session that another caller inserted in the meantime.
        auto [it, inserted] = conn_.try_emplace(name, *connected);
        winner = it->second;
      }
    }
    if (current) {
      if (winner != *connected) (void)(*connected)->Close();  // another task connected first
      return winner;
    }
    std::shared_ptr<ClientSession> stale = *connected;
    (void)stale->Close();  // the configuration changed while connecting: start again
  }
}

// A builtin server needs no session and is recorded as succeeding before its tool list is read.
Result<std::vector<ToolInfo>> Manager::ListTools(const Context& ctx, std::string_view name_view) {
  std::string name(name_view);
  if (auto builtin = builtinServer(name)) {
    recordSuccess(name);
    return builtin->Tools();
  }
  auto s = session(ctx, name);
  if (!s) {
    return runtime::fail(recordError(name, s.error()));
  }
  // Each listing gets its own call timeout, derived from the caller's context.
  Context call_ctx = ctx.with_timeout(callTimeout());
  auto tools = (*s)->ListAllTools(call_ctx);
  call_ctx.cancel();
  if (!tools) {
    Error err = tools.error().rewrap(fmt::format("mcp: list_tools {}: {}", name, tools.error().message()));
    return runtime::fail(recordError(name, err));
  }
  recordSuccess(name);
  return std::move(*tools);
}

Result<std::string> Manager::CallTool(const Context& ctx, std::string_view server_view, std::string_view tool,
                                      std::string_view arguments) {
  std::string server(server_view);
  if (auto builtin = builtinServer(server)) {
    auto text = builtin->Call(ctx, tool, arguments);
    if (!text) {
      return runtime::fail(recordError(server, text.error()));
    } else {
      recordSuccess(server);
    }
    return text;
  }
  auto s = session(ctx, server);
  if (!s) {
    return runtime::fail(recordError(server, s.error()));
  }
  // Arguments are only checked to be JSON; the original text is passed on. Empty arguments send
  // none at all.
  std::optional<std::string> args;
  if (!arguments.empty()) {
    auto parsed = runtime::parse_json(arguments);
    if (!parsed) {
      Error err = parsed.error().rewrap("mcp: parse arguments: " + parsed.error().message());
      return runtime::fail(recordError(server, err));
    }
    args = std::string(arguments);
  }
  Context call_ctx = ctx.with_timeout(callTimeout());
  auto result = (*s)->CallTool(call_ctx, tool, args);
  call_ctx.cancel();
  if (!result) {
    Error err = result.error().rewrap(fmt::format("mcp: call_tool {}/{}: {}", server, tool, result.error().message()));
    return runtime::fail(recordError(server, err));
  }
  std::string text = extractText(result->content);
  if (result->is_error) {
    // The server ran the tool and it failed: that is the model's and the user's business.
    Error err = Error::coded(std::string(kToolErrorCode),
                             fmt::format("mcp: call_tool {}/{}: {}", server, tool,
                                         text.empty() ? std::string("工具报告错误") : text));
    // A tool-reported failure still marks the server's status as an error.
    return runtime::fail(recordError(server, err));
  }
  recordSuccess(server);
  return text;
}

// An identical map changes nothing, not even the generation, so sessions and pending connects
// survive. Otherwise the generation advances, and a session is closed when its server was removed,
// had no entry before, or its entry changed.
void Manager::SetServers(std::map<std::string, ServerConfig> servers) {
  std::vector<std::pair<std::string, std::shared_ptr<ClientSession>>> to_close;
  {
    std::lock_guard lock(mu_);
    if (servers == cfg_.servers) {
      cfg_.servers = std::move(servers);
      return;
    }
    ++generation_;
    for (auto it = conn_.begin(); it != conn_.end();) {
      auto next = servers.find(it->first);
      auto current = cfg_.servers.find(it->first);
      bool changed = next == servers.end() || current == cfg_.servers.end() || !(next->second == current->second);
      if (changed) {
        to_close.emplace_back(it->first, std::move(it->second));
        it = conn_.erase(it);
      } else {
        ++it;
      }
    }
    cfg_.servers = std::move(servers);
  }
  // Closing may wait for a child to leave; nothing else needs the lock meanwhile.
  for (auto& [name, s] : to_close) {
    if (auto r = s->Close(); !r) {
      runtime::logger().warn("mcp: 关旧连接失败(忽略)", {runtime::kv("server", name), runtime::kv("err", r.error())});
    }
  }
}

// All sessions are taken out under the lock and closed after it. Every session is closed even if
// some fail, and the first failure is returned.
Result<void> Manager::Close() {
  std::map<std::string, std::shared_ptr<ClientSession>, std::less<>> sessions;
  {
    std::lock_guard lock(mu_);
    sessions.swap(conn_);
  }
  std::optional<Error> first;
  for (auto& [name, s] : sessions) {
    if (auto r = s->Close(); !r && !first) {
      first = r.error().rewrap(fmt::format("mcp: close {}: {}", name, r.error().message()));
    }
  }
  if (first) return runtime::fail(*first);
  return {};
}

// An unknown name, or an entry with no state, reads as untested.
ServerStatus Manager::Status(std::string_view name) const {
  std::lock_guard lock(statusMu_);
  auto it = status_.find(name);
  if (it == status_.end()) return ServerStatus{.state = "untested"};
  ServerStatus s = it->second;
  if (s.state.empty()) s.state = "untested";
  return s;
}

// The clock is read before statusMu_ is taken. last_error is left as it was, and a failed save is
// ignored, so the memory still holds the update.
void Manager::recordSuccess(const std::string& name) {
  auto now = clock_->now();
  std::lock_guard lock(statusMu_);
  ServerStatus& s = status_[name];
  s.state = "ok";
  s.last_success_at = now;
  (void)saveStatusFile(statusPath_, status_);
}

// Both the stored and the returned error are cleaned using the server's config. A builtin or
// unknown server gets an empty ServerConfig.
Error Manager::recordError(const std::string& name, const Error& err) {
  auto now = clock_->now();
  std::lock_guard lock(statusMu_);
  ServerConfig config = serverConfig(name);  // statusMu_ before mu_
  ServerStatus& s = status_[name];
  s.state = "error";
  s.last_error = SanitizeError(&err, config);
  s.last_error_at = now;
  (void)saveStatusFile(statusPath_, status_);
  // Callers show the text to the model and the user: it carries no secret either, while codes
  // and payloads stay reachable beneath it.
  std::string shown = SanitizeText(err.message(), config);
  // The error comes back untouched when cleaning changed nothing; otherwise it is rewrapped with
  // the cleaned text.
  return shown == err.message() ? err : err.rewrap(shown);
}

}  // namespace quillary::mcp
