// The retrieval service's settings.json: what each change writes, what it keeps, and that the
// file is never left broken.

#include "ragservice/rag_settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <sstream>

#include "runtime/json.h"

namespace quillary::ragservice {
namespace {

namespace fs = std::filesystem;
using runtime::Json;

// Each test gets its own folder under the temp directory, named from two random_device draws.
// settings.json sits inside "config", so the code under test must create that folder itself.
class RAGSettingsFile : public ::testing::Test {
 protected:
  RAGSettingsFile() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("rag-settings-test-" + std::to_string(rd()) + std::to_string(rd()));
    path = dir / "config" / "settings.json";
  }
  ~RAGSettingsFile() override {
    std::error_code ec;
    // Errors go to ec rather than throwing, because a destructor must not throw.
    fs::remove_all(dir, ec);
  }
  void write(const std::string& text) {
    fs::create_directories(path.parent_path());
    // Seeds the file byte for byte, creating config/ first.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string content() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Json json() const { return Json::parse(content()); }
  Json rag() const { return json().at("rag_database"); }

  // The embedding key is non-empty, so WriteServiceSettings writes, and rerank is enabled with its
  // own key, URL and model.
  static config::Config localSettings() {
    config::Config cfg;
    cfg.embedding = {"emb-key", "https://emb.example.com/v1/", "emb-model", 32};
    cfg.rerank = {true, "rr-key", "https://rr.example.com", "rr-model"};
    return cfg;
  }

  fs::path dir;
  fs::path path;
};

TEST_F(RAGSettingsFile, MissingFileIsCreatedSortedIndentedAndOwnerOnly) {
  ASSERT_TRUE(WriteServiceSettings(path, localSettings()));
  // Only embedding is written, with keys sorted, a two-space indent and a final newline.
  // max_concurrency 40, max_retries 3 and base_backoff 1 are added beside the given values.
  EXPECT_EQ(content(), R"({
  "rag_database": {
    "embedding": {
      "api_key": "emb-key",
      "base_backoff": 1,
      "base_url": "https://emb.example.com/v1/",
      "batch_size": 32,
      "max_concurrency": 40,
      "max_retries": 3,
      "model": "emb-model"
    }
  }
}
)");
  // The file holds API keys, so only its owner may read or write it.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, static_cast<fs::perms>(0600));
}

TEST_F(RAGSettingsFile, UnknownMembersAreKeptAndSortedByName) {
  write(
      R"({"zeta":{"b":1,"a":[1,"x",null]},"Alpha":2.5,"rag_database":{"vector":{"dim":1024},"embedding":{"batch_size":8,"extra":"keep"}},"beta":true})");
  ASSERT_TRUE(writeEmbeddingSettings(path, "k", "b", "m", 16));
  std::string text = content();
  // Byte order puts the capitalised "Alpha" before "beta". Nested keys are sorted too, while array
  // order, null and 2.5 survive.
  EXPECT_LT(text.find("\"Alpha\""), text.find("\"beta\""));
  EXPECT_LT(text.find("\"beta\""), text.find("\"rag_database\""));
  EXPECT_LT(text.find("\"rag_database\""), text.find("\"zeta\""));
  Json root = json();
  EXPECT_EQ(root["zeta"], Json::parse(R"({"a":[1,"x",null],"b":1})"));
  EXPECT_EQ(root["Alpha"], 2.5);
  EXPECT_EQ(root["rag_database"]["vector"], Json::parse(R"({"dim":1024})"));
  EXPECT_EQ(root["rag_database"]["embedding"]["extra"], "keep");
  EXPECT_EQ(root["rag_database"]["embedding"]["batch_size"], 16);
}

TEST_F(RAGSettingsFile, NonObjectRagDatabaseAndSectionsAreReplaced) {
  struct Case {
    const char* before;
  } cases[] = {{R"({"rag_database":"old"})"}, {R"({"rag_database":[1]})"}, {R"({"rag_database":{"embedding":"x"}})"}};
  for (const auto& c : cases) {
    write(c.before);
    ASSERT_TRUE(writeEmbeddingSettings(path, "k", "b", "m", 4)) << c.before;
    Json want = Json::parse(
        R"({"embedding":{"api_key":"k","base_url":"b","model":"m","batch_size":4,"max_concurrency":40,"max_retries":3,"base_backoff":1}})");
    EXPECT_EQ(rag(), want) << c.before;
  }
}

TEST_F(RAGSettingsFile, UnreadableOrUnparsableFileIsRefusedAndLeftAlone) {
  struct Case {
    const char* content;
  } cases[] = {{"[1,2]"}, {"{\"rag_database\":"}, {"null"}, {""}};
  for (const auto& c : cases) {
    write(c.content);
    auto done = WriteRelaySettings(path, nullptr);
    ASSERT_FALSE(done) << c.content;
    EXPECT_EQ(done.error().message().rfind("parse " + path.string() + ": ", 0), 0u) << done.error().message();
    EXPECT_EQ(content(), c.content);
  }
}

TEST_F(RAGSettingsFile, OversizedFileIsNotRead) {
  write("{}");
  // One byte past kRAGSettingsMaxBytes fails at "read" before parsing. The size is unchanged, and
  // AdoptRerankDeployed also fails without turning rerank on.
  fs::resize_file(path, kRAGSettingsMaxBytes + 1);
  auto done = WriteRelaySettings(path, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message().rfind("read " + path.string() + ": ", 0), 0u) << done.error().message();
  EXPECT_EQ(fs::file_size(path), kRAGSettingsMaxBytes + 1);
  config::Config cfg;
  EXPECT_FALSE(AdoptRerankDeployed(path, cfg));
  EXPECT_FALSE(cfg.rerank.enabled);
}

TEST_F(RAGSettingsFile, FolderThatIsAFileFailsAtMkdir) {
  fs::create_directories(dir);
  // A regular file where the config folder belongs makes the error start with "mkdir " and that
  // path.
  std::ofstream(dir / "config") << "not a folder";
  auto done = WriteServiceSettings(path, localSettings());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message().rfind("mkdir " + (dir / "config").string() + ": ", 0), 0u);
}

