// Load and Save of settings.toml, with the environment overrides and the defaults filled in
// between reading and validation.

#include <charconv>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "config/config.h"
#include "config/defaults.h"
#include "config/legacy.h"
#include "config/model.h"
#include "config/settings_toml.h"
#include "runtime/file.h"
#include "runtime/format.h"
#include "statepath/statepath.h"

namespace quillary::config {
namespace {

// Default lookup over the real process environment. An unset variable gives nullopt, while a set
// but empty one gives an empty string, which setStr then ignores.
std::optional<std::string> process_env(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// Fills a field only when neither the file nor the environment gave it a value; an empty string
// counts as unset.
void setIfEmpty(std::string& target, std::string_view fallback) {
  if (target.empty()) target = std::string(fallback);
}

}  // namespace

// A value overrides the field only when present and non-empty, so a variable set to nothing leaves
// the file's value.
void setStr(std::string& target, const std::optional<std::string>& value) {
  if (value && !value->empty()) target = *value;
}

// Reads a leading, optionally signed decimal integer after whitespace and ignores any tail. For
// example '  +8091' gives 8091 and '8090abc' gives 8090, while 'abc', '-' or a number beyond the
// int64 range leave target unchanged.
void setInt(std::int64_t& target, std::string_view value) {
  if (value.empty()) return;
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == '\n' || value[i] == '\r')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  size_t digits_end = i;
  while (digits_end < value.size() && value[digits_end] >= '0' && value[digits_end] <= '9') ++digits_end;
  if (digits_end == i) return;
  // Parse with the sign attached so the most negative number still fits.
  std::string number = negative ? "-" : "";
  number.append(value.substr(i, digits_end - i));
  std::int64_t parsed = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  if (ec != std::errc() || end != number.data() + number.size()) return;  // out of range: keep the value
  target = parsed;
}

// Overlays environment values onto cfg, then fills service URLs that are still empty with their
// compiled defaults. An empty getenv_in means the process environment is read.
void applyEnv(Config& cfg, const EnvLookup& getenv_in) {
  const EnvLookup getenv = getenv_in ? getenv_in : EnvLookup(process_env);
  auto env_int = [&](std::string_view name, std::int64_t& target) {
    if (auto v = getenv(name)) setInt(target, *v);
  };

  setStr(cfg.server.host, getenv("PAPER_HOST"));
  env_int("PAPER_PORT", cfg.server.port);
  setStr(cfg.server.wps_addon_dir, getenv("PAPER_WPS_ADDON_DIR"));
  setStr(cfg.server.launcher_dir, getenv("PAPER_LAUNCHER_DIR"));
  setStr(cfg.llm.model, getenv("PAPER_LLM_MODEL"));

  // The environment channel is built only when the file declared no channels. It lists the model
  // in effect after PAPER_LLM_MODEL was applied above, so that override must come first. It also
  // sets envEscaped_, which EnvEscaped() reports.
  if (auto base_url = getenv("PAPER_LLM_BASE_URL"); base_url && !base_url->empty() && cfg.llm.channels.empty()) {
    ChannelConfig ch;
    ch.name = std::string(kEnvChannelName);
    ch.base_url = *base_url;
    ch.api_key = getenv("PAPER_LLM_API_KEY").value_or("");
    if (!cfg.llm.model.empty()) {
      ChannelModelConfig entry;
      entry.id = cfg.llm.model;
      ch.models.push_back(std::move(entry));
    }
    cfg.llm.channels.push_back(std::move(ch));
    cfg.envEscaped_ = true;
  }

  env_int("PAPER_LLM_CONTEXT_WINDOW", cfg.llm.context_window);
  env_int("PAPER_RELAY_MODELS_LOGIN_TIMEOUT_SEC", cfg.llm.relay_models.login_timeout_sec);
  env_int("PAPER_RELAY_MODELS_REFRESH_TIMEOUT_SEC", cfg.llm.relay_models.refresh_timeout_sec);
  env_int("PAPER_RELAY_MODELS_REFRESH_TTL_SEC", cfg.llm.relay_models.refresh_ttl_sec);
  setStr(cfg.embedding.api_key, getenv("PAPER_EMBEDDING_API_KEY"));
  setStr(cfg.embedding.base_url, getenv("PAPER_EMBEDDING_BASE_URL"));
  setStr(cfg.embedding.model, getenv("PAPER_EMBEDDING_MODEL"));
  setStr(cfg.rag.data_dir, getenv("PAPER_RAG_DATA_DIR"));
  setStr(cfg.rag.db_path, getenv("PAPER_RAG_DB_PATH"));
  setStr(cfg.rag.service_url, getenv("PAPER_RAG_SERVICE_URL"));
  // The default comes after the override, so it applies only when both the file and
  // PAPER_RAG_SERVICE_URL left the URL empty.
  setIfEmpty(cfg.rag.service_url, kDefaultRAGServiceURL);

  if (auto hosted = getenv("PAPER_HOSTED_MCP_URL"); hosted && !hosted->empty()) {
    // A server of this name in the file wins, even a disabled one; the variable only adds and
    // never replaces.
    if (!cfg.mcp.servers.contains(std::string(kHostedMCPServerName))) {
      MCPServerConfig s;
      s.transport = "http";
      s.url = *hosted;
      s.confirm = true;
      cfg.mcp.servers.emplace(std::string(kHostedMCPServerName), std::move(s));
    }
  }

  setStr(cfg.account.server_url, getenv("PAPER_ACCOUNT_SERVER_URL"));
  setStr(cfg.account.session_path, getenv("PAPER_ACCOUNT_SESSION_PATH"));
  setIfEmpty(cfg.account.server_url, kDefaultAccountServerURL);

  setStr(cfg.update.app_manifest, getenv("PAPER_UPDATE_APP_MANIFEST"));
  setStr(cfg.update.rag_manifest, getenv("PAPER_UPDATE_RAG_MANIFEST"));
  setStr(cfg.update.web_manifest, getenv("PAPER_UPDATE_WEB_MANIFEST"));
  setStr(cfg.update.tuning_manifest, getenv("PAPER_UPDATE_TUNING_MANIFEST"));
  setIfEmpty(cfg.update.app_manifest, kDefaultAppManifest);
  setIfEmpty(cfg.update.rag_manifest, kDefaultRagManifest);
  setIfEmpty(cfg.update.web_manifest, kDefaultWebManifest);
  setIfEmpty(cfg.update.tuning_manifest, kDefaultTuningManifest);
}

// Gives each still-empty path a default under the state folder, falling back to
// statepath::StatePath when no function is given. Load runs this after applyEnv, so a path from
// the environment is kept.
void applyStateDefaults(Config& cfg, const StatePathFn& state_path) {
  auto fill = [&](std::string& target, std::string_view relative) {
    if (!target.empty()) return;
    target = state_path ? state_path(relative) : statepath::StatePath(relative).string();
  };
  fill(cfg.chat.sessions_dir, kDefaultSessionsDir);
  fill(cfg.chat.system_prompt_path, kDefaultSystemPromptPath);
  fill(cfg.chat.user_memory_path, kDefaultUserMemoryPath);
  fill(cfg.skill.dir, kDefaultSkillDir);
  fill(cfg.account.session_path, kDefaultAccountSessionPath);
}

// Collects every missing required field before failing, so one message names them all,
// comma-separated in check order. For the integers only zero counts as missing, so a negative
// context window passes.
Result<void> validate(const Config& cfg) {
  std::vector<std::string> missing;
  if (cfg.server.port == 0) missing.emplace_back("server.port");
  if (cfg.llm.model.empty()) missing.emplace_back("llm.model");
  if (cfg.llm.context_window == 0) missing.emplace_back("llm.context_window");
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) {
      if (!names.empty()) names += ", ";
      names += m;
    }
    return runtime::fail(fmt::format(
        "config: 必填字段缺失: {};修复: cp config/settings.toml.example config/settings.toml 后补齐", names));
  }
  if (auto ok = ValidateChannels(cfg.llm.channels); !ok) return ok;
  // With channels, the global default model must resolve to a single channel. The resolution error
  // is kept as the cause beneath the config message.
  if (!cfg.llm.channels.empty()) {
    auto r = cfg.ResolveModel("", cfg.llm.model);
    if (!r)
      return runtime::fail(r.error().rewrap(fmt::format("config: 全局默认模型 {} 不可解析: {}",
                                                        runtime::quote(cfg.llm.model), r.error().message())));
  }
  return {};
}

