#pragma once
// The one object through which the program reaches MCP servers: it holds the enabled servers'
// configuration, connects to a server the first time one of its tools is listed or called and
// keeps that session for later calls, answers for in-process servers without a connection, and
// records per server whether the last contact succeeded, in memory and in a status file.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/security.h"
#include "mcp/server_config.h"
#include "mcp/types.h"
#include "runtime/clock.h"

namespace quillary::mcp {

class ClientSession;
class ProcessGroups;
class Transport;

// What the proxy tool needs of the manager.
class Caller {
 public:
  virtual ~Caller() = default;
  virtual Result<std::string> CallTool(const Context& ctx, std::string_view server, std::string_view tool,
                                       std::string_view arguments) = 0;
  virtual Result<std::vector<ToolInfo>> ListTools(const Context& ctx, std::string_view server) = 0;
  virtual bool NeedsConfirm(std::string_view server) const = 0;
  virtual std::vector<std::string> Servers() const = 0;
};

struct Config {
  std::map<std::string, ServerConfig> servers;
  std::chrono::nanoseconds connect_timeout{0};  // 0 or less: 30 s
  std::chrono::nanoseconds call_timeout{0};     // 0 or less: 60 s
  std::string status_path;                      // empty: status in memory only
  // The stdio servers' process groups are recorded beside the status file ("mcp-groups.json"),
  // and what a crashed run left in its groups is ended when the manager is made.
  // For tests; empty or null take the real ones.
  runtime::Clock* clock = nullptr;
  Resolver resolver;
  std::chrono::milliseconds stdio_close_grace{std::chrono::seconds(2)};
};

// A tool result the server flagged as an error comes back as an error with this code; its
// message is "mcp: call_tool <server>/<tool>: " and the tool's text.
inline constexpr std::string_view kToolErrorCode = "mcp_tool_error";

inline constexpr std::string_view kClientName = "quillary";
inline constexpr std::string_view kClientVersion = "v1.0.0";

class Manager : public Caller {
 public:
  explicit Manager(Config config);
  ~Manager() override;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  void RegisterBuiltin(std::string name, std::shared_ptr<BuiltinServer> server);
  // Builtin and configured names, each once, sorted by bytes.
  std::vector<std::string> Servers() const override;
  bool NeedsConfirm(std::string_view name) const override;
  Result<std::vector<ToolInfo>> ListTools(const Context& ctx, std::string_view name) override;
  Result<std::string> CallTool(const Context& ctx, std::string_view server, std::string_view tool,
                               std::string_view arguments) override;
  // Replaces the configuration, closing the sessions of removed or changed servers.
  void SetServers(std::map<std::string, ServerConfig> servers);
  // Closes every session; the manager stays usable.
  Result<void> Close();
  ServerStatus Status(std::string_view name) const;

 private:
  Result<std::shared_ptr<ClientSession>> session(const Context& ctx, const std::string& name);
  bool configStillCurrentLocked(const std::string& name, std::uint64_t generation, const ServerConfig& config) const;
  std::shared_ptr<BuiltinServer> builtinServer(std::string_view name) const;
  ServerConfig serverConfig(std::string_view name) const;
  void recordSuccess(const std::string& name);
  // Returns the error as callers may show it, cleaned of the server's secrets.
  Error recordError(const std::string& name, const Error& err);
  Result<std::shared_ptr<Transport>> buildTransport(const ServerConfig& config) const;
  std::chrono::nanoseconds connectTimeout() const;
  std::chrono::nanoseconds callTimeout() const;

  Config cfg_;
  runtime::Clock* clock_;
  mutable std::mutex mu_;  // builtin_, conn_, cfg_.servers, generation_
  std::map<std::string, std::shared_ptr<BuiltinServer>, std::less<>> builtin_;
  std::map<std::string, std::shared_ptr<ClientSession>, std::less<>> conn_;
  std::uint64_t generation_ = 0;
  mutable std::mutex statusMu_;  // status_ and the status file; taken before mu_
  std::map<std::string, ServerStatus, std::less<>> status_;
  std::string statusPath_;
  std::shared_ptr<ProcessGroups> groups_;
};

std::shared_ptr<Manager> New(Config config);

// The program's environment without its own PAPER_ variables (they hold API keys), then the
// configured variables, which win over inherited ones.
std::vector<std::string> mergeEnv(const std::map<std::string, std::string>& env);

// The status file: {"servers": {name: status}}, indented, names ascending.
std::map<std::string, ServerStatus, std::less<>> loadStatusFile(const std::string& path);
Result<void> saveStatusFile(const std::string& path, const std::map<std::string, ServerStatus, std::less<>>& status);

}  // namespace quillary::mcp