// A write that cannot complete (here: the file-size limit) must keep the old file whole.
TEST_F(RAGSettingsFile, FailedWriteKeepsOldContent) {
  const std::string old = R"({"rag_database":{"embedding":{"api_key":"old"}}})";
  write(old);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so exceeding RLIMIT_FSIZE fails the write instead of ending the process. A
  // 200-character key makes the output larger than the 64-byte limit.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto done = writeEmbeddingSettings(path, std::string(200, 'k'), "https://emb.example.com", "m", 1);
  // The limit and handler are restored before any assertion, since a failed ASSERT returns early.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message().rfind("write " + path.string() + ": ", 0), 0u) << done.error().message();
  EXPECT_EQ(content(), old);
  // Anything besides settings.json here is a temporary file left by the failed write.
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    EXPECT_EQ(entry.path().filename(), "settings.json") << "temporary file left behind";
}

TEST_F(RAGSettingsFile, EmptyEmbeddingKeyTouchesNothing) {
  config::Config cfg = localSettings();
  cfg.embedding.api_key.clear();
  // With an empty embedding key, no file is created. An existing file keeps its odd spacing and
  // unsorted keys, so it is not rewritten.
  ASSERT_TRUE(WriteServiceSettings(path, cfg));
  EXPECT_FALSE(fs::exists(path));
  const std::string before = "{ \"rag_database\" : {\"embedding\": {\"api_key\": \"relay\"}}, \"b\":1, \"a\":2 }";
  write(before);
  ASSERT_TRUE(WriteServiceSettings(path, cfg));
  EXPECT_EQ(content(), before);
}