// Reads and decodes the file, then applies the environment, legacy normalization and state
// defaults before validating. Along the way it keeps two snapshots in LoadedFrom. Read and decode
// errors are returned unchanged.
Result<Config> Load(const std::string& path, const LoadOptions& options) {
  auto text = runtime::read_file(path, kMaxSettingsFileBytes);
  if (!text) return runtime::fail(text.error());
  auto decoded = decode_settings(*text);
  if (!decoded) return runtime::fail(decoded.error());
  Config cfg = std::move(*decoded);
  cfg.sourcePath_ = path;
  auto loaded = std::make_shared<Config::LoadedFrom>();
  loaded->file = cfg;
  // The plain defaults of what the file left out are written back like its own values; what
  // the environment gives is not.
  applyEnv(loaded->file, [](std::string_view) { return std::optional<std::string>(); });
  normalizeLegacyEndpoints(loaded->file);
  // The caller's environment reaches cfg and later loaded->derived, but never loaded->file.
  applyEnv(cfg, options.getenv);
  normalizeLegacyEndpoints(cfg);
  applyStateDefaults(cfg, options.state_path);
  if (auto ok = validate(cfg); !ok) return runtime::fail(ok.error());
  // derived is taken after validation, so it holds the final values including state defaults; Save
  // passes both snapshots to encode_for_file.
  loaded->derived = cfg;
  cfg.loadedFrom_.loaded = std::move(loaded);
  return cfg;
}

// Copies LoadedFrom instead of editing it, because the shared_ptr is shared by every copy of this
// Config. Only this Config then sees the new derived port.
void Config::OverridePort(std::int64_t port) {
  server.port = port;
  if (!loadedFrom_.loaded) return;
  auto next = std::make_shared<LoadedFrom>(*loadedFrom_.loaded);
  next->derived.server.port = port;
  loadedFrom_.loaded = std::move(next);
}

// Fails without a source path. A loaded Config is encoded against its snapshots; one without them
// is encoded whole.
Result<void> Save(const Config& cfg) {
  if (cfg.SourcePath().empty()) return runtime::fail("config: no source path");
  std::string text;
  if (cfg.loadedFrom_.loaded) {
    auto merged = encode_for_file(cfg, *cfg.loadedFrom_.loaded);
    if (!merged) return runtime::fail(merged.error());
    text = std::move(*merged);
  } else {
    text = encode_settings(cfg);
  }
  // The file carries API keys: owner-only, and replaced whole so a failed write keeps the old one.
  return runtime::write_file_atomic(cfg.SourcePath(), text, std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write);
}

}  // namespace quillary::config
