/*
 * Converts the manager's status, tool and import-issue records to ordered JSON, and loads and
 * saves the per-server status map. The file holds a "servers" object keyed by server name. Loading
 * is forgiving: anything unreadable or unexpected yields an empty map rather than an error. Saving
 * goes through ServerStatusToJSON, so both directions share one field layout.
 */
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

// The cap passed to read_file: 4 << 20 bytes, which is 4 MiB.
constexpr std::uint64_t kMaxStatusFileBytes = 4u << 20;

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
    // A schema that does not parse is left out rather than failing the whole record.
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
  // An empty path means there is no status file. The same empty map is returned for unreadable,
  // unparsable or wrongly shaped files.
  if (path.empty()) return out;
  auto bytes = runtime::read_file(path, kMaxStatusFileBytes);
  if (!bytes) return out;
  auto parsed = runtime::parse_json(*bytes);
  if (!parsed || !parsed->is_object()) return out;
  auto servers = parsed->find("servers");
  if (servers == parsed->end() || !servers->is_object()) return out;
  std::map<std::string, ServerStatus, std::less<>> loaded;
  for (const auto& [name, value] : servers->items()) {
    // One malformed entry discards every entry, because loaded is returned only after the whole
    // object passes.
    if (!value.is_object()) return out;  // not our document: start empty
    ServerStatus s;
    s.state = runtime::value_or<std::string>(value, "state", "");
    // A stored entry without a state reads as untested. Timestamps come from parse_rfc3339, with
    // missing fields passed in as empty strings.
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
  // A bare file name has no parent, so the current directory is used.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return runtime::fail("mcp: mkdir status: " + ec.message());
  ::chmod(dir.c_str(), 0700);

  // The file is written atomically, readable and writable by its owner only.
  if (auto written = runtime::write_file_atomic(target, bytes, std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write);
      !written)
    return std::unexpected(written.error().wrap("mcp: write status"));
  return {};
}

}  // namespace quillary::mcp