TEST_F(RAGSettingsFile, RerankFromLocalSettingsOrRelay) {
  // top_n 5 is always kept, and enabled always comes from the Config.
  const char* before = R"({"rag_database":{"rerank":{"api_key":"older","base_url":"u","model":"m","top_n":5}}})";
  struct Case {
    const char* name;
    std::string localKey;
    std::optional<relay::RelayCreds> creds;
    const char* want;
  } cases[] = {
      {"local key", "rr-key", std::nullopt,
       R"({"enabled":true,"api_key":"rr-key","base_url":"https://rr.example.com","model":"rr-model","top_n":5})"},
      {"empty local key writes only enabled", "", std::nullopt,
       R"({"enabled":true,"api_key":"older","base_url":"u","model":"m","top_n":5})"},
      {"relay with rerank model", "", relay::RelayCreds{"https://relay.example.com/", "tok", "", "relay-rr"},
       R"({"enabled":true,"api_key":"tok","base_url":"https://relay.example.com/v1","model":"relay-rr","top_n":5})"},
      {"relay without rerank model keeps local", "rr-key", relay::RelayCreds{"https://relay.example.com", "tok", "e", ""},
       R"({"enabled":true,"api_key":"rr-key","base_url":"https://rr.example.com","model":"rr-model","top_n":5})"},
  };
  for (const auto& c : cases) {
    write(before);
    config::Config cfg = localSettings();
    cfg.rerank.api_key = c.localKey;
    // Relay credentials count only when they name a rerank model. The token becomes the key, and
    // the URL loses its trailing slash and gains "/v1".
    ASSERT_TRUE(WriteRerankSettings(path, cfg, c.creds ? &*c.creds : nullptr)) << c.name;
    EXPECT_EQ(rag().at("rerank"), Json::parse(c.want)) << c.name;
  }
  // The switch written is the settings', even when the relay supplies the endpoint.
  config::Config off = localSettings();
  off.rerank.enabled = false;
  relay::RelayCreds relay{"https://relay.example.com", "tok", "", "relay-rr"};
  ASSERT_TRUE(WriteRerankSettings(path, off, &relay));
  EXPECT_EQ(rag().at("rerank").at("enabled"), false);
}

// A boolean enabled in the file is adopted and the file is left byte for byte. Anything else, even
// a missing file, turns rerank on in the Config and writes it with the local key.
TEST_F(RAGSettingsFile, AdoptTakesTheFilesBooleanElseSwitchesOnAndWrites) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool settingsBefore;
    bool want;
    bool written;
  } cases[] = {
      {"false wins", R"({"rag_database":{"rerank":{"enabled":false}}})", true, false, false},
      {"true wins", R"({"rag_database":{"rerank":{"enabled":true}}})", false, true, false},
      {"string is not a boolean", R"({"rag_database":{"rerank":{"enabled":"true"}}})", false, true, true},
      {"member missing", R"({"rag_database":{"rerank":{}}})", false, true, true},
      {"rerank not an object", R"({"rag_database":{"rerank":false}})", false, true, true},
      {"no rag_database", R"({"other":1})", false, true, true},
      {"missing file", std::nullopt, false, true, true},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Removing the file first lets the missing-file case start without one.
    fs::remove(path, ec);
    if (c.file) write(*c.file);
    config::Config cfg = localSettings();
    cfg.rerank.enabled = c.settingsBefore;
    ASSERT_TRUE(AdoptRerankDeployed(path, cfg)) << c.name;
    EXPECT_EQ(cfg.rerank.enabled, c.want) << c.name;
    if (c.written) {
      EXPECT_EQ(rag().at("rerank").at("enabled"), true) << c.name;
      EXPECT_EQ(rag().at("rerank").at("api_key"), "rr-key") << c.name;
    } else {
      EXPECT_EQ(content(), *c.file) << c.name;
    }
  }
  // A file that does not parse is not the service's word either: rerank goes on, and the
  // write then fails on that file, which stays as it was.
  write("{broken");
  config::Config cfg = localSettings();
  cfg.rerank.enabled = false;
  auto done = AdoptRerankDeployed(path, cfg);
  EXPECT_TRUE(cfg.rerank.enabled);
  ASSERT_FALSE(done);
  EXPECT_EQ(content(), "{broken");
}

TEST_F(RAGSettingsFile, RelayCredentialsWriteTheirSections) {
  write(R"({"rag_database":{"embedding":{"batch_size":64,"api_key":"local"},"rerank":{"enabled":false,"top_n":3}}})");
  relay::RelayCreds creds{"https://relay.example.com/", "tok", "relay-emb", "relay-rr"};
  // Both models present: embedding and rerank take the token and "/v1" URL, batch_size 64 and
  // top_n 3 stay, and rerank goes on over the file's false. ocr gets the token as its only key.
  ASSERT_TRUE(WriteRelaySettings(path, &creds));
  EXPECT_EQ(rag(), Json::parse(R"({
    "embedding":{"api_key":"tok","base_url":"https://relay.example.com/v1","model":"relay-emb","batch_size":64,
                 "max_concurrency":40,"max_retries":3,"base_backoff":1},
    "rerank":{"enabled":true,"api_key":"tok","base_url":"https://relay.example.com/v1","model":"relay-rr","top_n":3},
    "ocr":{"api_keys":["tok"],"base_url":"https://relay.example.com/v1"}})"));
}

TEST_F(RAGSettingsFile, RelayWithoutModelsStillWritesOcr) {
  const char* before = R"({"rag_database":{"embedding":{"api_key":"local"},"ocr":{"lang":"ch","api_keys":["a","b"]}}})";
  write(before);
  relay::RelayCreds creds{"https://relay.example.com", "tok", "", ""};
  // With no models, embedding keeps its local key and no rerank is added, but ocr still takes the
  // URL and the token. Its old key list is replaced and lang stays.
  ASSERT_TRUE(WriteRelaySettings(path, &creds));
  EXPECT_EQ(rag(), Json::parse(R"({"embedding":{"api_key":"local"},
    "ocr":{"lang":"ch","api_keys":["tok"],"base_url":"https://relay.example.com/v1"}})"));
}

TEST_F(RAGSettingsFile, RemovingCredentialsKeepsEverythingElse) {
  write(R"({"top":{"x":1},"rag_database":{"embedding":{},"rerank":{},"ocr":{},"vector":{"dim":768},"llm":"keep"}})");
  // Without credentials, embedding, rerank and ocr are deleted even when empty; every other member
  // is kept.
  ASSERT_TRUE(WriteRelaySettings(path, nullptr));
  EXPECT_EQ(json(), Json::parse(R"({"top":{"x":1},"rag_database":{"vector":{"dim":768},"llm":"keep"}})"));
}

}  // namespace
}  // namespace quillary::ragservice
