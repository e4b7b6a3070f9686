/*
 * Drives Load through temporary settings files with a fake environment and state-path function. It
 * checks validation messages, read and decode error pass-through, environment overrides, the
 * environment-made channel and hosted MCP server, service URL defaults with legacy hosts, and
 * state-folder path defaults. It also checks the default accessors on the config sections.
 * load_text writes to a fresh scratch folder on each call, so cases share no files. The last test
 * reads the real process environment and state root, setting and clearing the variables around a
 * single Load call.
 */
#include <stdlib.h>

#include <functional>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/defaults.h"
#include "config/test_files.h"
#include "runtime/file.h"

namespace quillary::config {
namespace {

using testing::env_of;
using testing::kMinimalSettings;
using testing::ScratchDir;
using testing::unanchored;

// The repair hint validate appends after the list of missing fields; channel and resolution errors
// do not carry it.
constexpr const char* kMissingTail = ";修复: cp config/settings.toml.example config/settings.toml 后补齐";

// Defaults to an empty environment and the unanchored state-path function, so relative defaults
// such as "sessions" come back unchanged and no real environment variable is read.
Result<Config> load_text(const std::string& text, std::map<std::string, std::string> env = {},
                         StatePathFn state_path = unanchored) {
  ScratchDir dir;
  return Load(dir.write("settings.toml", text), LoadOptions{env_of(std::move(env)), std::move(state_path)});
}

struct ValidationCase {
  const char* name;
  std::string file;
  std::map<std::string, std::string> env;
  std::string want_error;  // empty: loads
};

TEST(Load, ValidationMessages) {
  // Both channels list model m, so the default model is ambiguous and validation fails.
  const std::string two_channels_with_m = R"(
[server]
port = 1
[llm]
model = "m"
context_window = 10
[[llm.channels]]
name = "a"
base_url = "http://a"
[[llm.channels.models]]
id = "m"
[[llm.channels]]
name = "b"
base_url = "http://b"
[[llm.channels.models]]
id = "m"
)";
  // Prefixes a valid server and llm section, so each case tests only its channel tables.
  auto with_channels = [](const std::string& channels) {
    return std::string("[server]\nport = 1\n[llm]\nmodel = \"m\"\ncontext_window = 10\n") + channels;
  };
  // The cases follow validate's order: required fields, then channel shape, then default-model
  // resolution. The PAPER_PORT row shows the environment is applied before validation. The last
  // row shows an environment channel cannot make up for a missing model.
  const ValidationCase cases[] = {
      {"port missing", "[llm]\nmodel = \"m\"\ncontext_window = 10\n", {},
       std::string("config: 必填字段缺失: server.port") + kMissingTail},
      {"port from environment", "[llm]\nmodel = \"m\"\ncontext_window = 10\n", {{"PAPER_PORT", "9000"}}, ""},
      {"model and window missing", "[server]\nport = 1\n", {},
       std::string("config: 必填字段缺失: llm.model, llm.context_window") + kMissingTail},
      {"all three missing", "", {},
       std::string("config: 必填字段缺失: server.port, llm.model, llm.context_window") + kMissingTail},
      {"negative window passes", "[server]\nport = 1\n[llm]\nmodel = \"m\"\ncontext_window = -1\n", {}, ""},
      {"channel without name", with_channels("[[llm.channels]]\nbase_url = \"http://x\"\n"), {},
       "config: llm.channels[0].name 不能为空"},
      {"second channel without name",
       with_channels("[[llm.channels]]\nname = \"a\"\nbase_url = \"http://x\"\n[[llm.channels.models]]\nid = \"m\"\n"
                     "[[llm.channels]]\nbase_url = \"http://y\"\n"),
       {}, "config: llm.channels[1].name 不能为空"},
      {"duplicate channel", with_channels("[[llm.channels]]\nname = \"a\"\nbase_url = \"http://x\"\n"
                                          "[[llm.channels]]\nname = \"a\"\nbase_url = \"http://y\"\n"),
       {}, "config: llm.channels 渠道名重复: \"a\""},
      {"channel without base_url", with_channels("[[llm.channels]]\nname = \"a\"\n"), {},
       "config: llm.channels[\"a\"].base_url 不能为空"},
      {"entry without id",
       with_channels("[[llm.channels]]\nname = \"a\"\nbase_url = \"http://x\"\n[[llm.channels.models]]\nid = \"m\"\n"
                     "[[llm.channels.models]]\ncontext_window = 5\n"),
       {}, "config: llm.channels[\"a\"].models[1].id 不能为空"},
      {"default model in no channel",
       with_channels("[[llm.channels]]\nname = \"a\"\nbase_url = \"http://x\"\n[[llm.channels.models]]\nid = \"x\"\n"),
       {}, "config: 全局默认模型 \"m\" 不可解析: 任何渠道下都无模型 \"m\""},
      {"default model in two channels", two_channels_with_m, {},
       "config: 全局默认模型 \"m\" 不可解析: 模型 \"m\" 在多个渠道下存在,请求须带 channel 消歧"},
      {"environment channel without model",
       "[server]\nport = 1\n[llm]\ncontext_window = 10\n", {{"PAPER_LLM_BASE_URL", "http://env"}},
       std::string("config: 必填字段缺失: llm.model") + kMissingTail},
  };
  for (const auto& c : cases) {
    // Labels every failure inside this iteration with the case name.
    SCOPED_TRACE(c.name);
    auto cfg = load_text(c.file, c.env);
    if (c.want_error.empty()) {
      EXPECT_TRUE(cfg.has_value()) << cfg.error().message();
    } else {
      // ASSERT_FALSE leaves the test on failure, so error() is never read from a successful
      // result.
      ASSERT_FALSE(cfg.has_value());
      EXPECT_EQ(cfg.error().message(), c.want_error);
    }
  }
}

// kMinimalSettings makes gpt-4o the default model, and the added channel lists no models, so
// resolution fails. Its message must survive as the cause beneath the config prefix.
TEST(Load, UnresolvableDefaultKeepsResolutionErrorAsCause) {
  auto cfg = load_text(std::string(kMinimalSettings) +
                       "[[llm.channels]]\nname = \"a\"\nbase_url = \"http://x\"\n");
  ASSERT_FALSE(cfg.has_value());
  ASSERT_NE(cfg.error().cause(), nullptr);
  EXPECT_EQ(cfg.error().cause()->message(), "任何渠道下都无模型 \"gpt-4o\"");
}

TEST(Load, ReadAndDecodeFailuresComeBackUnchanged) {
  ScratchDir dir;
  // A missing file reports read_file's not-found code rather than a config message.
  auto missing = Load((dir.path() / "none.toml").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is(runtime::kNotFoundCode));

  auto syntax = load_text("[server\nport = 1\n");
  ASSERT_FALSE(syntax.has_value());
  // rfind at position 0 tests that the message starts with the TOML line prefix.
  EXPECT_EQ(syntax.error().message().rfind("toml: line 1", 0), 0u) << syntax.error().message();

  auto wrong_type = load_text("[server]\nport = \"8080\"\n[llm]\nmodel = \"m\"\ncontext_window = 10\n");
  ASSERT_FALSE(wrong_type.has_value());
  EXPECT_EQ(wrong_type.error().message(),
            "toml: line 2 (last key \"server.port\"): incompatible types: TOML value has type string; destination "
            "has type integer");

  // A number among strings in a list fails, and the error names the dotted key path of that list.
  auto wrong_list = load_text(std::string(kMinimalSettings) +
                              "[[llm.channels]]\nname = \"a\"\nbase_url = \"u\"\n[[llm.channels.models]]\n"
                              "id = \"gpt-4o\"\nefforts = [\"low\", 3]\n");
  ASSERT_FALSE(wrong_list.has_value());
  EXPECT_NE(wrong_list.error().message().find("llm.channels.models.efforts"), std::string::npos);
}

// Malformed values around secret-looking text must not be echoed in decode errors, since the file
// holds API keys.
TEST(Load, DecodeErrorsDoNotQuoteValues) {
  const char* files[] = {
      "[llm]\napi_key = 123456789sk-secret\n",
      "[llm]\napi_key = tsk-secret\n",
      "[llm]\napi_key = \"sk-secret\nrest\"\n",
      "[llm]\napi_key = 2024-13sk-secret\n",
  };
  for (const char* file : files) {
    auto cfg = load_text(file);
    ASSERT_FALSE(cfg.has_value()) << file;
    EXPECT_EQ(cfg.error().message().find("sk-"), std::string::npos) << cfg.error().message();
    EXPECT_EQ(cfg.error().message().find("secret"), std::string::npos) << cfg.error().message();
  }
}

TEST(Load, UnknownKeysAndTablesAreIgnored) {
  // Unknown keys and tables load without error; the port check shows the known values still
  // decode.
  auto cfg = load_text(std::string(kMinimalSettings) + "extra = 1\n[unknown]\nkey = \"v\"\n");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->server.port, 8080);
}

