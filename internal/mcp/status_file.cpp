#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "mcp/manager.h"
#include "mcp/server_json.h"
#include "runtime/file.h"
#include "runtime/format.h"
#include "runtime/json.h"

namespace quillary::mcp {
namespace {

constexpr std::uint64_t kMaxStatusFileBytes = 4u << 20;

Error os_error(std::string_view what, int err) { return Error(fmt::format("{}: {}", what, std::strerror(err))); }

}  // namespace

runtime::OrderedJson ServerStatusToJSON(const ServerStatus& s) {
  runtime::OrderedJson out = runtime::OrderedJson::object();
  out["state"] = s.state;
  if (s.last_success_at) out["last_success_at"] = runtime::format_rfc3339(*s.last_success_at);
  if (!s.last_error.empty()) out["last_error"] = s.last_error;
  if (s.last_error_at) out["last_error_at"] = runtime::format_rfc3339(*s.last_error_at);
  return out;
}

runtime::OrderedJson ToolInfoToJSON(const ToolInfo& tool) {
  runtime::OrderedJson out = runtime::OrderedJson::object();
  out["name"] = tool.name;
  if (!tool.description.empty()) out["description"] = tool.description;
  if (!tool.input_schema.empty()) {
    auto schema = runtime::parse_ordered_json(tool.input_schema);
    if (schema) out["input_schema"] = std::move(*schema);
  }
  return out;
}

runtime::OrderedJson ImportIssueToJSON(const ImportIssue& issue) {
  runtime::OrderedJson out = runtime::OrderedJson::object();
  if (!issue.name.empty()) out["name"] = issue.name;
  if (!issue.field.empty()) out["field"] = issue.field;
  out["reason"] = issue.reason;
  if (!issue.code.empty()) out["code"] = issue.code;
  return out;
}

std::map<std::string, ServerStatus, std::less<>> loadStatusFile(const std::string& path) {
  std::map<std::string, ServerStatus, std::less<>> out;
  if (path.empty()) return out;
  auto bytes = runtime::read_file(path, kMaxStatusFileBytes);
  if (!bytes) return out;
  auto parsed = runtime::parse_json(*bytes);
  if (!parsed || !parsed->is_object()) return out;
  auto servers = parsed->find("servers");
  if (servers == parsed->end() || !servers->is_object()) return out;
  std::map<std::string, ServerStatus, std::less<>> loaded;
  for (const auto& [name, value] : servers->items()) {
    if (!value.is_object()) return out;  // not our document: start empty
    ServerStatus s;
    s.state = runtime::value_or<std::string>(value, "state", "");
    if (s.state.empty()) s.state = "untested";
    s.last_error = runtime::value_or<std::string>(value, "last_error", "");
    s.last_success_at = runtime::parse_rfc3339(runtime::value_or<std::string>(value, "last_success_at", ""));
    s.last_error_at = runtime::parse_rfc3339(runtime::value_or<std::string>(value, "last_error_at", ""));
    loaded[name] = std::move(s);
  }
  return loaded;
}

Result<void> saveStatusFile(const std::string& path, const std::map<std::string, ServerStatus, std::less<>>& status) {
  if (path.empty()) return {};
  runtime::OrderedJson servers = runtime::OrderedJson::object();
  for (const auto& [name, s] : status) servers[name] = ServerStatusToJSON(s);
  runtime::OrderedJson root = runtime::OrderedJson::object();
  root["servers"] = std::move(servers);
  std::string bytes = runtime::to_api_json_indented(root) + "\n";

  std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return runtime::fail("mcp: mkdir status: " + ec.message());
  ::chmod(dir.c_str(), 0700);

  std::string tmpl = (dir / ".mcp-status-XXXXXX.tmp").string();
  int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0) return runtime::fail(os_error("mcp: create status temp", errno));
  struct Cleanup {
    std::string name;
    ~Cleanup() { ::unlink(name.c_str()); }
  } cleanup{tmpl};
  auto close_fail = [&](std::string_view what, int err) {
    ::close(fd);
    return runtime::fail(os_error(what, err));
  };
  if (::fchmod(fd, 0600) != 0) return close_fail("mcp: chmod status", errno);
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return close_fail("mcp: write status", errno);
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return close_fail("mcp: sync status", errno);
  if (::close(fd) != 0) return runtime::fail(os_error("mcp: close status", errno));
  if (::rename(tmpl.c_str(), path.c_str()) != 0) return runtime::fail(os_error("mcp: replace status", errno));
  ::chmod(path.c_str(), 0600);
  return {};
}

}  // namespace quillary::mcp
