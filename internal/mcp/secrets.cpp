/*
 * Finds, carries over and hides credentials in MCP server configurations. looksSecretName and
 * isSensitiveArgFlag are the shared name tests: ArgsContainSecret and SecretSet use them to say
 * whether a configuration holds a secret, and secret_arg_values uses them to collect argument
 * values that SanitizeText replaces with "[redacted]" before cutting the text to a character
 * limit. ResolveKeepSecrets fills keep placeholders from the old record in URL query, headers,
 * environment and arguments, remembers the first field it filled, and refuses the result if
 * anything was filled but the destination changed.
 */
#include "mcp/secrets.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "mcp/url.h"
#include "runtime/utf8.h"

namespace quillary::mcp {
namespace {

constexpr std::string_view kRedacted = "[redacted]";
// Counted in decoded characters, not bytes.
constexpr size_t kMaxErrorChars = 500;

// Lowercases byte by byte, giving case-blind comparisons of names, schemes and hosts.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Only ASCII whitespace is trimmed.
std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Every leading dash goes, so "-h" and "--h" both become "h".
std::string_view strip_dashes(std::string_view s) {
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  return s;
}

// Every keep failure, a changed destination included, carries the code keep_not_found.
Error keep_error(std::string field, std::string reason) {
  return ServerValidationError{std::move(field), "keep_not_found", std::move(reason)}.error();
}

// The port a URL reaches, with the scheme's default filled in.
std::string effective_port(const URL& u) {
  if (!u.port.empty()) return u.port;
  if (u.scheme == "https") return "443";
  if (u.scheme == "http") return "80";
  return "";
}

// Whether a stored secret may follow the edited record: it must still go to the same place.
bool same_destination(const MCPServerConfig& next, const MCPServerConfig& old) {
  std::string nt = lower(trim(next.transport));
  std::string ot = lower(trim(old.transport));
  // An empty transport counts as stdio, so such a record is compared by command.
  bool next_stdio = nt.empty() || nt == "stdio";
  bool old_stdio = ot.empty() || ot == "stdio";
  if (next_stdio != old_stdio) return false;
  // Commands must match after trimming and be non-empty: "srv" and " srv " match, two empty
  // commands do not.
  if (next_stdio) return !trim(next.command).empty() && trim(next.command) == trim(old.command);
  auto nu = parse_url(std::string(trim(next.url)));
  auto ou = parse_url(std::string(trim(old.url)));
  if (!nu || !ou || nu->host.empty()) return false;
  return nu->scheme == ou->scheme && lower(nu->hostname()) == lower(ou->hostname()) &&
         effective_port(*nu) == effective_port(*ou);
}

// An empty value is skipped, since it would match at every position. The search resumes after the
// inserted marker, so a value found inside "[redacted]" is not matched again.
void replace_all(std::string& text, std::string_view value) {
  if (value.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(value, pos)) != std::string::npos) {
    text.replace(pos, value.size(), kRedacted);
    pos += kRedacted.size();
  }
}

// Parts of the arguments that hold secrets, by the same rules ArgsContainSecret applies.
std::vector<std::string> secret_arg_values(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool prev_sensitive = false;
  for (const auto& arg : args) {
    std::string t = lower(trim(arg));
    // The argument after a sensitive flag is taken whole: {"--api-key", "argsecret"} yields
    // "argsecret".
    if (prev_sensitive) out.push_back(arg);
    if (t.find("authorization:") != std::string::npos || t.find("bearer ") != std::string::npos ||
        t.starts_with("sk-")) {
      out.push_back(arg);
      // For "Authorization: Bearer argbearer", both the whole argument and "argbearer" are
      // collected, so either form in a message is hidden.
      if (auto b = t.find("bearer "); b != std::string::npos) {
        out.emplace_back(trim(std::string_view(arg).substr(b + 7)));
      }
    }
    // "--token=tokval" yields "tokval"; the key keeps its dashes here, which both tests tolerate,
    // one by substring search and the other by stripping dashes.
    if (auto eq = arg.find('='); eq != std::string::npos) {
      std::string_view key = std::string_view(arg).substr(0, eq);
      if (looksSecretName(key) || isSensitiveArgFlag(key)) out.push_back(arg.substr(eq + 1));
    }
    // The flag name, without dashes and without any "=value", decides whether the next argument is
    // a secret.
    std::string flag(strip_dashes(t));
    if (auto eq = flag.find('='); eq != std::string::npos) flag.resize(eq);
    prev_sensitive = isSensitiveArgFlag(flag);
  }
  return out;
}

}  // namespace