TEST(Load, IntegerAcceptedWhereFloatExpected) {
  // An integer TOML value decodes into a floating-point field as 1.0.
  auto cfg = load_text(std::string(kMinimalSettings) + "[chat]\ncompact_trigger_ratio = 1\n");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->chat.compact_trigger_ratio, 1.0);
}

// A row holds one variable, its value, a getter that renders the affected field as text, and the
// expected text. Integers go through std::to_string, so every row compares strings.
struct EnvCase {
  const char* var;
  const char* value;
  std::function<std::string(const Config&)> field;
  std::string want;
};

TEST(Load, EnvironmentOverrides) {
  auto num = [](std::int64_t v) { return std::to_string(v); };
  // Each row loads the minimal file with one variable set. The fallback rows expect the file's own
  // values, 8080 for the port and gpt-4o for the model, when the variable is empty or unparsable.
  const EnvCase cases[] = {
      {"PAPER_HOST", "0.0.0.0", [](const Config& c) { return c.server.host; }, "0.0.0.0"},
      {"PAPER_PORT", "9001", [&](const Config& c) { return num(c.server.port); }, "9001"},
      {"PAPER_WPS_ADDON_DIR", "wps", [](const Config& c) { return c.server.wps_addon_dir; }, "wps"},
      {"PAPER_LAUNCHER_DIR", "launch", [](const Config& c) { return c.server.launcher_dir; }, "launch"},
      {"PAPER_LLM_MODEL", "gpt-5", [](const Config& c) { return c.llm.model; }, "gpt-5"},
      {"PAPER_LLM_CONTEXT_WINDOW", "4096", [&](const Config& c) { return num(c.llm.context_window); }, "4096"},
      {"PAPER_RELAY_MODELS_LOGIN_TIMEOUT_SEC", "5",
       [&](const Config& c) { return num(c.llm.relay_models.login_timeout_sec); }, "5"},
      {"PAPER_RELAY_MODELS_REFRESH_TIMEOUT_SEC", "6",
       [&](const Config& c) { return num(c.llm.relay_models.refresh_timeout_sec); }, "6"},
      {"PAPER_RELAY_MODELS_REFRESH_TTL_SEC", "7",
       [&](const Config& c) { return num(c.llm.relay_models.refresh_ttl_sec); }, "7"},
      {"PAPER_EMBEDDING_API_KEY", "ek", [](const Config& c) { return c.embedding.api_key; }, "ek"},
      {"PAPER_EMBEDDING_BASE_URL", "http://e", [](const Config& c) { return c.embedding.base_url; }, "http://e"},
      {"PAPER_EMBEDDING_MODEL", "bge", [](const Config& c) { return c.embedding.model; }, "bge"},
      {"PAPER_RAG_DATA_DIR", "/data", [](const Config& c) { return c.rag.data_dir; }, "/data"},
      {"PAPER_RAG_DB_PATH", "/db", [](const Config& c) { return c.rag.db_path; }, "/db"},
      {"PAPER_RAG_SERVICE_URL", "http://127.0.0.1:8002", [](const Config& c) { return c.rag.service_url; },
       "http://127.0.0.1:8002"},
      {"PAPER_ACCOUNT_SERVER_URL", "https://acct.test", [](const Config& c) { return c.account.server_url; },
       "https://acct.test"},
      {"PAPER_ACCOUNT_SESSION_PATH", "/s.json", [](const Config& c) { return c.account.session_path; }, "/s.json"},
      {"PAPER_UPDATE_APP_MANIFEST", "https://u.test/a", [](const Config& c) { return c.update.app_manifest; },
       "https://u.test/a"},
      {"PAPER_UPDATE_RAG_MANIFEST", "https://u.test/r", [](const Config& c) { return c.update.rag_manifest; },
       "https://u.test/r"},
      {"PAPER_UPDATE_WEB_MANIFEST", "https://u.test/w", [](const Config& c) { return c.update.web_manifest; },
       "https://u.test/w"},
      {"PAPER_UPDATE_TUNING_MANIFEST", "https://u.test/t", [](const Config& c) { return c.update.tuning_manifest; },
       "https://u.test/t"},
      // An empty text variable changes nothing.
      {"PAPER_LLM_MODEL", "", [](const Config& c) { return c.llm.model; }, "gpt-4o"},
      // Integers: leading number taken, anything else ignored.
      {"PAPER_PORT", "8090abc", [&](const Config& c) { return num(c.server.port); }, "8090"},
      {"PAPER_PORT", "  +8091", [&](const Config& c) { return num(c.server.port); }, "8091"},
      {"PAPER_PORT", "abc", [&](const Config& c) { return num(c.server.port); }, "8080"},
      {"PAPER_PORT", "-", [&](const Config& c) { return num(c.server.port); }, "8080"},
      {"PAPER_PORT", "99999999999999999999", [&](const Config& c) { return num(c.server.port); }, "8080"},
      {"PAPER_LLM_CONTEXT_WINDOW", "-9223372036854775808", [&](const Config& c) { return num(c.llm.context_window); },
       "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.var) + "=" + c.value);
    // load_text returns a fresh Config per row, so rows cannot affect each other.
    auto cfg = load_text(kMinimalSettings, {{c.var, c.value}});
    ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
    EXPECT_EQ(c.field(*cfg), c.want);
  }
}

// PAPER_LLM_MODEL replaces the file's gpt-4o before the channel is built, so the channel lists
// gpt-5 alone.
TEST(Load, EnvironmentChannelOnlyWithoutConfiguredChannels) {
  const std::map<std::string, std::string> env = {
      {"PAPER_LLM_BASE_URL", "http://env/v1"}, {"PAPER_LLM_API_KEY", "sk-env"}, {"PAPER_LLM_MODEL", "gpt-5"}};
  auto cfg = load_text(kMinimalSettings, env);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_TRUE(cfg->EnvEscaped());
  ASSERT_EQ(cfg->llm.channels.size(), 1u);
  const ChannelConfig& ch = cfg->llm.channels[0];
  EXPECT_EQ(ch.name, "默认");
  EXPECT_EQ(ch.base_url, "http://env/v1");
  EXPECT_EQ(ch.api_key, "sk-env");
  ASSERT_EQ(ch.models.size(), 1u);
  EXPECT_EQ(ch.models[0], ChannelModelConfig{.id = "gpt-5"});  // the final default model, nothing else

  // With configured channels the variable has no effect.
  auto kept = load_text(std::string(kMinimalSettings) + R"(
[[llm.channels]]
name = "a"
base_url = "http://a"
[[llm.channels.models]]
id = "gpt-4o"
[[llm.channels]]
name = "b"
base_url = "http://b"
)",
                        {{"PAPER_LLM_BASE_URL", "http://env/v1"}});
  // The second file channel has no models, yet validation passes because gpt-4o is found only in
  // channel a.
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  // No environment channel was added, so the escape flag stays off.
  EXPECT_FALSE(kept->EnvEscaped());
  ASSERT_EQ(kept->llm.channels.size(), 2u);
  EXPECT_EQ(kept->llm.channels[0].name, "a");
}

