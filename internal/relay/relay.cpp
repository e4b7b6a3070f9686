/*
 * Pure rules for the account relay. They build the chat channel from a fetched model list,
 * filtering out non-chat models by the configured embedding and rerank ids and by name. They map
 * fetch errors to short failure classes by walking the error's code and payload chain. They also
 * produce the user-facing proxy and blocked-account texts.
 */
#include "relay/relay.h"

#include <re2/re2.h>

#include <cstdlib>

#include "runtime/context.h"

namespace quillary::relay {

std::string relayAPIBase(std::string_view base) {
  std::string out(base);
  if (!out.empty() && out.back() == '/') out.pop_back();
  if (out.size() < 3 || !out.ends_with("/v1")) out += "/v1";
  return out;
}

bool chatCapable(std::string_view id, const RelayCreds* creds) {
  if (creds && (id == creds->EmbeddingModel || id == creds->RerankModel)) return false;
  // The match is case-insensitive and unanchored except for "text-embedding". "bge" counts only
  // when followed by '-' or '/', so "bge-m3" is left out but "bgex" is kept.
  static const RE2 notChat("(?i)embed|rerank|bge[-/]|^text-embedding|ocr");
  return !RE2::PartialMatch(id, notChat);
}

config::ChannelConfig relayChannelFromList(const RelayCreds& creds, const std::vector<RelayModel>& models) {
  config::ChannelConfig ch;
  ch.name = std::string(kRelayChannelName);
  ch.base_url = relayAPIBase(creds.BaseURL);
  ch.api_key = creds.APIToken;
  for (const auto& m : models) {
    if (!chatCapable(m.id, &creds)) continue;
    config::ChannelModelConfig entry;
    entry.id = m.id;
    entry.discovered_efforts = m.efforts;
    ch.models.push_back(std::move(entry));
  }
  return ch;
}

runtime::Error relayListEmptyError() {
  return runtime::Error::coded(std::string(kRelayListEmptyCode), "relay model list empty");
}

std::string classifyRelayModelsFailure(const runtime::Error* err) {
  if (!err) return "";
  // Deadline is tested before every other class, so a timeout that is also wrapped with another
  // code still reports "timeout".
  if (err->is(runtime::kDeadlineCode) || err->message().find("Timeout was reached") != std::string::npos) {
    return "timeout";
  }
  if (err->is(kRelayUserBannedCode)) return "relay_user_banned";
  // as<> searches the whole cause chain, so a wrapped status of 502 still yields "http_502".
  if (const auto* status = err->as<RelayHTTPStatus>()) return "http_" + std::to_string(status->code);
  if (err->is(kRelayListEmptyCode)) return "empty";
  if (err->is(runtime::kCanceledCode)) return "canceled";
  return "network";
}

std::vector<std::string> relayProxyEnvNames() {
  std::vector<std::string> names;
  for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    const char* v = std::getenv(name);
    if (!v) continue;
    std::string_view s(v);
    // A variable that is set but blank counts as unset.
    if (s.find_first_not_of(" \t\r\n\v\f") != std::string_view::npos) names.emplace_back(name);
  }
  return names;
}

namespace {
std::string joinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " / ") + n;
  return out;
}
}  // namespace

std::string relayProxyHint(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  // Names are joined with " / " inside the hint. An empty list gives no text, so callers can print
  // the result unconditionally.
  return "检测到系统代理（" + joinNames(names) + "），可能劫持中转入口。";
}

std::string relayProxyModelWarning(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  return "检测到系统代理（" + joinNames(names) + "），可能劫持中转入口；模型列表未同步。请检查代理设置后重试。";
}

std::string relayUserBlockedMessage(std::string_view code) {
  if (code == "relay_user_banned") return "账号中转已停用，请联系管理员";
  if (code == "relay_user_disabled") return "账号中转已被禁用，请联系管理员";
  if (code == "relay_user_not_found") return "账号中转不存在，请联系管理员";
  // Any code not listed above falls back to the generic unavailable text.
  return "账号中转不可用，请联系管理员";
}

}  // namespace quillary::relay
