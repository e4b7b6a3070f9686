// The shell's rewrites of the retrieval service's settings.json when the relay credentials change
// or the rerank switch flips: what the file holds when the service is restarted, when it is not
// restarted, and that two rewrites never run at once.

#include "cmd/quillary/rag_settings_hooks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillary::cmd {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A missing file reads as an empty string; the restart snapshot relies on this when no dev copy
// exists.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next step.
void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class RAGSettingsHooksTest : public ::testing::Test {
 protected:
  RAGSettingsHooksTest() {
    std::random_device rd;
    // Two random numbers make the folder name unique enough for parallel runs. The state and dev
    // files sit in separate subfolders, like the state folder and the working folder.
    dir = fs::temp_directory_path() / ("rag-hooks-test-" + std::to_string(rd()) + std::to_string(rd()));
    stateFile = dir / "state" / "config" / "settings.json";
    devFile = dir / "work" / "config" / "settings.json";
    // Local values that differ from the relay ones in kRelayFile, so each assertion shows which
    // source a field came from.
    settings.embedding = {"local-key", "https://emb.example.com/v1", "local-emb", 16};
    settings.rerank = {false, "rr-key", "https://rr.example.com", "local-rr"};
  }
  ~RAGSettingsHooksTest() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Hooks whose tasks run at once on the caller's thread, so each call has finished on return.
  std::shared_ptr<RAGSettingsHooks> inlineHooks() {
    RAGSettingsHooksOptions o;
    o.stateFile = stateFile;
    o.devFile = devFile;
    o.settings = [this] { return settings; };
    o.relayCreds = [this] { return creds; };
    // What the service would read when it comes back.
    o.restart = [this] { restarts.push_back({readAll(stateFile), readAll(devFile)}); };
    // Tasks run inline, so each hook has finished, restart included, when the call returns.
    o.spawn = [](std::function<void()> task) { task(); };
    // The logger binds the sink that exists at this call; cases that swap sink must call
    // inlineHooks afterwards.
    o.log = runtime::Logger(sink);
    return std::make_shared<RAGSettingsHooks>(std::move(o));
  }

  // Keeps only warning lines, so info lines from the hooks do not break the counts.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& line : sink->lines())
      if (line.find("level=WARN") != std::string::npos) out.push_back(line);
    return out;
  }

  struct Restart {
    std::string state;
    std::string dev;
  };

  fs::path dir, stateFile, devFile;
  config::Config settings;
  std::shared_ptr<const relay::RelayCreds> creds;
  // One entry per restart, in order, holding both files as they were at that moment.
  std::vector<Restart> restarts;
  std::shared_ptr<runtime::CaptureSink> sink = std::make_shared<runtime::CaptureSink>();
};

// A settings file carrying a relay token in its embedding, rerank and ocr sections, plus the keys
// keep and vector.dim that every rewrite is expected to leave in place.
constexpr const char* kRelayFile = R"({"keep":1,"rag_database":{
  "embedding":{"api_key":"tok","base_url":"https://relay.example.com/v1","model":"relay-emb","batch_size":8},
  "rerank":{"enabled":true,"api_key":"tok"},"ocr":{"api_keys":["tok"]},"vector":{"dim":3}}})";

// A logout with both files relay-filled. The expected file has no rerank or ocr section, keeps
// keep and vector, and holds the local embedding values together with the concurrency, retry and
// backoff fields the backfill adds.
TEST_F(RAGSettingsHooksTest, LogoutDropsRelaySectionsRestoresLocalKeyThenRestarts) {
  writeFile(stateFile, kRelayFile);
  writeFile(devFile, kRelayFile);
  inlineHooks()->onCredsChange(nullptr);

  ASSERT_EQ(restarts.size(), 1u);
  Json want = Json::parse(R"({"keep":1,"rag_database":{"vector":{"dim":3},"embedding":{
    "api_key":"local-key","base_url":"https://emb.example.com/v1","model":"local-emb","batch_size":16,
    "max_concurrency":40,"max_retries":3,"base_backoff":1}}})");
  EXPECT_EQ(Json::parse(restarts[0].state), want);
  EXPECT_EQ(Json::parse(restarts[0].dev), want);
  EXPECT_TRUE(warnings().empty());
}