// The hosted server is added under its fixed name with http transport and confirmation on. enabled
// is left unset, which IsEnabled reads as enabled.
TEST(Load, HostedMCPServerAddedOnce) {
  auto added = load_text(kMinimalSettings, {{"PAPER_HOSTED_MCP_URL", "https://mcp.test/mcp"}});
  ASSERT_TRUE(added.has_value()) << added.error().message();
  ASSERT_EQ(added->mcp.servers.count("draftmill"), 1u);
  const MCPServerConfig& s = added->mcp.servers.at("draftmill");
  EXPECT_EQ(s, (MCPServerConfig{.transport = "http", .url = "https://mcp.test/mcp", .confirm = true}));
  EXPECT_TRUE(s.IsEnabled());

  // A file entry of the same name wins whole: its URL and disabled flag stay, and no second server
  // appears.
  auto kept = load_text(std::string(kMinimalSettings) +
                            "[mcp.servers.draftmill]\ntransport = \"sse\"\nurl = \"https://own\"\nenabled = false\n",
                        {{"PAPER_HOSTED_MCP_URL", "https://mcp.test/mcp"}});
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  ASSERT_EQ(kept->mcp.servers.size(), 1u);
  EXPECT_EQ(kept->mcp.servers.at("draftmill").url, "https://own");
  EXPECT_FALSE(kept->mcp.servers.at("draftmill").IsEnabled());
}

