// The server's relay state: applying the account's relay credentials, the relay channel and its
// throttled model-list refresh, the state shown to the user, and setting the user's own keys
// aside while the relay stands in for them.

#include <nlohmann/json.hpp>

#include "account/session_store.h"
#include "runtime/file.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/server.h"
#include "server/upstream_models.h"

namespace quillary::server {
namespace {

// Nanoseconds since the epoch, the unit in which relayRefreshAt_ stores the last refresh.
std::int64_t unixNanos(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Whole seconds in UTC; fractions are dropped, and the 20-character result fits the buffer.
std::string rfc3339UTC(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

std::chrono::system_clock::time_point Server::wallNow() const { return now(); }

// While a relay channel exists it replaces every configured channel, unless the config reports
// EnvEscaped.
std::vector<config::ChannelConfig> Server::EffectiveChannels(const config::Config& cfg) const {
  if (auto ch = relayCh_.load(); ch && !cfg.EnvEscaped()) return {*ch};
  return cfg.llm.channels;
}

// Reloads from a fresh config snapshot; a failure is only logged, with failureText as the message.
void Server::runReload(std::string_view failureText) {
  if (!reloadFn_) return;
  auto [cfg, memory] = snapshotConfig();
  if (auto r = reloadFn_(cfg); !r) runtime::logger().warn(failureText, {runtime::kv("err", r.error())});
}

// The timeout is read under configMu_ and the fetch runs outside it. Without a fetcher, or after a
// failed fetch, the channel is built from an empty list. An empty channel gets the default model
// as its only entry. The error returned is the fetch error, or the empty-list error when the fetch
// succeeded and there is still no model.
std::pair<config::ChannelConfig, std::optional<runtime::Error>> Server::buildRelayChannel(
    const relay::RelayCreds& creds, const std::string& defaultModel) {
  std::chrono::seconds timeout;
  {
    std::lock_guard lock(configMu_);
    timeout = cfg_->llm.relay_models.LoginTimeout();
  }
  std::optional<runtime::Error> fetchErr;
  std::vector<relay::RelayModel> list;
  if (relayModelFetch_) {
    auto ctx = runtime::Context().with_timeout(timeout);
    auto fetched = relayModelFetch_(ctx, relay::relayAPIBase(creds.BaseURL), creds.APIToken);
    if (fetched) {
      list = std::move(*fetched);
    } else {
      fetchErr = fetched.error();
      runtime::logger().warn("中转模型列表拉取失败,退回全局默认模型", {runtime::kv("err", fetched.error())});
    }
  }
  auto ch = relay::relayChannelFromList(creds, list);
  if (ch.models.empty() && !defaultModel.empty()) {
    config::ChannelModelConfig entry;
    entry.id = defaultModel;
    ch.models.push_back(std::move(entry));
  }
  if (!fetchErr && ch.models.empty()) fetchErr = relay::relayListEmptyError();
  return {std::move(ch), std::move(fetchErr)};
}

// Credentials with both a base URL and a token build a relay channel. Before the local keys are
// set aside, the call records the model status, fixes the default model and stamps the refresh
// time, so the refresh TTL counts from this login. Incomplete credentials drop the channel. Null
// credentials clear everything and restore the local keys. Each completed path then reloads and,
// when a callback is set, marks a retrieval restart before notifying it.
void Server::applyRelayCreds(std::shared_ptr<const relay::RelayCreds> creds) {
  if (creds) {
    relayCreds_.store(creds);
    if (!creds->BaseURL.empty() && !creds->APIToken.empty()) {
      std::string model;
      {
        std::lock_guard lock(configMu_);
        model = cfg_->llm.model;
      }
      auto [ch, err] = buildRelayChannel(*creds, model);
      // A logout (or another login) during the fetch wins: its state stays.
      if (relayCreds_.load() != creds) return;
      relayCh_.store(std::make_shared<const config::ChannelConfig>(std::move(ch)));
      if (err) setRelayModelsFailure(*err, false);
      else setRelayModelsSuccess(now());
      fixupDefaultModel();
      relayRefreshAt_.store(unixNanos(now()));
      clearLocalCredentials();
    } else {
      relayCh_.store(nullptr);
      setRelayAuthWarning("");
    }
  } else {
    bool hadCreds = relayCreds_.exchange(nullptr) != nullptr;
    relayCh_.store(nullptr);
    clearRelayModelsState();
    (void)hadCreds;
    restoreLocalCredentials();
  }
  runReload("凭据变化后 provider 重建失败(沿用旧依赖)");
  if (onCredsChange_) {
    MarkRAGRestart();
    onCredsChange_(relayCreds_.load());
  }
}

// Runs under configMu_. The current model is kept if any effective channel resolves it. Otherwise
// one named model is chosen when offered, else the first model of the first channel. The change is
// written to disk only when the config has a source path, and the reload runs only after a
// successful save.
void Server::fixupDefaultModel() {
  std::lock_guard lock(configMu_);
  if (cfg_->EnvEscaped()) return;
  auto channels = EffectiveChannels(*cfg_);
  if (channels.empty() || channels[0].models.empty()) return;
  if (cfg_->ResolveModelIn(channels, "", cfg_->llm.model)) return;
  if (cfg_->ResolveModelIn(channels, "", "deepseek-v4-pro")) cfg_->llm.model = "deepseek-v4-pro";
  else cfg_->llm.model = channels[0].models[0].id;
  auto saved = cfg_->SourcePath().empty() ? runtime::Result<void>{} : config::Save(*cfg_);
  if (saved && reloadFn_) saved = reloadFn_(*cfg_);
  if (!saved) runtime::logger().warn("默认模型回落落盘失败(内存态已生效)", {runtime::kv("err", saved.error())});
}

// Refreshes are serialised by relayRefreshMu_. Without force, a call inside the TTL returns early:
// with a 600 s TTL, a call 300 s after the last stamp does nothing.
void Server::refreshRelayChannel(bool force) {
  {
    std::lock_guard lock(configMu_);
    if (cfg_->EnvEscaped()) return;
  }
  auto creds = relayCreds_.load();
  if (!creds || creds->BaseURL.empty() || creds->APIToken.empty() || !relayModelFetch_) return;
  std::lock_guard refresh(relayRefreshMu_);
  std::chrono::seconds ttl, timeout;
  {
    std::lock_guard lock(configMu_);
    ttl = cfg_->llm.relay_models.RefreshTTL();
    timeout = cfg_->llm.relay_models.RefreshTimeout();
  }
  auto nowNs = unixNanos(now());
  if (!force && nowNs - relayRefreshAt_.load() < std::chrono::duration_cast<std::chrono::nanoseconds>(ttl).count()) {
    return;
  }
  // The stamp is written before fetching, so a failed fetch also waits a full TTL, and a caller
  // queued on the mutex sees the new stamp.
  relayRefreshAt_.store(nowNs);
  auto ctx = runtime::Context().with_timeout(timeout);
  auto list = relayModelFetch_(ctx, relay::relayAPIBase(creds->BaseURL), creds->APIToken);
  // Credentials removed or replaced meanwhile: this answer belongs to an ended session.
  if (relayCreds_.load() != creds) return;
  if (!list) {
    // A banned account is logged out entirely instead of being marked stale.
    if (list.error().is(relay::kRelayUserBannedCode)) {
      blockRelayUser(std::string(relay::kRelayUserBannedCode));
      runtime::logger().warn("账号中转已停用，停止模型列表刷新", {runtime::kv("err", list.error())});
      return;
    }
    runtime::logger().warn("中转模型白名单刷新失败,沿用旧快照", {runtime::kv("err", list.error())});
    setRelayModelsFailure(list.error(), true);
    return;
  }
  auto ch = relay::relayChannelFromList(*creds, *list);
  // An empty list keeps the previous channel, just as a failed fetch does.
  if (ch.models.empty()) {
    runtime::logger().warn("中转模型列表为空,沿用旧快照");
    setRelayModelsFailure(relay::relayListEmptyError(), true);
    return;
  }
  relayCh_.store(std::make_shared<const config::ChannelConfig>(std::move(ch)));
  setRelayModelsSuccess(now());
  runReload("中转模型刷新后 provider 重建失败(沿用旧依赖)");
}

// Resets failure type and proxy names along with the status, and clears any auth warning.
void Server::setRelayModelsSuccess(std::chrono::system_clock::time_point t) {
  std::lock_guard lock(relayModelsMu_);
  relayModels_ = {"ready", t, "", {}};
  relayAuthWarn_.clear();
}

void Server::setRelayModelsFailure(const runtime::Error& err, bool keepSnapshot) {
  auto proxies = relay::relayProxyEnvNames();
  std::lock_guard lock(relayModelsMu_);
  // "stale" needs both keepSnapshot and an earlier success; a failure at login, or one before any
  // success, is always "fallback".
  relayModels_.Status = keepSnapshot && relayModels_.LastSuccessAt ? "stale" : "fallback";
  relayModels_.FailureType = relay::classifyRelayModelsFailure(&err);
  relayModels_.ProxyEnv = proxies;
  relayAuthWarn_ = relay::relayProxyModelWarning(proxies);
}

void Server::clearRelayModelsState() {
  std::lock_guard lock(relayModelsMu_);
  relayModels_ = {};
  relayAuthWarn_.clear();
}

void Server::setRelayAuthWarning(std::string text) {
  std::lock_guard lock(relayModelsMu_);
  relayAuthWarn_ = std::move(text);
}

// The two locks are taken one after the other, never together. A "ready" state older than the TTL
// is shown as "stale", and an empty status, as left by clearRelayModelsState, is shown as "ready".
nlohmann::ordered_json Server::relayModelsInfo() const {
  relay::RelayModelsState state;
  {
    std::lock_guard lock(relayModelsMu_);
    state = relayModels_;
  }
  std::chrono::seconds ttl;
  {
    std::lock_guard lock(configMu_);
    ttl = cfg_->llm.relay_models.RefreshTTL();
  }
  if (state.Status == "ready" && state.LastSuccessAt && now() - *state.LastSuccessAt >= ttl) state.Status = "stale";
  nlohmann::ordered_json view{{"status", state.Status.empty() ? "ready" : state.Status}};
  if (state.LastSuccessAt) view["last_success_at"] = rfc3339UTC(*state.LastSuccessAt);
  if (!state.FailureType.empty()) view["failure_type"] = state.FailureType;
  if (!state.ProxyEnv.empty()) view["proxy_env"] = state.ProxyEnv;
  if (auto w = relay::relayProxyModelWarning(state.ProxyEnv); !w.empty()) view["warning"] = w;
  return view;
}

// An auth warning takes precedence over the warning derived from the models state.
std::string Server::relayWarning() const {
  {
    std::lock_guard lock(relayModelsMu_);
    if (!relayAuthWarn_.empty()) return relayAuthWarn_;
  }
  auto view = relayModelsInfo();
  return runtime::value_or<std::string>(view, "warning", "");
}

// applyRelayCreds(nullptr) clears the models state, so the fallback state and blocked message are
// written after it, where they remain.
void Server::blockRelayUser(const std::string& code) {
  if (cloudSession_) cloudSession_->Clear();
  applyRelayCreds(nullptr);
  std::lock_guard lock(relayModelsMu_);
  relayModels_ = {"fallback", std::nullopt, code, {}};
  relayAuthWarn_ = relay::relayUserBlockedMessage(code);
}

}  // namespace quillary::server
