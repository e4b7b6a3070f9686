/*
 * Normalises and validates MCP server records and converts them between the stored form and the
 * connection manager's form. NormalizeServer is the single gate: it checks the name, trims strings
 * and map keys, and enforces size limits and then the rules of the chosen transport. It returns
 * the first fault as an Error carrying a ServerValidationError. ParseServerJSON decodes one
 * server's JSON and passes it through that gate, and ParseImport runs each entry of an mcpServers
 * object through ParseServerJSON, turning failures into ImportIssue records via issueFromError.
 */
#include "mcp/server_config.h"

#include <sys/stat.h>

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "config/mcp_json.h"
#include "config/mcp_user_store.h"
#include "mcp/url.h"
#include "runtime/json.h"
#include "runtime/utf8.h"

namespace quillary::mcp {
namespace {

// Strips only the six ASCII whitespace characters; other Unicode spaces are kept.
std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

Error invalid(std::string field, std::string code, std::string reason) {
  return ServerValidationError{std::move(field), std::move(code), std::move(reason)}.error();
}

// stat follows symbolic links, so a link to a folder counts as a folder; any stat failure means
// false.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// An empty field yields the reason alone, as for a JSON decoding failure.
std::string ServerValidationError::text() const { return field.empty() ? reason : field + ": " + reason; }

Error ServerValidationError::error() const { return Error::with_payload(*this, text()); }

bool validServerName(std::string_view name) {
  if (name.empty()) return false;
  // Separators may appear inside the name but never as its first character.
  if (name.front() == '.' || name.front() == '_' || name.front() == '-') return false;
  size_t chars = 0;
  while (!name.empty()) {
    // Decodes one code point at a time, and invalid UTF-8 rejects the name. The limit counts code
    // points, not bytes: 64 three-byte characters (192 bytes) pass, and a 65th fails.
    auto cp = runtime::decode_utf8(name);
    if (!cp) return false;
    char32_t c = cp->first;
    name.remove_prefix(cp->second);
    // u_isalpha and u_isdigit accept letters and decimal digits from any script, not just ASCII.
    bool ok = c == '.' || c == '_' || c == '-' || u_isalpha(static_cast<UChar32>(c)) ||
              u_isdigit(static_cast<UChar32>(c));
    if (!ok) return false;
    if (++chars > kMaxServerNameChars) return false;
  }
  return true;
}

std::map<std::string, std::string> compactStringMap(const std::map<std::string, std::string>& m) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : m) {
    std::string key(trim(k));
    if (key.empty()) continue;
    // Keys that trim to the same text collide, and iteration follows key order: for " K" and "K",
    // the space sorts first, so the value of "K" wins. Values are left untrimmed.
    out[key] = v;
  }
  return out;
}

Result<void> NormalizeServer(std::string_view name, MCPServerConfig* s) {
  // The name is checked before the null test, so an invalid name is reported even for a null
  // record.
  if (!validServerName(name)) {
    return runtime::fail(invalid("name", "invalid_name", "只能包含字母、数字、点、下划线和短横线，最长 64 字符"));
  }
  if (!s) return runtime::fail(invalid("server", "invalid_server", "配置不能为空"));
  // The transport is normalised first so every later comparison sees its canonical spelling.
  s->transport = config::NormalizeMCPTransport(s->transport);
  s->url = std::string(trim(s->url));
  s->command = std::string(trim(s->command));
  s->cwd = std::string(trim(s->cwd));
  s->env = compactStringMap(s->env);
  s->headers = compactStringMap(s->headers);

  // The count is taken after compaction, so dropped blank keys and trimmed whitespace do not
  // count. The limit is inclusive: 65536 bytes pass and 65537 fail.
  size_t secret_bytes = 0;
  for (const auto* m : {&s->env, &s->headers}) {
    for (const auto& [k, v] : *m) secret_bytes += k.size() + v.size();
  }
  if (secret_bytes > kMaxSecretBytes) {
    return runtime::fail(
        invalid("env/headers", "secrets_too_large", fmt::format("env 与 headers 合计不能超过 {} 字节", kMaxSecretBytes)));
  }
  if (s->args.size() > kMaxArgs) return runtime::fail(invalid("args", "too_many_args", "args 最多 100 项"));

  // A stdio server may still carry headers; only a url is refused.
  if (s->transport == "stdio") {
    if (s->command.empty()) return runtime::fail(invalid("command", "missing_command", "stdio 连接缺 command"));
    if (!s->url.empty()) return runtime::fail(invalid("url", "mixed_transport", "stdio 连接不能同时设置 url"));
    // An empty cwd is allowed; a set one must name a folder that exists when validation runs.
    if (!s->cwd.empty() && !is_folder(s->cwd)) {
      return runtime::fail(invalid("cwd", "invalid_cwd", "cwd 必须是已存在目录"));
    }
    return {};
  }
  if (s->transport == "sse" || s->transport == "streamable-http") {
    if (s->url.empty()) return runtime::fail(invalid("url", "missing_url", s->transport + " 连接缺 url"));
    // Headers are the only map an HTTP server may keep.
    if (!s->command.empty() || !s->args.empty() || !s->env.empty() || !s->cwd.empty()) {
      return runtime::fail(invalid("transport", "mixed_transport", "HTTP 连接不能同时设置 stdio 字段"));
    }
    auto u = parse_url(s->url);
    if (!u || u->host.empty() || (u->scheme != "http" && u->scheme != "https")) {
      return runtime::fail(invalid("url", "invalid_url", "url 必须是完整的 http(s) 地址"));
    }
    // Credentials embedded in the URL are refused, not stripped.
    if (u->userinfo) return runtime::fail(invalid("url", "url_userinfo", "url 不能包含用户名或密码"));
    return {};
  }
  return runtime::fail(invalid("transport", "unknown_transport", "transport 仅支持 stdio、sse、streamable-http"));
}