// Tests the plain defaults first, then legacy hosts from both the file and the environment, then a
// website given in the file.
TEST(Load, ServiceURLDefaultsAndLegacyHosts) {
  auto defaults = load_text(kMinimalSettings);
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->account.server_url, kDefaultAccountServerURL);
  EXPECT_EQ(defaults->update.app_manifest, kDefaultAppManifest);
  EXPECT_EQ(defaults->update.rag_manifest, kDefaultRagManifest);
  EXPECT_EQ(defaults->update.web_manifest, kDefaultWebManifest);
  EXPECT_EQ(defaults->update.tuning_manifest, kDefaultTuningManifest);
  EXPECT_EQ(defaults->server.website, "");  // no default website: the action reports it unset
  // The retrieval service the program starts beside itself, when the file names none.
  EXPECT_EQ(defaults->rag.service_url, kDefaultRAGServiceURL);

  // A legacy host with a subdomain and a port. Given through the environment it is still replaced,
  // since normalization runs after applyEnv.
  const std::string legacy = "https://dl.quillary-legacy.example:8443/ql/app.json";
  auto from_file = load_text(std::string(kMinimalSettings) +
                             "[update]\nweb_manifest = \"" + legacy + "\"\n"
                             "rag_manifest = \"https://notquillary-legacy.example/r.json\"\n"
                             "[account]\nserver_url = \"https://PAPERDESK-CLASSIC.example\"\n",
                             {{"PAPER_UPDATE_APP_MANIFEST", legacy}});
  ASSERT_TRUE(from_file.has_value());
  EXPECT_EQ(from_file->update.app_manifest, kDefaultAppManifest);  // environment values too
  EXPECT_EQ(from_file->update.web_manifest, kDefaultWebManifest);
  // The lookalike domain is not a subdomain of a legacy one, so the file's value survives.
  EXPECT_EQ(from_file->update.rag_manifest, "https://notquillary-legacy.example/r.json");
  // Host matching ignores case, so the upper-case host is still replaced.
  EXPECT_EQ(from_file->account.server_url, kDefaultAccountServerURL);

  auto site = load_text(
      "[server]\nport = 1\nwebsite = \"http://www.quillary-legacy.example/\"\n[llm]\nmodel = \"m\"\ncontext_window = 10\n");
  ASSERT_TRUE(site.has_value()) << site.error().message();
  EXPECT_EQ(site->server.website, kDefaultWebsite);
}

