/*
 * Replaces secret parts of MCP server URLs and command-line arguments with the keep placeholder
 * for display, and maps edited arguments back onto the stored ones. `displayMCPURL` masks one URL.
 * `maskArgs` walks an argument list and uses `displayMCPURL` for URL-like arguments.
 * `restoreMaskedArgs` runs `maskArgs` over the stored arguments and compares the result position
 * by position with the returned arguments, to tell unchanged masked copies from edited ones.
 */
#include "server/mcp_mask.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "mcp/secrets.h"
#include "mcp/server_config.h"
#include "mcp/url.h"

namespace quillary::server {
namespace {

constexpr std::string_view kKeep = mcp::kKeepPlaceholder;

// Lowercases byte by byte; the lambda takes `unsigned char` so that bytes above 127 are valid
// input to `std::tolower`.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Removes every leading dash, so "--token", "-token" and "token" all reduce to "token".
std::string_view stripDashes(std::string_view s) {
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  return s;
}

}  // namespace

std::string displayMCPURL(std::string_view url) {
  auto parsed = mcp::parse_url(url);
  if (!parsed || parsed->host.empty()) return "";
  // Any user information that is present, even an empty one, is shown as "redacted".
  if (parsed->userinfo) parsed->userinfo = "redacted";
  if (!parsed->raw_query.empty()) {
    mcp::QueryParams out;
    // Holds the secret names already emitted, so a repeated secret name appears once: "a=1&a=2"
    // with a secret-looking "a" yields a single "a" with the placeholder. Non-secret repeats all
    // stay.
    std::set<std::string> masked;
    for (auto& [name, value] : mcp::parse_query(parsed->raw_query)) {
      if (!mcp::looksSecretName(name)) {
        out.emplace_back(name, value);
      } else if (masked.insert(name).second) {
        out.emplace_back(name, std::string(kKeep));
      }
    }
    parsed->raw_query = mcp::encode_query(out);
  }
  return parsed->to_string();
}

std::vector<std::string> maskArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out = args;
  // Set after a bare sensitive flag such as a separate "--token", so that the following argument,
  // its value, is replaced whole.
  bool maskNext = false;
  for (auto& arg : out) {
    if (maskNext) {
      arg = std::string(kKeep);
      maskNext = false;
      continue;
    }
    if (arg.find("://") != std::string::npos) {
      // An argument that contains "://" but does not parse with a host falls through to the key
      // and prefix checks below.
      if (auto shown = displayMCPURL(arg); !shown.empty()) {
        arg = std::move(shown);
        continue;
      }
    }
    if (auto eq = arg.find('='); eq != std::string::npos) {
      std::string_view key = std::string_view(arg).substr(0, eq);
      if (mcp::looksSecretName(key) || mcp::isSensitiveArgFlag(stripDashes(key))) {
        // The key and "=" stay visible so the viewer can tell which setting is hidden.
        arg = std::string(key) + "=" + std::string(kKeep);
        continue;
      }
    }
    std::string l = lower(arg);
    if (l.find("authorization:") != std::string::npos || l.find("bearer ") != std::string::npos ||
        l.starts_with("sk-")) {
      arg = std::string(kKeep);
      continue;
    }
    // Trimming happens before dash stripping, so " --flag " is recognised the same as "--flag".
    std::string_view flag = stripDashes(trimSpace(arg));
    if (!flag.empty() && mcp::isSensitiveArgFlag(flag)) maskNext = true;
  }
  return out;
}

runtime::Result<void> restoreMaskedArgs(config::MCPServerConfig* next, const config::MCPServerConfig& stored) {
  std::vector<std::string> shown = maskArgs(stored.args);
  for (size_t i = 0; i < next->args.size(); ++i) {
    std::string& arg = next->args[i];
    // Arguments that are exactly the placeholder are left for the usual placeholder resolution,
    // and arguments without it are taken as new values.
    if (arg == kKeep || arg.find(kKeep) == std::string::npos) continue;
    // The comparison is by position: a masked argument moved to another index, or edited around
    // its placeholder, does not match and is refused.
    if (i < shown.size() && shown[i] == arg) {
      arg = std::string(kKeep);
      continue;
    }
    return runtime::fail(
        mcp::ServerValidationError{"args", "keep_not_found", "参数中的 __KEEP__ 无法对应已保存的值,请重新填写"}.error());
  }
  return {};
}

}  // namespace quillary::server
