/*
 * Converts one MCP server entry between MCPServerConfig and JSON. Writing emits keys in a fixed
 * order and drops empty optional members, while transport, confirm and allowInsecurePrivateNetwork
 * are always written. Reading starts from a default-constructed config, lets absent or null
 * members keep their defaults, and fails on a member of the wrong type. The text entry point
 * parses first and returns a parse error unchanged.
 */
#include "config/mcp_json.h"

#include <fmt/format.h>

#include "config/mcp_user_store.h"

namespace quillary::config {
namespace {

using runtime::Json;
using runtime::OrderedJson;

// Each reader leaves the target alone for a missing or null member and fails for a wrong type.
Result<void> read_text(const Json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return runtime::fail(fmt::format("json: member {} is not a string", key));
  out = it->get<std::string>();
  return {};
}

Result<void> read_bool(const Json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return runtime::fail(fmt::format("json: member {} is not a boolean", key));
  out = it->get<bool>();
  return {};
}

// The list is built aside and assigned only when every element is a string, so a failure leaves
// out untouched.
Result<void> read_list(const Json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_array()) return runtime::fail(fmt::format("json: member {} is not a list", key));
  std::vector<std::string> items;
  for (const auto& v : *it) {
    if (!v.is_string()) return runtime::fail(fmt::format("json: member {} holds a non-string", key));
    items.push_back(v.get<std::string>());
  }
  out = std::move(items);
  return {};
}

// Follows read_list's build-then-assign rule for a string-to-string object; the JSON keys become
// the map keys.
Result<void> read_map(const Json& obj, const char* key, std::map<std::string, std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_object()) return runtime::fail(fmt::format("json: member {} is not an object", key));
  std::map<std::string, std::string> items;
  for (const auto& [k, v] : it->items()) {
    if (!v.is_string()) return runtime::fail(fmt::format("json: member {} holds a non-string", key));
    items[k] = v.get<std::string>();
  }
  out = std::move(items);
  return {};
}

}  // namespace

// OrderedJson keeps insertion order for the output keys. enabled is written only when set, so an
// unset flag stays absent rather than becoming false.
OrderedJson MCPServerToJSON(const MCPServerConfig& s) {
  OrderedJson out = OrderedJson::object();
  out["transport"] = s.transport;
  if (!s.command.empty()) out["command"] = s.command;
  if (!s.args.empty()) out["args"] = s.args;
  if (!s.env.empty()) {
    OrderedJson env = OrderedJson::object();
    for (const auto& [k, v] : s.env) env[k] = v;  // std::map iterates in byte order
    out["env"] = std::move(env);
  }
  if (!s.cwd.empty()) out["cwd"] = s.cwd;
  if (!s.url.empty()) out["url"] = s.url;
  if (!s.headers.empty()) {
    OrderedJson headers = OrderedJson::object();
    for (const auto& [k, v] : s.headers) headers[k] = v;
    out["headers"] = std::move(headers);
  }
  out["confirm"] = s.confirm;
  if (s.enabled) out["enabled"] = *s.enabled;
  out["allowInsecurePrivateNetwork"] = s.allow_insecure_private_network;
  return out;
}

Result<MCPServerConfig> MCPServerFromJSON(const Json& value) {
  if (!value.is_object()) return runtime::fail("json: server is not an object");
  MCPServerConfig s;
  std::string type;
  bool enabled = false;
  bool has_enabled = false;
  // type is read only as a fallback for a missing transport.
  if (auto r = read_text(value, "type", type); !r) return std::unexpected(r.error());
  // All readers run while the initializer list is built, before the loop checks any result. The
  // first failure in list order is then returned.
  for (auto r : {read_text(value, "transport", s.transport), read_text(value, "command", s.command),
                 read_list(value, "args", s.args), read_map(value, "env", s.env), read_text(value, "cwd", s.cwd),
                 read_text(value, "url", s.url), read_map(value, "headers", s.headers),
                 read_bool(value, "confirm", s.confirm),
                 read_bool(value, "allowInsecurePrivateNetwork", s.allow_insecure_private_network)}) {
    if (!r) return std::unexpected(r.error());
  }
  // enabled is read on its own, so an absent or null member leaves the optional unset instead of
  // false.
  if (auto it = value.find("enabled"); it != value.end() && !it->is_null()) {
    if (auto r = read_bool(value, "enabled", enabled); !r) return std::unexpected(r.error());
    has_enabled = true;
  }
  if (has_enabled) s.enabled = enabled;
  // A transport member wins over type; the chosen value is then passed through
  // NormalizeMCPTransport.
  if (s.transport.empty()) s.transport = type;
  s.transport = NormalizeMCPTransport(s.transport);
  return s;
}

Result<MCPServerConfig> MCPServerFromJSONText(std::string_view text) {
  auto parsed = runtime::parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  return MCPServerFromJSON(*parsed);
}

}  // namespace quillary::config