// The anchoring function turns each relative default into a /state/ path; a path the file gives,
// such as skill.dir, stays as written.
TEST(Load, StateDefaultsAnchorEmptyPaths) {
  auto anchored = load_text(std::string(kMinimalSettings) + "[skill]\ndir = \"/my/skills\"\n", {},
                            [](std::string_view rel) { return "/state/" + std::string(rel); });
  ASSERT_TRUE(anchored.has_value());
  EXPECT_EQ(anchored->chat.sessions_dir, "/state/sessions");
  EXPECT_EQ(anchored->chat.system_prompt_path, "/state/config/system_prompt.md");
  EXPECT_EQ(anchored->chat.user_memory_path, "/state/config/user_memory.md");
  EXPECT_EQ(anchored->skill.dir, "/my/skills");
  EXPECT_EQ(anchored->account.session_path, "/state/data/cloud_session.json");

  // With the unanchored function the relative defaults come back unchanged.
  auto relative = load_text(kMinimalSettings);
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(relative->chat.sessions_dir, "sessions");
  EXPECT_EQ(relative->skill.dir, "data/skills");

  // The environment's session path is not replaced by the state default.
  auto env = load_text(kMinimalSettings, {{"PAPER_ACCOUNT_SESSION_PATH", "/env/s.json"}},
                       [](std::string_view rel) { return "/state/" + std::string(rel); });
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(env->account.session_path, "/env/s.json");
}