Result<MCPServerConfig> ParseServerJSON(std::string_view name, std::string_view bytes) {
  auto decoded = config::MCPServerFromJSONText(bytes);
  if (!decoded) return runtime::fail(invalid("", "invalid_server", "不是有效的 server JSON"));
  MCPServerConfig s = std::move(*decoded);
  s.url = std::string(trim(s.url));
  if (auto r = NormalizeServer(name, &s); !r) return std::unexpected(r.error());
  return s;
}

ImportResult ParseImport(std::string_view text) {
  ImportResult out;
  auto parsed = runtime::parse_json(text);
  auto syntax_issue = [&] {
    out.issues.push_back({.name = "", .field = "text", .reason = "JSON 语法错误", .code = "invalid_json"});
    return out;
  };
  // Unparseable text and a non-object root both yield a single invalid_json issue and no servers.
  if (!parsed || !parsed->is_object()) return syntax_issue();
  const runtime::Json& root = *parsed;
  auto servers = root.find("mcpServers");
  // A present but non-object mcpServers is reported as a syntax error, while a missing or null one
  // gets its own code.
  if (servers != root.end() && !servers->is_null() && !servers->is_object()) return syntax_issue();
  if (servers == root.end() || servers->is_null()) {
    out.issues.push_back(
        {.name = "", .field = "mcpServers", .reason = "缺少 mcpServers 对象", .code = "missing_mcp_servers"});
    return out;
  }
  // nlohmann's objects iterate in ascending key order, so issues come out sorted by name.
  for (const auto& [name, value] : servers->items()) {
    // Each entry is serialised back to text, so it goes through the same decoding and checks as a
    // server sent on its own.
    auto server = ParseServerJSON(name, value.dump());
    if (server) {
      out.servers[name] = std::move(*server);
    } else {
      out.issues.push_back(issueFromError(name, server.error()));
    }
  }
  return out;
}

ImportIssue issueFromError(std::string_view name, const Error& err) {
  if (const auto* v = err.as<ServerValidationError>()) {
    return {.name = std::string(name), .field = v->field, .reason = v->reason, .code = v->code};
  }
  // Errors without a validation payload keep their message as the reason, with empty field and
  // code.
  return {.name = std::string(name), .field = "", .reason = err.message(), .code = ""};
}

ServerConfig serverFromConfig(const MCPServerConfig& s) {
  return ServerConfig{.transport = s.transport,
                      .command = s.command,
                      .args = s.args,
                      .env = s.env,
                      .cwd = s.cwd,
                      .url = s.url,
                      .headers = s.headers,
                      .confirm = s.confirm,
                      .allow_insecure_private_network = s.allow_insecure_private_network};
}

std::map<std::string, ServerConfig> FromConfigMap(const std::map<std::string, MCPServerConfig>& servers) {
  std::map<std::string, ServerConfig> out;
  for (const auto& [name, s] : servers) out[name] = serverFromConfig(s);
  return out;
}

// enabled is left unset, so a round trip through ServerConfig loses it.
MCPServerConfig configFromServerConfig(const ServerConfig& s) {
  MCPServerConfig out;
  out.transport = s.transport;
  out.command = s.command;
  out.args = s.args;
  out.env = s.env;
  out.cwd = s.cwd;
  out.url = s.url;
  out.headers = s.headers;
  out.confirm = s.confirm;
  out.allow_insecure_private_network = s.allow_insecure_private_network;
  return out;
}

}  // namespace quillary::mcp
