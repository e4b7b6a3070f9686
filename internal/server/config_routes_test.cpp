// Settings routes: section changes with their setters, all-or-nothing publication, save and hot
// reload, the rerank switch hook, the user memory, and the settings view without keys.

#include <fstream>

#include "config/config.h"
#include "rag/client.h"
#include "rag/http_client.h"
#include "runtime/file.h"
#include "server/account_test_support.h"

namespace quillary::server {
namespace {

using runtime::Json;

// Drives the settings routes of the account server fixture against a settings file written into
// the test folder. Each test loads kSettings or a smaller text through config::Load, starts a
// handler, and sends PUT or GET /api/config. It then compares the answer with the live snapshot,
// the bytes on disk, and what the reload and rerank hooks saw. In these settings both channels
// list m-shared, so that default is ambiguous, while m-a and m-b each belong to one channel. Both
// configured keys contain "secret", which lets the view test search the dumped answer for it.
constexpr const char* kSettings = R"([server]
port = 8080

[llm]
model = "m-a"
max_tokens = 100
context_window = 128000

[[llm.channels]]
name = "one"
base_url = "https://one.example.com/v1"
api_key = "sk-one-secret"

[[llm.channels.models]]
id = "m-a"
effort = true
efforts = ["low", "high"]

[[llm.channels.models]]
id = "m-shared"
discovered_efforts = ["medium"]

[[llm.channels]]
name = "two"
base_url = "https://two.example.com/v1"

[[llm.channels.models]]
id = "m-b"
context_window = 32000
effort = false

[[llm.channels.models]]
id = "m-shared"

[embedding]
base_url = "https://emb.example.com/v1"
model = "emb"
api_key = "sk-emb-secret"
batch_size = 16

[rerank]
enabled = false
model = "rr"

[retrieval]
top_k = 8

[chat]
user_memory_max_runes = 5
)";

// Adds a settings file on disk to the account fixture, so a PUT has a path to save to and a
// re-read can prove the save.
class ConfigRoutesTest : public AccountServerTest {
 protected:
  // Settings read from a file, so changes are saved back to it.
  void loadSettings(const std::string& toml = kSettings) {
    // The file is written before the load, so the resulting Config carries this path as its
    // source.
    settingsPath_ = dir_ / "settings.toml";
    std::ofstream(settingsPath_) << toml;
    auto loaded = config::Load(settingsPath_.string(), loadOptions());
    // ASSERT inside a void helper only returns from the helper, so a failed load leaves cfg_ as it
    // was before.
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    cfg_ = std::make_shared<config::Config>(std::move(*loaded));
  }

  // The same options serve the first load and every re-read, so both parse the file in the same
  // way.
  config::LoadOptions loadOptions() {
    config::LoadOptions options;
    // Every environment lookup answers empty, so no variable set on the machine running the tests
    // can override a value from the file.
    options.getenv = [](std::string_view) { return std::optional<std::string>(); };
    options.state_path = [this](std::string_view rel) { return (dir_ / "state" / rel).string(); };
    return options;
  }
  // An empty string stands for a missing file, which keeps comparisons simple in the test that has
  // no settings file.
  std::string settingsFile() const { return runtime::read_file(settingsPath_).value_or(""); }
  // The snapshot is a pair: the first member is the published Config and the second is the stored
  // user memory text.
  config::Config live() const { return server_->snapshotConfig().first; }

  Answer put(httpd::Handler& h, const Json& body) { return call(h, "PUT", "/api/config", body.dump()); }

  // Builds the request by hand rather than through call() so that it can carry a query string, as
  // in "refresh=relay_models".
  Answer getConfig(httpd::Handler& h, const std::string& query = "") {
    httpd::Request req;
    req.method = "GET";
    req.path = req.raw_path = "/api/config";
    req.query = query;
    httpd::Response res;
    h(req, res);
    auto parsed = runtime::parse_json(res.body);
    // A body that does not parse comes back as a null Json, so an assertion on a member fails
    // instead of throwing here.
    return {res.status, parsed ? *parsed : Json()};
  }