// Neither file exists beforehand. The creds' base URL ends in a slash, and the test checks only
// the key, the dropped batch size and the ocr key list.
TEST_F(RAGSettingsHooksTest, LoginWritesRelayEndpointsWithoutLocalKey) {
  creds =
      std::make_shared<relay::RelayCreds>(relay::RelayCreds{"https://relay.example.com/", "tok2", "relay-emb", ""});
  inlineHooks()->onCredsChange(creds);

  ASSERT_EQ(restarts.size(), 1u);
  Json rag = Json::parse(restarts[0].state).at("rag_database");
  EXPECT_EQ(rag.at("embedding").at("api_key"), "tok2");
  EXPECT_FALSE(rag.at("embedding").contains("batch_size"));
  EXPECT_EQ(rag.at("ocr").at("api_keys"), Json::array({"tok2"}));
  EXPECT_FALSE(rag.contains("rerank"));
  // No development copy in the working folder: none is made.
  EXPECT_FALSE(fs::exists(devFile));
}

// A state file holding a JSON array cannot be parsed as an object, so the first write fails. There
// is exactly one warning naming the path, no restart, and the dev copy is left as it was.
TEST_F(RAGSettingsHooksTest, FailedStateFileWriteLogsAndDoesNotRestart) {
  struct Case {
    const char* name;
    std::function<void(RAGSettingsHooks&)> fire;
    const char* warning;
  } cases[] = {
      {"logout", [](RAGSettingsHooks& h) { h.onCredsChange(nullptr); }, "RAG 中转凭据写入失败"},
      {"rerank flip", [](RAGSettingsHooks& h) { h.onRerankFlip(); }, "RAG rerank 配置同步失败"},
  };
  for (const auto& c : cases) {
    restarts.clear();
    // A fresh sink per case, picked up by the inlineHooks call below, so warnings from an earlier
    // case are not counted.
    sink = std::make_shared<runtime::CaptureSink>();
    writeFile(stateFile, "[\"not an object\"]");
    writeFile(devFile, kRelayFile);
    c.fire(*inlineHooks());
    EXPECT_TRUE(restarts.empty()) << c.name;
    auto warns = warnings();
    ASSERT_EQ(warns.size(), 1u) << c.name;
    EXPECT_NE(warns[0].find(c.warning), std::string::npos) << warns[0];
    EXPECT_NE(warns[0].find("parse " + stateFile.string()), std::string::npos) << warns[0];
    EXPECT_EQ(readAll(devFile), kRelayFile) << c.name;
  }
}

// The state file is sound but the dev copy is broken. The restart still happens and the dev copy
// stays as written. On logout, the failed relay write also skips the dev key backfill, which is
// why only one warning appears.
TEST_F(RAGSettingsHooksTest, FailedDevCopyIsLoggedAndServiceStillRestarts) {
  struct Case {
    const char* name;
    std::function<void(RAGSettingsHooks&)> fire;
    const char* warning;
  } cases[] = {
      {"logout", [](RAGSettingsHooks& h) { h.onCredsChange(nullptr); }, "RAG 中转凭据 dev 双写失败"},
      {"rerank flip", [](RAGSettingsHooks& h) { h.onRerankFlip(); }, "RAG rerank 配置 dev 双写失败"},
  };
  for (const auto& c : cases) {
    restarts.clear();
    sink = std::make_shared<runtime::CaptureSink>();
    writeFile(stateFile, kRelayFile);
    writeFile(devFile, "{broken");
    c.fire(*inlineHooks());
    ASSERT_EQ(restarts.size(), 1u) << c.name;
    EXPECT_EQ(restarts[0].dev, "{broken") << c.name;
    auto warns = warnings();
    ASSERT_EQ(warns.size(), 1u) << c.name;
    EXPECT_NE(warns[0].find(c.warning), std::string::npos) << warns[0];
  }
}