// Short names must match exactly, the rest by substring: "access_token" and "X-Api-Key" count,
// "keyboard" does not.
bool looksSecretName(std::string_view name) {
  std::string n = lower(name);
  if (n == "key" || n == "auth" || n == "authorization") return true;
  for (std::string_view part : {"token", "secret", "api_key", "api-key", "apikey", "password", "credential", "signature"}) {
    if (n.find(part) != std::string::npos) return true;
  }
  return false;
}

bool isSensitiveArgFlag(std::string_view flag) {
  std::string f = lower(strip_dashes(flag));
  if (f == "h" || f == "auth" || f == "header" || f == "headers" || f == "authorization") return true;
  return looksSecretName(f);
}

// A sensitive flag makes the next argument secret whatever it holds, so {"x", "-H"} is clean only
// because nothing follows. A bare argument such as "--password" counts on its own.
bool ArgsContainSecret(const std::vector<std::string>& args) {
  bool prev_sensitive = false;
  for (const auto& arg : args) {
    if (prev_sensitive) return true;
    std::string t = lower(trim(arg));
    if (t.find("authorization:") != std::string::npos || t.find("bearer ") != std::string::npos ||
        t.starts_with("sk-") || looksSecretName(arg)) {
      return true;
    }
    if (auto eq = arg.find('='); eq != std::string::npos && looksSecretName(std::string_view(arg).substr(0, eq))) {
      return true;
    }
    std::string flag(strip_dashes(t));
    if (auto eq = flag.find('='); eq != std::string::npos) flag.resize(eq);
    prev_sensitive = isSensitiveArgFlag(flag);
  }
  return false;
}

// Any non-empty header or env value counts whatever its name; query parameters count only by name;
// arguments follow ArgsContainSecret.
bool SecretSet(const MCPServerConfig& s) {
  for (const auto& [k, v] : s.headers) {
    if (!v.empty()) return true;
  }
  for (const auto& [k, v] : s.env) {
    if (!v.empty()) return true;
  }
  if (auto u = parse_url(s.url)) {
    for (const auto& [name, value] : parse_query(u->raw_query)) {
      if (looksSecretName(name)) return true;
    }
  }
  return ArgsContainSecret(s.args);
}

// A bearer Authorization header wins over API-key headers in any order; any other non-empty map is
// "custom".
std::string AuthType(const std::map<std::string, std::string>& headers) {
  for (const auto& [k, v] : headers) {
    if (lower(k) == "authorization" && lower(trim(v)).starts_with("bearer ")) return "bearer";
  }
  for (const auto& [k, v] : headers) {
    std::string n = lower(trim(k));
    if (n == "api-key" || n == "x-api-key" || n == "x-goog-api-key") return "api_key";
  }
  return headers.empty() ? "none" : "custom";
}