  std::filesystem::path settingsPath_;
};

TEST_F(ConfigRoutesTest, SectionChangesAreCheckedStoredAndSaved) {
  // Worked cases: 1.9 truncates to 1 and 2.7 to 2. The literal 2^63 parses as unsigned and is
  // reported with the top_k range of 0 to 200. Both -1e300 and 1e30 fall outside int64 and get the
  // full int64 range text. Each refusal is checked against its whole error text.
  struct Case {
    const char* name;
    const char* section;
    const char* fields;
    int status;
    const char* error;  // the whole error text for a refusal
    std::function<bool(const config::Config&)> stored;
  } cases[] = {
      {"fraction truncated", "llm", R"({"max_tokens":1.9})", 200, "",
       [](const config::Config& c) { return c.llm.max_tokens == 1; }},
      {"negative kept", "llm", R"({"max_tokens":-5})", 200, "",
       [](const config::Config& c) { return c.llm.max_tokens == -5; }},
      {"fraction toward zero", "retrieval", R"({"top_k":2.7,"rrf_k":60})", 200, "",
       [](const config::Config& c) { return c.retrieval.top_k == 2 && c.retrieval.rrf_k == 60; }},
      {"counts at their bounds", "retrieval", R"({"top_k":200,"dense_fetch":10000,"bm25_fetch":0})", 200, "",
       [](const config::Config& c) { return c.retrieval.top_k == 200 && c.retrieval.dense_fetch == 10000; }},
      {"positive integer", "llm", R"({"context_window":64000})", 200, "",
       [](const config::Config& c) { return c.llm.context_window == 64000; }},
      {"model of one channel", "llm", R"({"model":"m-b"})", 200, "",
       [](const config::Config& c) { return c.llm.model == "m-b"; }},
      {"strings and bool", "rerank", R"({"enabled":true,"base_url":"https://rr.example.com","api_key":"k2"})", 200, "",
       [](const config::Config& c) { return c.rerank.enabled && c.rerank.base_url == "https://rr.example.com" && c.rerank.api_key == "k2"; }},
      {"empty string allowed", "embedding", R"({"api_key":""})", 200, "",
       [](const config::Config& c) { return c.embedding.api_key.empty(); }},
      {"window zero", "llm", R"({"context_window":0})", 400, R"(field "context_window": must be positive integer)", nullptr},
      {"window negative", "llm", R"({"context_window":-1})", 400, R"(field "context_window": must be positive integer)", nullptr},
      {"window fraction", "llm", R"({"context_window":1.5})", 400, R"(field "context_window": must be positive integer)", nullptr},
      {"digits in a string", "llm", R"({"max_tokens":"12"})", 400, R"(field "max_tokens": must be number)", nullptr},
      {"window as string", "llm", R"({"context_window":"12"})", 400, R"(field "context_window": must be number)", nullptr},
      {"negative count", "retrieval", R"({"top_k":-5})", 400, R"(field "top_k": must be between 0 and 200)", nullptr},
      {"count too large", "retrieval", R"({"top_k":201})", 400, R"(field "top_k": must be between 0 and 200)", nullptr},
      {"count above int64", "retrieval", R"({"top_k":9223372036854775808})", 400,
       R"(field "top_k": must be between 0 and 200)", nullptr},
      {"negative fetch", "retrieval", R"({"rrf_k":60,"dense_fetch":-1})", 400,
       R"(field "dense_fetch": must be between 0 and 10000)", nullptr},
      {"count as string", "retrieval", R"({"bm25_fetch":"5"})", 400, R"(field "bm25_fetch": must be number)", nullptr},
      {"huge float", "embedding", R"({"batch_size":-1e300})", 400,
       R"(field "batch_size": must be between -9223372036854775808 and 9223372036854775807)", nullptr},
      {"huge window", "llm", R"({"context_window":1e30})", 400,
       R"(field "context_window": must be between -9223372036854775808 and 9223372036854775807)", nullptr},
      {"bool wanted", "rerank", R"({"enabled":"yes"})", 400, R"(field "enabled": must be bool)", nullptr},
      {"string wanted", "embedding", R"({"model":5})", 400, R"(field "model": must be string)", nullptr},
      {"unknown section", "chat", R"({"max_steps":3})", 400, R"(unknown section "chat")", nullptr},
      {"unknown field", "llm", R"({"temperature":0.5})", 400, R"(field "temperature" not allowed in section "llm")", nullptr},
      {"key of another section", "rerank", R"({"batch_size":3})", 400, R"(field "batch_size" not allowed in section "rerank")", nullptr},
      {"model nobody serves", "llm", R"({"model":"ghost"})", 400, R"(默认模型不可解析: 任何渠道下都无模型 "ghost")", nullptr},
      {"model two channels serve", "llm", R"({"model":"m-shared"})", 400,
       R"(默认模型不可解析: 模型 "m-shared" 在多个渠道下存在,请求须带 channel 消歧)", nullptr},
      // The refused field comes after one that was valid: neither is kept.
      {"valid then invalid", "embedding", R"({"model":"new-emb","batch_size":"x"})", 400, R"(field "batch_size": must be number)",
       nullptr},
      {"valid then bad model", "llm", R"({"max_tokens":7,"model":"ghost"})", 400, R"(默认模型不可解析: 任何渠道下都无模型 "ghost")",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reloads the file and starts a fresh handler, so a change made by an earlier case
    // cannot affect a later one.
    loadSettings();
    auto h = start();
    auto before = live();
    std::string fileBefore = settingsFile();
    auto a = put(h, Json{{"section", c.section}, {"fields", Json::parse(c.fields)}});
    ASSERT_EQ(a.status, c.status) << a.body.dump();
    // A refusal must leave both the live snapshot and the file byte for byte as they were,
    // including the cases where an earlier field was valid.
    if (c.status != 200) {
      EXPECT_EQ(a.body, (Json{{"error", c.error}}));
      EXPECT_EQ(live(), before);
      EXPECT_EQ(settingsFile(), fileBefore);
      continue;
    }
    EXPECT_EQ(a.body, (Json{{"ok", true}}));
    EXPECT_TRUE(c.stored(live()));
    // Loading the file again proves that the change was written to disk and did not only reach
    // memory.
    auto reread = config::Load(settingsPath_.string(), loadOptions());
    ASSERT_TRUE(reread.has_value()) << reread.error().message();
    EXPECT_TRUE(c.stored(*reread)) << "not saved";
  }
}

TEST_F(ConfigRoutesTest, MalformedBodiesAreInvalidJSON) {
  loadSettings();
  auto h = start();
  // The five bodies are an empty body, a truncated object, a top-level array, a section that is
  // not a string, and fields that are not an object. Each one gets the same "invalid json" answer.
  for (const char* body : {"", "{", "[1]", R"({"section":3,"fields":{}})", R"({"section":"llm","fields":[1]})"}) {
    auto a = call(h, "PUT", "/api/config", body);
    EXPECT_EQ(a.status, 400) << body;
    EXPECT_EQ(a.body, (Json{{"error", "invalid json"}})) << body;
  }
}

// Even with no fields to change, an llm PUT resolves the current default model, so a bad default
// that was set directly on cfg_ is refused.
TEST_F(ConfigRoutesTest, EmptyLLMChangeStillChecksTheDefaultModel) {
  loadSettings();
  cfg_->llm.model = "ghost";
  auto h = start();
  auto a = put(h, Json{{"section", "llm"}, {"fields", Json::object()}});
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body["error"], R"(默认模型不可解析: 任何渠道下都无模型 "ghost")");

  // After the default is set back to a model that resolves, the same empty change succeeds and
  // triggers exactly one reload.
  cfg_->llm.model = "m-a";
  int reloads = 0;
  server_->SetReload([&](const config::Config&) -> runtime::Result<void> {
    ++reloads;
    return {};
  });
  EXPECT_EQ(put(h, Json{{"section", "llm"}, {"fields", Json::object()}}).status, 200);
  EXPECT_EQ(reloads, 1);
}

// The settings here have no channels, so no model resolution is done and any name is stored.
TEST_F(ConfigRoutesTest, WithoutChannelsAnyModelIsAccepted) {
  loadSettings("[server]\nport = 8080\n[llm]\nmodel = \"x\"\ncontext_window = 1000\n");
  auto h = start();
  EXPECT_EQ(put(h, Json{{"section", "llm"}, {"fields", {{"model", "anything-at-all"}}}}).status, 200);
  EXPECT_EQ(live().llm.model, "anything-at-all");
}

// Without loadSettings the fixture's Config has no source path, so the save fails with status 500.
// The unchanged snapshot shows that nothing is published before the save succeeds.
TEST_F(ConfigRoutesTest, FailedSaveChangesNothing) {
  // Built in memory: no file to save to.
  auto h = start();
  auto before = live();
  auto a = put(h, Json{{"section", "retrieval"}, {"fields", {{"top_k", 3}}}});
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body, (Json{{"error", "save: config: no source path"}}));
  EXPECT_EQ(live(), before);
}