TEST_F(RAGSettingsHooksTest, RerankFlipWritesLiveSwitchWithCurrentRelay) {
  // Only the dev copy exists; the state file is created by the first write.
  writeFile(devFile, "{}");
  settings.rerank.enabled = true;
  auto hooks = inlineHooks();
  hooks->onRerankFlip();
  // The relay, once logged in, supplies the endpoint; the switch stays the settings'.
  settings.rerank.enabled = false;
  // The relay URL has no path; the expected section shows it extended with /v1, while enabled
  // still comes from the settings.
  creds = std::make_shared<relay::RelayCreds>(relay::RelayCreds{"https://relay.example.com", "tok", "", "relay-rr"});
  hooks->onRerankFlip();

  ASSERT_EQ(restarts.size(), 2u);
  Json local =
      Json::parse(R"({"enabled":true,"api_key":"rr-key","base_url":"https://rr.example.com","model":"local-rr"})");
  Json relay =
      Json::parse(R"({"enabled":false,"api_key":"tok","base_url":"https://relay.example.com/v1","model":"relay-rr"})");
  EXPECT_EQ(Json::parse(restarts[0].state).at("rag_database").at("rerank"), local);
  EXPECT_EQ(Json::parse(restarts[0].dev).at("rag_database").at("rerank"), local);
  EXPECT_EQ(Json::parse(restarts[1].state).at("rag_database").at("rerank"), relay);
  EXPECT_EQ(Json::parse(restarts[1].dev).at("rag_database").at("rerank"), relay);
}

// On their own threads: the hooks return before the work is done, and the rewrites with their
// restarts run one at a time. Each task reads the settings first and restarts last, under the
// lock, so at most one task may be between those two points.
TEST_F(RAGSettingsHooksTest, HooksFiredTogetherNeverInterleave) {
  // inside rises in settings() and falls in restart(), both called under the hooks' file lock, so
  // most above 1 would mean two tasks overlapped.
  std::mutex mu;
  int inside = 0, most = 0, restartCount = 0;
  std::thread::id caller = std::this_thread::get_id();
  bool ranOnCaller = false;
  RAGSettingsHooksOptions o;
  o.stateFile = stateFile;
  o.devFile = devFile;
  o.settings = [&] {
    std::lock_guard lock(mu);
    ranOnCaller = ranOnCaller || std::this_thread::get_id() == caller;
    most = std::max(most, ++inside);
    return settings;
  };
  // With null creds every credential task is a logout, which writes the local key each time.
  o.relayCreds = [] { return nullptr; };
  o.restart = [&] {
    std::lock_guard lock(mu);
    --inside;
    ++restartCount;
  };
  o.log = runtime::Logger(sink);
  auto hooks = std::make_shared<RAGSettingsHooks>(std::move(o));

  // Eight rounds from each of two threads plus the final flip: 17 restarts in all.
  constexpr int kRounds = 8;
  std::thread a([&] {
    for (int i = 0; i < kRounds; ++i) hooks->onCredsChange(nullptr);
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) hooks->onRerankFlip();
  });
  a.join();
  b.join();
  // The default runner records each thread, so wait() returns only after all 16 tasks have
  // restarted.
  hooks->wait();
  // Tasks take the lock in no set order; one fired after all others have finished runs last.
  hooks->onRerankFlip();
  hooks->wait();

  EXPECT_EQ(restartCount, 2 * kRounds + 1);
  EXPECT_EQ(most, 1);
  EXPECT_FALSE(ranOnCaller);
  EXPECT_TRUE(warnings().empty());
  // The last task was a rerank flip with enabled false, and the logouts wrote the local key, so
  // the final file shows both.
  Json rag = Json::parse(readAll(stateFile)).at("rag_database");
  EXPECT_EQ(rag.at("embedding").at("api_key"), "local-key");
  EXPECT_EQ(rag.at("rerank").at("enabled"), false);
}

TEST(SyncRAGSettingsAtStart, WritesLocalKeyAndAdoptsDeployedSwitch) {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("rag-start-test-" + std::to_string(rd()));
  fs::path file = dir / "settings.json";
  auto sink = std::make_shared<runtime::CaptureSink>();
  runtime::Logger log(sink);

  // The file's switch is off and cfg's is on; after the sync, cfg must follow the file.
  writeFile(file, R"({"rag_database":{"rerank":{"enabled":false}}})");
  config::Config cfg;
  cfg.embedding.api_key = "k";
  cfg.rerank.enabled = true;
  syncRAGSettingsAtStart(file, cfg, log);
  EXPECT_FALSE(cfg.rerank.enabled);
  EXPECT_EQ(Json::parse(readAll(file)).at("rag_database").at("embedding").at("api_key"), "k");
  EXPECT_TRUE(sink->lines().empty());

  // A file that is no object: both steps fail, each logged, and start-up goes on.
  writeFile(file, "[]");
  syncRAGSettingsAtStart(file, cfg, log);
  auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("RAG 服务配置同步失败"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("RAG rerank 部署真相反向采纳失败"), std::string::npos) << lines[1];
  // Neither failing step may rewrite the file.
  EXPECT_EQ(readAll(file), "[]");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace quillary::cmd