Result<MCPServerConfig> ResolveKeepSecrets(const MCPServerConfig& next, const MCPServerConfig& old) {
  MCPServerConfig out = next;
  std::optional<std::string> first_kept;  // the field of the first stored value taken over
  auto kept = [&](std::string_view field) {
    if (!first_kept) first_kept = std::string(field);
  };

  // 1. Query values of the URL.
  if (auto nu = parse_url(next.url); nu && next.url.find(kKeepPlaceholder) != std::string::npos) {
    // The URL step runs only if the placeholder appears anywhere in the new URL, but only query
    // values exactly equal to it are replaced. A placeholder in the path or inside a longer value
    // stays as typed.
    auto ou = parse_url(old.url);
    if (!ou) return runtime::fail(keep_error("url", "保留 URL 凭据缺少旧值"));
    QueryParams params = parse_query(nu->raw_query);
    QueryParams old_params = parse_query(ou->raw_query);
    std::map<std::string, size_t> seen;
    bool replaced = false;
    for (auto& [name, value] : params) {
      // Repeated names match by occurrence: the second "key=__KEEP__" takes the second old "key"
      // value.
      size_t position = seen[name]++;
      if (value != kKeepPlaceholder) continue;
      std::optional<std::string> stored;
      size_t at = 0;
      for (const auto& [oname, ovalue] : old_params) {
        if (oname != name) continue;
        if (at++ == position) {
          stored = ovalue;
          break;
        }
      }
      if (!stored) return runtime::fail(keep_error("url", "保留 URL 凭据 " + name + " 没有旧值"));
      value = *stored;
      replaced = true;
    }
    // The query is re-encoded only when a value was replaced, and only then is the url field
    // recorded as kept.
    if (replaced) {
      nu->raw_query = encode_query(params);
      kept("url");
    }
    out.url = nu->to_string();
  }

  // 2. Headers, falling back to a name that differs only in case.
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : next.headers) {
    if (value != kKeepPlaceholder) {
      headers[name] = value;
      continue;
    }
    // Exact name first, then a case-blind search: a new "authorization" takes the old
    // "Authorization" value under the new spelling.
    auto it = old.headers.find(name);
    if (it == old.headers.end()) {
      it = std::find_if(old.headers.begin(), old.headers.end(),
                        [&](const auto& entry) { return lower(entry.first) == lower(name); });
    }
    if (it == old.headers.end()) return runtime::fail(keep_error("headers", "保留字段 " + name + " 没有旧值"));
    headers[name] = it->second;
    kept("headers");
  }
  out.headers = std::move(headers);

  // 3. Environment, names compared exactly.
  std::map<std::string, std::string> env;
  for (const auto& [name, value] : next.env) {
    if (value != kKeepPlaceholder) {
      env[name] = value;
      continue;
    }
    // Env names must match exactly: "API_KEY" does not find "api_key".
    auto it = old.env.find(name);
    if (it == old.env.end()) return runtime::fail(keep_error("env", "保留字段 " + name + " 没有旧值"));
    env[name] = it->second;
    kept("env");
  }
  out.env = std::move(env);

  // 4. Arguments by position.
  for (size_t i = 0; i < out.args.size(); ++i) {
    // By index, not by content: a placeholder at index 1 takes old.args[1] even if the arguments
    // before it changed.
    if (out.args[i] != kKeepPlaceholder) continue;
    if (i >= old.args.size()) return runtime::fail(keep_error("args", "保留参数不存在"));
    out.args[i] = old.args[i];
    kept("args");
  }

  // A stored credential must not travel to a new host or program the user just typed in.
  if (first_kept && !same_destination(next, old)) {
    // Checked after all four steps, so the error names the first field that took a stored value.
    // With nothing kept, any change of destination is accepted.
    return runtime::fail(keep_error(*first_kept, "连接目标已变更，请重新填写凭据"));
  }
  return out;
}

std::string SanitizeText(std::string text, const ServerConfig& s) {
  for (const auto& [name, value] : s.headers) {
    // An empty header value would match nothing, so it is skipped before the bearer split.
    if (value.empty()) continue;
    replace_all(text, value);
    std::string_view v = trim(value);
    // "Bearer tok123" hides the whole value first, then "tok123" alone; the whole-value pass turns
    // "Bearer tok123" into one marker.
    if (lower(v).starts_with("bearer ")) replace_all(text, trim(v.substr(7)));
  }
  for (const auto& [name, value] : s.env) replace_all(text, value);
  if (auto u = parse_url(s.url)) {
    std::vector<std::string> raw_values;
    std::string_view raw = u->raw_query;
    while (!raw.empty()) {
      size_t amp = raw.find('&');
      std::string_view pair = raw.substr(0, amp);
      raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
      // Values are hidden both raw and decoded, so "sig=a%2Fb" hides "a%2Fb" and "a/b"; a pair
      // without "=" has no value.
      if (auto eq = pair.find('='); eq != std::string_view::npos) raw_values.emplace_back(pair.substr(eq + 1));
    }
    for (const auto& [name, value] : parse_query(u->raw_query)) replace_all(text, value);
    for (const auto& value : raw_values) replace_all(text, value);
  }
  for (const auto& value : secret_arg_values(s.args)) replace_all(text, value);

  // Cut by characters, not bytes, so no UTF-8 sequence is split.
  size_t chars = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // The check comes before decoding, so exactly kMaxErrorChars characters remain: 600 characters
    // become 500 plus "…", and exactly 500 are left uncut.
    if (chars == kMaxErrorChars) {
      text.resize(pos);
      text += "…";
      break;
    }
    auto cp = runtime::decode_utf8(std::string_view(text).substr(pos));
    // A byte that does not decode advances by one and counts as one character.
    pos += cp ? cp->second : 1;
    ++chars;
  }
  return text;
}

std::string SanitizeError(const Error* err, const ServerConfig& s) {
  // A null error gives the empty string.
  if (!err) return "";
  return SanitizeText(err->message(), s);
}

}  // namespace quillary::mcp