TEST_F(ConfigRoutesTest, ReloadGetsTheSavedSettingsAndItsDepsAreServed) {
  loadSettings();
  auto h = start();
  // The replacement deps carry a rag client whose base URL is checked after the PUT, to prove that
  // a swap made inside the reload hook is what the server then serves.
  auto fresh = std::make_shared<const Deps>(Deps{nullptr, std::make_shared<rag::Client>("http://127.0.0.1:1", std::make_shared<const rag::HttpClient>())});
  std::string modelInFile;
  std::optional<std::int64_t> topKSeen;
  server_->SetReload([&](const config::Config& c) -> runtime::Result<void> {
    topKSeen = c.retrieval.top_k;
    // The hook reads the file while it runs, so the later search for "top_k = 21" proves that the
    // save came before the reload.
    modelInFile = settingsFile();
    server_->SwapDeps(fresh);
    return {};
  });
  ASSERT_EQ(put(h, Json{{"section", "retrieval"}, {"fields", {{"top_k", 21}}}}).status, 200);
  EXPECT_EQ(topKSeen, 21);
  EXPECT_NE(modelInFile.find("top_k = 21"), std::string::npos) << "reloaded before the save";
  ASSERT_NE(server_->deps()->RT, nullptr);
  EXPECT_EQ(server_->deps()->RT->base_url(), "http://127.0.0.1:1");

  // A failed rebuild is only logged: the change stands and the old deps stay.
  server_->SetReload([](const config::Config&) -> runtime::Result<void> { return runtime::fail("no provider"); });
  auto a = put(h, Json{{"section", "retrieval"}, {"fields", {{"top_k", 22}}}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(live().retrieval.top_k, 22);
  EXPECT_EQ(server_->deps()->RT->base_url(), "http://127.0.0.1:1");
}

TEST_F(ConfigRoutesTest, RerankHookOnlyWhenASavedChangeFlipsTheSwitch) {
  loadSettings();
  auto h = start();
  std::vector<std::string> fileAtFlip;
  std::vector<bool> graceAtFlip;
  server_->SetRerankFlipHook([&] {
    fileAtFlip.push_back(settingsFile());
    graceAtFlip.push_back(server_->ragInGraceNow());
  });
  // flips is the running total of hook calls expected after each step. Only a saved change that
  // turns enabled from one value to the other adds one. Setting the value it already has, changing
  // other keys, or a refused PUT adds none.
  struct Step {
    const char* section;
    Json fields;
    int status;
    std::size_t flips;
  } steps[] = {
      {"rerank", {{"enabled", false}}, 200, 0},               // already off
      {"rerank", {{"model", "rr2"}}, 200, 0},                 // switch untouched
      {"rerank", {{"enabled", true}, {"model", 1}}, 400, 0},  // refused
      {"rerank", {{"enabled", true}}, 200, 1},
      {"rerank", {{"enabled", true}}, 200, 1},
      {"rerank", {{"enabled", false}}, 200, 2},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(put(h, Json{{"section", s.section}, {"fields", s.fields}}).status, s.status) << s.fields.dump();
    EXPECT_EQ(fileAtFlip.size(), s.flips) << s.fields.dump();
  }
  // At each flip the file already holds the new value, and ragInGraceNow is true while the hook
  // runs.
  ASSERT_EQ(fileAtFlip.size(), 2u);
  EXPECT_NE(fileAtFlip[0].find("enabled = true"), std::string::npos) << "hook ran before the save";
  EXPECT_NE(fileAtFlip[1].find("enabled = false"), std::string::npos);
  EXPECT_EQ(graceAtFlip, (std::vector<bool>{true, true}));
}

TEST_F(ConfigRoutesTest, UserMemoryCountsCharactersAndIsWrittenWhole) {
  loadSettings();
  // The memory file sits under folders that do not exist yet, so the write has to create them.
  cfg_->chat.user_memory_path = (dir_ / "mem" / "deep" / "user_memory.md").string();
  auto h = start();
  int reloads = 0;
  server_->SetReload([&](const config::Config&) -> runtime::Result<void> {
    ++reloads;
    return {};
  });
  std::string fileBefore = settingsFile();
  // The limit of 5 is counted in characters and not in bytes: five CJK characters take 15 bytes in
  // UTF-8 and are accepted, while six are refused. A non-string value and a missing key get the
  // same refusal.
  struct Case {
    Json fields;
    int status;
    Json body;
  } cases[] = {
      {{{"user_memory", "中文记忆五"}}, 200, {{"ok", true}}},  // exactly the limit of 5
      {{{"user_memory", "abcde"}}, 200, {{"ok", true}}},
      {{{"user_memory", "中文记忆五六"}}, 400, {{"error", "用户记忆超过上限 5 字，请精简后再保存"}}},
      {{{"user_memory", 5}}, 400, {{"error", "user_memory 必须为字符串"}}},
      {Json::object(), 400, {{"error", "user_memory 必须为字符串"}}},
  };
  std::string stored;
  for (const auto& c : cases) {
    auto a = put(h, Json{{"section", "user_memory"}, {"fields", c.fields}});
    EXPECT_EQ(a.status, c.status) << c.fields.dump();
    EXPECT_EQ(a.body, c.body) << c.fields.dump();
    // stored changes only on success, so after each refusal both the file and the snapshot must
    // still hold the last accepted text.
    if (c.status == 200) stored = c.fields["user_memory"].get<std::string>();
    EXPECT_EQ(runtime::read_file(cfg_->chat.user_memory_path).value_or("?"), stored);
    EXPECT_EQ(server_->snapshotConfig().second, stored);
  }
  EXPECT_EQ(getConfig(h).body["user_memory"], "abcde");
  // Personal text: owner-only.
  EXPECT_EQ(std::filesystem::status(cfg_->chat.user_memory_path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Memory PUTs never trigger a reload and never touch the settings file.
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(settingsFile(), fileBefore);
}

TEST_F(ConfigRoutesTest, UserMemoryFolderThatCannotBeMadeIsAServerError) {
  loadSettings();
  // A regular file is placed where the memory folder's parent would be, so creating the folder
  // must fail.
  std::ofstream(dir_ / "plain-file") << "x";
  cfg_->chat.user_memory_path = (dir_ / "plain-file" / "user_memory.md").string();
  auto h = start();
  auto a = put(h, Json{{"section", "user_memory"}, {"fields", {{"user_memory", "hi"}}}});
  EXPECT_EQ(a.status, 500);
  EXPECT_TRUE(a.body["error"].get<std::string>().starts_with("mkdir user_memory dir: ")) << a.body.dump();
  // After the failure the memory snapshot stays empty, so a failed write publishes nothing.
  EXPECT_EQ(server_->snapshotConfig().second, "");
}

// The view reports each key only as api_key_set. A context_window that is not set shows 0.
// m-shared has no efforts of its own and shows its discovered_efforts, while m-b shows an empty
// list. Retrieval counts that are not in the file show 0.
TEST_F(ConfigRoutesTest, ViewShowsKeysOnlyAsFlags) {
  loadSettings();
  auto h = start();
  auto a = getConfig(h);
  ASSERT_EQ(a.status, 200);
  const auto& llm = a.body["llm"];
  EXPECT_EQ(llm["model"], "m-a");
  EXPECT_EQ(llm["max_tokens"], 100);
  EXPECT_EQ(llm["context_window"], 128000);
  ASSERT_EQ(llm["channels"].size(), 2u);
  EXPECT_EQ(llm["channels"][0], (Json{{"name", "one"},
                                      {"base_url", "https://one.example.com/v1"},
                                      {"api_key_set", true},
                                      {"models", {{{"id", "m-a"}, {"context_window", 0}, {"efforts", {"low", "high"}}, {"effort", true}},
                                                  {{"id", "m-shared"}, {"context_window", 0}, {"efforts", {"medium"}},
                                                   {"discovered_efforts", {"medium"}}}}}}));
  EXPECT_EQ(llm["channels"][1]["api_key_set"], false);
  EXPECT_EQ(llm["channels"][1]["models"][0],
            (Json{{"id", "m-b"}, {"context_window", 32000}, {"efforts", Json::array()}, {"effort", false}}));
  EXPECT_EQ(a.body["embedding"], (Json{{"base_url", "https://emb.example.com/v1"}, {"model", "emb"}, {"batch_size", 16},
                                       {"api_key_set", true}}));
  EXPECT_EQ(a.body["rerank"], (Json{{"enabled", false}, {"base_url", ""}, {"model", "rr"}, {"api_key_set", false}}));
  EXPECT_EQ(a.body["retrieval"], (Json{{"rrf_k", 0}, {"dense_fetch", 0}, {"bm25_fetch", 0}, {"top_k", 8}}));
  EXPECT_EQ(a.body["relay_models"]["status"], "ready");
  EXPECT_EQ(a.body["user_memory"], "");
  std::string text = a.body.dump();
  // Both configured keys contain "secret", so its absence from the dumped answer proves that no
  // key text leaks.
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

TEST_F(ConfigRoutesTest, RelayChannelStandsInForConfiguredOnes) {
  loadSettings();
  scriptLogin();
  auto h = start();
  ASSERT_EQ(call(h, "POST", "/api/auth/login", R"({"username":"ann","password":"pw"})").status, 200);
  // fetchBases_ counts upstream model fetches, so any growth after this point means a refresh
  // happened.
  auto fetchesAfterLogin = fetchBases_.size();

  auto a = getConfig(h);
  ASSERT_EQ(a.status, 200);
  // After login, the single relay channel replaces the two configured channels in the view, and
  // its key is hidden in the same way.
  ASSERT_EQ(a.body["llm"]["channels"].size(), 1u);
  EXPECT_EQ(a.body["llm"]["channels"][0]["name"], "账号中转");
  EXPECT_EQ(a.body["llm"]["channels"][0]["api_key_set"], true);
  EXPECT_EQ(a.body.dump().find("sk-relay"), std::string::npos);
  EXPECT_EQ(fetchBases_.size(), fetchesAfterLogin) << "refreshed within the TTL";

  // The refresh query forces exactly one fetch, even within the TTL.
  EXPECT_EQ(getConfig(h, "refresh=relay_models").status, 200);
  EXPECT_EQ(fetchBases_.size(), fetchesAfterLogin + 1);

  // The relay channel never decides whether a configured default resolves.
  EXPECT_EQ(put(h, Json{{"section", "llm"}, {"fields", {{"model", "chat-a"}}}}).status, 400);
  EXPECT_EQ(put(h, Json{{"section", "llm"}, {"fields", {{"model", "m-b"}}}}).status, 200);
}

}  // namespace
}  // namespace quillary::server
