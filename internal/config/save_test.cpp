/*
 * Tests Save and encode_settings by loading settings from a scratch folder, saving them, then
 * reading the text back or loading it again. The checks cover a full round trip and which values
 * are written or left out. They also cover nested-table indentation and section order, float
 * formatting and the owner-only file mode. Values from the environment, the state folder or a
 * run-only port must never reach the file unless changed after loading. Two tests make the write
 * fail, once through a file size limit and once through a folder in the file's place. They check
 * that the old content survives and that error texts hold no key.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/defaults.h"
#include "config/settings_toml.h"
#include "config/test_files.h"

namespace quillary::config {
namespace {

using testing::env_of;
using testing::kMinimalSettings;
using testing::read_text;
using testing::ScratchDir;

// Every section, optional values set, maps and lists filled, and texts that need escaping.
constexpr const char* kFullSettings = R"(
[server]
host = "0.0.0.0"
port = 18080
wps_addon_dir = "web/wps"
launcher_dir = "web/launcher"
website = "https://site.test/"

[llm]
model = "gpt-5"
max_tokens = 4096
context_window = 128000
temperature = 0.7

[[llm.channels]]
name = "主渠道"
base_url = "https://api.test/v1"
api_key = "sk-\"quoted\"\\back\nline"

[[llm.channels.models]]
id = "gpt-5"
context_window = 400000
vision = true
effort = true
efforts = ["low", "high"]
discovered_efforts = ["minimal"]
effort_map = { low = "minimal", "x y" = "z" }

[[llm.channels.models]]
id = "gpt-4o"
effort = false

[[llm.channels]]
name = "second"
base_url = "https://b.test"

[llm.effort]
low = "l"
high = "h"
max = "m"

[llm.relay_models]
login_timeout_sec = 1
refresh_timeout_sec = 2
refresh_ttl_sec = 3

[embedding]
api_key = "ek"
base_url = "https://emb.test"
model = "bge-m3"
batch_size = 32

[rag]
data_dir = "/data"
db_path = "/data/db"
bm25_path = "/data/bm25"
vector_path = "/data/vec"
service_url = "http://127.0.0.1:8002"
probe_interval_sec = 15
probe_failures = 2
probe_grace_sec = 120
probe_give_up = 3
degraded_failures = 3
restart_grace_sec = 120

[ingest]
max_chunk_tokens = 512
overlap_ratio = 0.1
uploads_dir = "uploads"

[retrieval]
rrf_k = 60
dense_fetch = 50
bm25_fetch = 50
top_k = 8
read_page_size = 5
snippet_runes = 1500
source_limit_min_score = 0.0
max_sources_per_turn = 0

[rerank]
enabled = true
api_key = "rk"
base_url = "https://rr.test"
model = "rr"

[mcp]
user_config_enabled = false
connect_timeout = 10
call_timeout = 20

[mcp.servers.search]
transport = "stdio"
command = "search-server"
args = ["--fast", "a b"]
cwd = "/tmp"
confirm = true
enabled = false
env = { TOKEN = "t", "WITH SPACE" = "v" }

[mcp.servers."网页"]
transport = "streamable-http"
url = "https://mcp.test/mcp"
allow_insecure_private_network = true
headers = { Authorization = "Bearer x" }

[skill]
dir = "/skills"
max_resource_bytes = 10
max_write_bytes = 20
trash_retention_days = 7

[wps]
word_max_chars = 1000
word_fetch_timeout = 9

[chat]
sessions_dir = "/s"
system_prompt_path = "/p.md"
user_memory_path = "/m.md"
user_memory_max_runes = 100
compact_trigger_ratio = 0.8
compact_keep_ratio = 0.5
repetition_min_period = 16
repetition_max_period = 512
repetition_limit = 4
max_steps = 30

[metadata]
concurrency = 2
year_search_results = 6

[account]
server_url = "https://acct.test"
session_path = "/session.json"

[update]
app_manifest = "https://u.test/a.json"
rag_manifest = "https://u.test/r.json"
web_manifest = "https://u.test/w.json"
tuning_manifest = "https://u.test/t.json"

[log]
rotate_max_bytes = 1000
rotate_backups = 2

[state]
migrate_margin_bytes = 1
)";

// Loads with an empty environment and testing::unanchored, so the record holds what the file alone
// gives and can be compared after a save.
Result<Config> load_clean(const std::string& path) { return Load(path, LoadOptions{env_of({}), testing::unanchored}); }

TEST(Save, RoundTripKeepsEveryValue) {
  ScratchDir dir;
  auto cfg = load_clean(dir.write("settings.toml", kFullSettings));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  // Spot checks that the file decoded as written.
  EXPECT_EQ(cfg->llm.channels[0].api_key, "sk-\"quoted\"\\back\nline");
  EXPECT_EQ(cfg->llm.channels[0].models[0].effort_map.at("x y"), "z");
  EXPECT_EQ(cfg->llm.channels[0].models[1].effort, false);
  EXPECT_EQ(cfg->retrieval.source_limit_min_score, 0.0);
  EXPECT_EQ(cfg->mcp.servers.at("网页").headers.at("Authorization"), "Bearer x");
  EXPECT_EQ(cfg->mcp.servers.at("search").args, (std::vector<std::string>{"--fast", "a b"}));

  // Save writes back to the path the record came from, read through SourcePath. The reload must
  // compare equal to the whole record, so any field the encoder drops, reorders into another table
  // or escapes wrongly fails here.
  ASSERT_TRUE(Save(*cfg).has_value());
  auto again = load_clean(cfg->SourcePath());
  ASSERT_TRUE(again.has_value()) << again.error().message() << "\n" << read_text(cfg->SourcePath());
  EXPECT_TRUE(*again == *cfg) << read_text(cfg->SourcePath());
}

TEST(Save, LeavesOutAbsentValuesAndIndentsNestedTables) {
  ScratchDir dir;
  auto cfg = load_clean(dir.write("settings.toml", std::string(kMinimalSettings) + R"(
[[llm.channels]]
name = "a"
base_url = "https://a.test"
[[llm.channels.models]]
id = "gpt-4o"
)"));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  ASSERT_TRUE(Save(*cfg).has_value());
  std::string text = read_text(cfg->SourcePath());
  // Each of these is an unset optional, an empty list or map, or an empty server table in this
  // input. Their absence shows the encoder skips them rather than writing empty values.
  for (const char* absent : {"temperature", "efforts", "effort_map", "effort =", "source_limit_min_score",
                             "max_sources_per_turn", "user_config_enabled", "[mcp.servers"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
  }
  // Zero values are written.
  EXPECT_NE(text.find("  max_tokens = 0\n"), std::string::npos) << text;
  // Nesting adds two spaces per level: a [[llm.channels]] header under llm gets two, its keys
  // four, and its models' header four with keys at six.
  EXPECT_NE(text.find("\n  [[llm.channels]]\n    name = \"a\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    [[llm.channels.models]]\n      id = \"gpt-4o\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  [llm.effort]\n"), std::string::npos) << text;
  // Filled-in defaults reach the file.
  EXPECT_NE(text.find(std::string("server_url = \"") + std::string(kDefaultAccountServerURL) + "\""),
            std::string::npos);
  // Sections come in their fixed order.
  EXPECT_LT(text.find("[server]"), text.find("[llm]"));
  EXPECT_LT(text.find("[rerank]"), text.find("[mcp]"));
  EXPECT_LT(text.find("[log]"), text.find("[state]"));
}

TEST(Save, FloatsStayFloats) {
  Config cfg;
  // Both values are whole numbers, the case where a plain integer rendering would drop the decimal
  // point and turn the value into a TOML integer.
  cfg.chat.compact_trigger_ratio = 1.0;
  cfg.llm.temperature = 2.0;
  std::string text = encode_settings(cfg);
  EXPECT_NE(text.find("compact_trigger_ratio = 1.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("temperature = 2.0\n"), std::string::npos) << text;
}

TEST(Save, WritesOwnerOnlyFile) {
  ScratchDir dir;
  std::string path = dir.write("settings.toml", kMinimalSettings);
  // The file starts readable by group and others, so a 0600 result shows the save sets the mode
  // itself instead of keeping the old file's.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  auto cfg = load_clean(path);
  ASSERT_TRUE(cfg.has_value());
  ASSERT_TRUE(Save(*cfg).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A port given for one run (the command line) is listened on but never written to the file.
TEST(Save, KeepsTheFilesPortUnderARunOnlyPort) {
  ScratchDir dir;
  std::string path = dir.write("settings.toml", kMinimalSettings);
  auto cfg = load_clean(path);
  ASSERT_TRUE(cfg.has_value());
  // Two overrides in a row check that the first run-only port is not taken as the file's value by
  // the second. The reread must still show 8080, the port the file loaded with.
  cfg->OverridePort(19999);
  cfg->OverridePort(19998);
  EXPECT_EQ(cfg->server.port, 19998);
  Config copy = *cfg;  // the server saves copies of the live record
  copy.retrieval.top_k = 7;
  ASSERT_TRUE(Save(copy).has_value());
  auto reread = load_clean(path);
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(reread->server.port, 8080);
  EXPECT_EQ(reread->retrieval.top_k, 7);
}

// Values from the environment, the command line and the state folder's defaults serve this run
// only: a save writes what the file held plus what was changed since, never those values.
TEST(Save, WritesNoValueFromOutsideTheFileUnlessItWasChanged) {
  ScratchDir dir;
  std::string path = dir.write("settings.toml", std::string(kMinimalSettings) + R"(
[embedding]
model = "file-emb"
api_key = "sk-file-emb"

[retrieval]
top_k = 3
)");
  std::map<std::string, std::string> env = {
      {"PAPER_LLM_BASE_URL", "https://env-llm.test/v1"}, {"PAPER_LLM_API_KEY", "sk-env-llm"},
      {"PAPER_ACCOUNT_SERVER_URL", "https://env-account.test"}, {"PAPER_RAG_DATA_DIR", "/env/rag"},
      {"PAPER_LAUNCHER_DIR", "/env/launcher"}, {"PAPER_WPS_ADDON_DIR", "/env/wps"},
      {"PAPER_EMBEDDING_API_KEY", "sk-env-emb"}, {"PAPER_EMBEDDING_BASE_URL", "https://env-emb.test"},
      {"PAPER_HOSTED_MCP_URL", "https://env-mcp.test/mcp"},
  };
  // The state-folder function maps each relative name under /state-root/, which makes any path it
  // filled in easy to find in the saved text.
  auto cfg = Load(path, LoadOptions{env_of(env), [](std::string_view rel) { return "/state-root/" + std::string(rel); }});
  ASSERT_TRUE(cfg.has_value()) << cfg.error().message();
  ASSERT_TRUE(cfg->EnvEscaped());
  cfg->OverridePort(19999);
  Config changed = *cfg;
  changed.retrieval.top_k = 7;
  changed.embedding.model = "typed-emb";
  changed.embedding.base_url = "https://typed-emb.test";  // over an environment value
  // Channel 0 exists after this load although the file text above adds none. The checks below
  // still expect no [[llm.channels]] in the saved text and no channels on reread, even after this
  // edit.
  changed.llm.channels[0].api_key.clear();               // a relay login blanks keys
  ASSERT_TRUE(Save(changed).has_value());

  std::string text = read_text(path);
  for (const auto& [name, value] : env) EXPECT_EQ(text.find(value), std::string::npos) << name << "\n" << text;
  // Searching for the bare "env-" also catches parts of the environment values that the
  // exact-value loop above would miss.
  for (const char* absent : {"/state-root/", "[[llm.channels]]", "19999", "env-"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
  }
  auto reread = Load(path, LoadOptions{env_of({}), testing::unanchored});
  ASSERT_TRUE(reread.has_value()) << reread.error().message() << "\n" << text;
  EXPECT_EQ(reread->server.port, 8080);
  EXPECT_EQ(reread->retrieval.top_k, 7);
  EXPECT_EQ(reread->embedding.model, "typed-emb");
  EXPECT_EQ(reread->embedding.base_url, "https://typed-emb.test");
  // The file's own embedding key survives, although the environment gave a different one at load
  // time.
  EXPECT_EQ(reread->embedding.api_key, "sk-file-emb");
  EXPECT_TRUE(reread->llm.channels.empty());
  EXPECT_TRUE(reread->mcp.servers.empty());
  // Reads back as the built-in default rather than the environment's account URL.
  EXPECT_EQ(reread->account.server_url, std::string(kDefaultAccountServerURL));
  EXPECT_EQ(reread->chat.sessions_dir, std::string(kDefaultSessionsDir)) << "left to the state folder";
}

TEST(Save, WithoutSourcePathFails) {
  auto r = Save(Config{});
  ASSERT_FALSE(r.has_value());
  // A default-constructed Config has no source path, so Save has nowhere to write and fails with
  // exactly this text.
  EXPECT_EQ(r.error().message(), "config: no source path");
}

// A write cut short keeps the old file as it was and leaves no temporary file behind.
TEST(Save, FailedWriteKeepsOldContent) {
  ScratchDir dir;
  std::string path = dir.write("settings.toml", kMinimalSettings);
  auto cfg = load_clean(path);
  ASSERT_TRUE(cfg.has_value());
  cfg->llm.model = "changed";

  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Ignoring SIGXFSZ makes going over the size limit a failed write instead of killing the test
  // process. The limit and the handler are both restored before any assertion can return early.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 64;  // far less than the encoded settings
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = Save(*cfg);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(read_text(path), kMinimalSettings);
  size_t files = 0;
  // Counting every directory entry, rather than looking for one temporary name, keeps the check
  // independent of how the save names its temporary file.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(Save, ErrorsNeverCarryKeys) {
  ScratchDir dir;
  std::string path = dir.write("settings.toml", kMinimalSettings);
  auto cfg = load_clean(path);
  ASSERT_TRUE(cfg.has_value());
  cfg->llm.channels.push_back({.name = "a", .base_url = "u", .api_key = "sk-very-secret"});
  // A non-empty folder in place of the file makes the final rename fail.
  std::filesystem::remove(path);
  std::filesystem::create_directories(std::filesystem::path(path) / "keep");
  auto r = Save(*cfg);
  ASSERT_FALSE(r.has_value());
  // The key is the one added to the channel just above. The error text may name paths, but it must
  // not contain the key.
  EXPECT_EQ(r.error().message().find("sk-very-secret"), std::string::npos) << r.error().message();
  // The folder and its child still exist, so the failed save removed nothing that stood in the
  // file's place.
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(path) / "keep"));
}

}  // namespace
}  // namespace quillary::config