// A plain load from the file alone records the path Save will write to and leaves the escape flag
// off.
TEST(Load, RecordsItsSourcePath) {
  ScratchDir dir;
  std::string path = dir.write("settings.toml", kMinimalSettings);
  auto cfg = Load(path, LoadOptions{env_of({}), unanchored});
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->SourcePath(), path);
  EXPECT_FALSE(cfg->EnvEscaped());
}

// Checks the OrDefault accessors on an empty Config. Absent values give fixed defaults, explicit
// zeros are returned as set, and a negative TTL falls back to 60 seconds.
TEST(Defaults, MethodsFillAbsentValues) {
  Config c;
  EXPECT_EQ(c.retrieval.TopKOrDefault(), 10);
  EXPECT_EQ(c.retrieval.ReadPageSizeOrDefault(), 10);
  c.retrieval.top_k = 4;
  // The read page size follows top_k once it is set: 4 here instead of 10.
  EXPECT_EQ(c.retrieval.ReadPageSizeOrDefault(), 4);
  EXPECT_DOUBLE_EQ(c.retrieval.SourceLimitOrDefault(), 0.1);
  c.retrieval.source_limit_min_score = 0.0;  // an explicit zero is kept
  EXPECT_DOUBLE_EQ(c.retrieval.SourceLimitOrDefault(), 0.0);
  EXPECT_EQ(c.retrieval.MaxSourcesOrDefault(), 15);
  c.retrieval.max_sources_per_turn = 0;
  EXPECT_EQ(c.retrieval.MaxSourcesOrDefault(), 0);
  EXPECT_EQ(c.chat.UserMemoryMaxRunesOrDefault(), 8000);
  EXPECT_EQ(c.skill.MaxWriteBytesOrDefault(), 524288);
  EXPECT_EQ(c.skill.TrashRetentionDaysOrDefault(), 30);
  EXPECT_TRUE(c.mcp.UserConfigIsEnabled());
  c.mcp.user_config_enabled = false;
  EXPECT_FALSE(c.mcp.UserConfigIsEnabled());
  EXPECT_EQ(c.llm.relay_models.LoginTimeout(), std::chrono::seconds(15));
  EXPECT_EQ(c.llm.relay_models.RefreshTimeout(), std::chrono::seconds(12));
  c.llm.relay_models.refresh_ttl_sec = -3;
  EXPECT_EQ(c.llm.relay_models.RefreshTTL(), std::chrono::seconds(60));
}

TEST(Defaults, UnsetHostListensOnLoopbackOnly) {
  ServerConfig s;
  EXPECT_EQ(s.ListenHost(), "127.0.0.1");
  EXPECT_EQ(s.LocalURLHost(), "127.0.0.1");
  s.host = "0.0.0.0";
  EXPECT_EQ(s.ListenHost(), "0.0.0.0");
  EXPECT_EQ(s.LocalURLHost(), "127.0.0.1");
  s.host = "192.168.1.5";
  EXPECT_EQ(s.LocalURLHost(), "192.168.1.5");
}

// Load with no options reads the process environment and takes the state root from
// PAPER_STATE_ROOT. Both variables are cleared right after the call, before any assertion can stop
// the test.
TEST(Load, DefaultOptionsReadTheProcessEnvironmentAndStateFolder) {
  ScratchDir dir;
  std::string path = dir.write("settings.toml", kMinimalSettings);
  ::setenv("PAPER_LLM_MODEL", "from-process-env", 1);
  ::setenv("PAPER_STATE_ROOT", dir.path().c_str(), 1);
  auto cfg = Load(path);
  ::unsetenv("PAPER_LLM_MODEL");
  ::unsetenv("PAPER_STATE_ROOT");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  EXPECT_EQ(cfg->llm.model, "from-process-env");
  EXPECT_EQ(cfg->chat.sessions_dir, (dir.path() / "sessions").string());
  EXPECT_EQ(cfg->account.session_path, (dir.path() / "data" / "cloud_session.json").string());
}

}  // namespace
}  // namespace quillary::config
