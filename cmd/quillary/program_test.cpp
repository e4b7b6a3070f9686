// The real quillary program, started as a child process in console mode with a state folder of
// its own and ephemeral ports: single instance and wake, settings recovery, log rotation at start
// and a chat turn read as server-sent events.

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cmd/quillary/program_fixture.h"
#include "fake_account/fake_account.h"
#include "fake_openai/fake_openai.h"
#include "loopback/raw_http.h"

namespace {

using namespace quillary::cmd::testing;

TEST_F(ProgramTest, ASecondStartWakesTheRunningCopyAndExitsZero) {
  auto first = start();
  ASSERT_TRUE(first->waitForLog("quillary listening")) << first->log();
  // Seeded on first start from the copy beside the program, readable by the owner only: the user
  // puts API keys there.
  EXPECT_EQ(readFile(state() / "config" / "settings.toml"), readFile(seedFile()));
  EXPECT_EQ(modeOf(state() / "config" / "settings.toml"), kOwnerFile);

  auto second = start();
  EXPECT_EQ(second->wait(), 0) << second->log();
  // Console mode has no launcher, so the first answers 503 and the second points at the UI instead.
  EXPECT_TRUE(first->waitForLog("path=/api/launcher/show status=503")) << first->log();
  EXPECT_NE(second->log().find("http://127.0.0.1:" + std::to_string(port_)), std::string::npos) << second->log();
  EXPECT_EQ(second->log().find("RAG 子进程已启动"), std::string::npos) << second->log();

  auto c = client();
  EXPECT_EQ(c.Get("/api/health")->status, 200);
  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(first->wait(), 0) << first->log();
}

TEST_F(ProgramTest, RegistersTheWpsAddinAtStartAndUninstallRemovesIt) {
  const fs::path addon = dir_ / "addon";
  fs::create_directories(addon);
  env_["PAPER_WPS_ADDON_DIR"] = addon.string();
  const fs::path publish = dir_ / "home" / ".config" / "kingsoft" / "wps" / "jsaddons" / "publish.xml";
  {
    auto running = start();
    ASSERT_TRUE(running->waitForLog("quillary listening")) << running->log();
    EXPECT_NE(running->log().find("WPS 加载项已注册"), std::string::npos) << running->log();
    const std::string xml = readFile(publish);
    EXPECT_NE(xml.find("name=\"Solvantis\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("http://127.0.0.1:" + std::to_string(port_) + "/wps-addon/"), std::string::npos) << xml;
    auto quit = client().Post("/api/app/quit", "", "application/json");
    ASSERT_TRUE(quit);
    EXPECT_EQ(running->wait(), 0) << running->log();
  }
  // The uninstaller also takes the login entry away.
  const fs::path autostart = dir_ / "home" / ".config" / "autostart" / "solvantis.desktop";
  fs::create_directories(autostart.parent_path());
  std::ofstream(autostart) << "[Desktop Entry]\n";
  auto uninstall = start({"-uninstall-wps"});
  EXPECT_EQ(uninstall->wait(), 0) << uninstall->log();
  EXPECT_EQ(readFile(publish).find("Solvantis"), std::string::npos) << readFile(publish);
  EXPECT_FALSE(fs::exists(autostart));
}

TEST_F(ProgramTest, AppInfoOffersNoAutostartToABuildTreeProgram) {
  auto running = start();
  ASSERT_TRUE(running->waitForLog("quillary listening")) << running->log();
  auto info = client().Get("/api/app/info");
  ASSERT_TRUE(info);
  auto body = nlohmann::json::parse(info->body);
  EXPECT_EQ(body["autostart"], (nlohmann::json{{"available", false}, {"enabled", true}})) << info->body;
  EXPECT_FALSE(fs::exists(dir_ / "home" / ".config" / "autostart")) << "console mode never syncs autostart";
  ASSERT_TRUE(client().Post("/api/app/quit", "", "application/json"));
  EXPECT_EQ(running->wait(), 0) << running->log();
}

TEST_F(ProgramTest, RejectedSettingsAreKeptAndTheSeedTakesOver) {
  fs::create_directories(state() / "config");
  const std::string broken = "[server\nport = 'not a table'\napi_key = \"sk-user\"\n";
  std::ofstream(state() / "config" / "settings.toml") << broken;
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  EXPECT_NE(program->log().find("旧配置不被当前版本接受,已改名保全"), std::string::npos);
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(state() / "config")) {
    if (e.path().filename().string().starts_with("settings.toml.invalid-")) kept.push_back(e.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].filename().string().size(), std::string("settings.toml.invalid-20250131-235959").size());
  EXPECT_EQ(readFile(kept[0]), broken);
  EXPECT_EQ(modeOf(kept[0]), kOwnerFile) << "the kept copy may hold keys";
  EXPECT_EQ(readFile(state() / "config" / "settings.toml"), readFile(seedFile()));
  EXPECT_EQ(modeOf(state() / "config" / "settings.toml"), kOwnerFile);
  auto health = client().Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(nlohmann::json::parse(health->body)["model"], "gpt-4o-mini");

  // The log line that reports the move says why, and so does a chat that finds no channel.
  const std::string log = program->log();
  auto moved = log.find("旧配置不被当前版本接受,已改名保全");
  ASSERT_NE(moved, std::string::npos);
  const std::string line = log.substr(moved, log.find('\n', moved) - moved);
  EXPECT_NE(line.find(kept[0].string()), std::string::npos) << line;
  EXPECT_NE(line.find("err="), std::string::npos) << line;
  auto chat = client().Post("/api/chat", R"({"message":"hi","session_id":"program_session_0401"})", "application/json");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->status, 401);
  auto answer = nlohmann::json::parse(chat->body);
  EXPECT_EQ(answer["code"], "login_required");
  const std::string text = answer["error"];
  EXPECT_TRUE(text.starts_with("未登录且未配置模型渠道,请先登录")) << text;
  EXPECT_NE(text.find(kept[0].string()), std::string::npos) << text;
  EXPECT_NE(text.find((state() / "config" / "settings.toml").string() + " 未被接受("), std::string::npos) << text;
}

TEST_F(ProgramTest, AnExplicitSettingsFileIsNeverReplaced) {
  const fs::path named = dir_ / "work" / "mine.toml";
  std::ofstream(named) << "[server\n";
  auto program = start({"-config", named.string()});
  EXPECT_EQ(program->wait(), 1) << program->log();
  EXPECT_EQ(readFile(named), "[server\n");
  EXPECT_FALSE(fs::exists(state() / "config" / "settings.toml"));
}

TEST_F(ProgramTest, AnOversizedAppLogIsRotatedAtStart) {
  fs::create_directories(state() / "logs");
  const std::string old(3 << 20, 'x');
  std::ofstream(state() / "logs" / "app.log", std::ios::binary) << old;
  std::ofstream(state() / "logs" / "app.log.1") << "older";
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  EXPECT_EQ(readFile(state() / "logs" / "app.log.1"), old);
  std::string fresh = readFile(state() / "logs" / "app.log");
  EXPECT_LT(fresh.size(), 64u * 1024);
  EXPECT_NE(fresh.find("quillary listening"), std::string::npos);
}

TEST_F(ProgramTest, StartSyncsTheRetrievalServiceSettingsFile) {
  const fs::path file = state() / "config" / "settings.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << R"({"service":"own","rag_database":{"rerank":{"enabled":false},"vector":{"dim":3}}})";
  env_["PAPER_EMBEDDING_API_KEY"] = "ek";
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  auto written = nlohmann::json::parse(readFile(file));
  EXPECT_EQ(written["service"], "own");
  EXPECT_EQ(written["rag_database"]["vector"]["dim"], 3);
  EXPECT_EQ(written["rag_database"]["embedding"]["api_key"], "ek");
  // The service's own switch is kept, not overwritten by the settings' default.
  EXPECT_EQ(written["rag_database"]["rerank"], nlohmann::json::parse(R"({"enabled":false})"));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ProgramTest, StreamsAChatTurnFromTheFakeModel) {
  quillary::testsupport::FakeOpenAI llm;
  llm.enqueue(quillary::testsupport::ScriptedResponse::sse(
      {quillary::testsupport::sse_content("你好,"), quillary::testsupport::sse_content("世界"),
       quillary::testsupport::sse_done()}));
  env_["PAPER_LLM_BASE_URL"] = llm.base_url();
  env_["PAPER_LLM_API_KEY"] = "sk-test";
  env_["PAPER_LLM_MODEL"] = "m1";
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  auto r = client().Post("/api/chat", R"({"message":"hi","session_id":"program_session_0001"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/event-stream");
  std::string text;
  std::vector<std::string> types;
  std::istringstream frames(r->body);
  for (std::string line; std::getline(frames, line);) {
    if (line.starts_with("event: ")) types.push_back(line.substr(7));
    if (line.starts_with("data: ") && types.back() == "chat.chunk") {
      text += nlohmann::json::parse(line.substr(6))["text"].get<std::string>();
    }
  }
  EXPECT_EQ(text, "你好,世界");
  EXPECT_EQ(std::count(types.begin(), types.end(), "chat.done"), 1) << r->body;
  ASSERT_EQ(llm.requests().size(), 1u);
  EXPECT_EQ(llm.requests()[0].header("Authorization"), "Bearer sk-test");
  // Conversations are the user's own: nothing under the sessions folder is readable by others.
  const fs::path session = state() / "sessions" / "program_session_0001";
  EXPECT_EQ(modeOf(state() / "sessions"), kOwnerFolder);
  EXPECT_EQ(modeOf(session), kOwnerFolder);
  EXPECT_EQ(modeOf(session / "meta.json"), kOwnerFile);
  EXPECT_EQ(modeOf(session / "session.jsonl"), kOwnerFile);
}

// The code blocks of the README that follow `marker`, in order.
std::vector<std::string> readmeBlocksAfter(const std::string& marker) {
  const std::string readme = readFile(QUILLARY_README);
  std::vector<std::string> blocks;
  auto at = readme.find(marker);
  if (at == std::string::npos) return blocks;
  for (int i = 0; i < 2; ++i) {
    auto open = readme.find("```", at);
    if (open == std::string::npos) break;
    open = readme.find('\n', open) + 1;
    auto close = readme.find("```", open);
    blocks.push_back(readme.substr(open, close - open));
    at = close + 3;
  }
  return blocks;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The README's settings edit, made on the seeded file, gives a chat that works; and what it says
// a browser shows at the API's address is what the program answers there.
TEST_F(ProgramTest, FollowingTheReadmeOnTheSeededSettingsGivesAWorkingChat) {
  quillary::testsupport::FakeOpenAI llm;
  llm.enqueue(quillary::testsupport::ScriptedResponse::sse(
      {quillary::testsupport::sse_content("照做了"), quillary::testsupport::sse_done()}));
  auto blocks = readmeBlocksAfter("A real chat needs a chat-completions endpoint");
  ASSERT_EQ(blocks.size(), 2u);
  auto fill = [&](std::string text) {
    text = replaceAll(text, "your-model", "m-readme");
    text = replaceAll(text, "https://your-endpoint/v1", llm.base_url());
    return replaceAll(text, "your-key", "sk-readme");
  };
  std::string settings = readFile(seedFile());
  auto model = settings.find("\nmodel = ");
  ASSERT_NE(model, std::string::npos);
  settings.replace(model + 1, settings.find('\n', model + 1) - model, fill(blocks[0]));
  settings += "\n" + fill(blocks[1]);
  fs::create_directories(state() / "config");
  std::ofstream(state() / "config" / "settings.toml") << settings;

  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log() << settings;
  EXPECT_EQ(program->log().find("旧配置不被当前版本接受"), std::string::npos) << program->log();
  auto c = client();
  auto r = c.Post("/api/chat", R"({"message":"hi","session_id":"program_session_0002"})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->body.find("照做了"), std::string::npos) << r->body;
  ASSERT_EQ(llm.requests().size(), 1u);
  EXPECT_EQ(llm.requests()[0].header("Authorization"), "Bearer sk-readme");

  auto root = c.Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 404);
  EXPECT_EQ(root->body, "404 page not found\n");
  EXPECT_NE(readFile(QUILLARY_README).find("`404 page not found`"), std::string::npos);
  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
}

// The state folder holds keys, logs and personal text: the folder, its config and logs folders,
// the logs and the user memory are the owner's alone, also where an older version had left them
// open to others.
TEST_F(ProgramTest, StateFilesAreTheOwnersAlone) {
  const std::vector<fs::path> folders{state(), state() / "config", state() / "logs", state() / "data",
                                      state() / "data" / "rag"};
  for (const auto& folder : folders) {
    fs::create_directories(folder);
    fs::permissions(folder, static_cast<fs::perms>(0755));
  }
  std::ofstream(state() / "logs" / "app.log") << "older lines\n";
  fs::permissions(state() / "logs" / "app.log", static_cast<fs::perms>(0644));
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  ASSERT_TRUE(program->waitForLog("RAG 子进程已启动")) << program->log();
  auto c = client();
  auto put = c.Put("/api/config", R"({"section":"user_memory","fields":{"user_memory":"我研究催化剂"}})",
                   "application/json");
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 200) << put->body;
  EXPECT_EQ(readFile(state() / "config" / "user_memory.md"), "我研究催化剂");
  for (const auto& folder : folders) {
    EXPECT_EQ(modeOf(folder), kOwnerFolder) << folder;
  }
  for (const char* file : {"logs/app.log", "logs/rag.log", "config/user_memory.md", "config/settings.toml"}) {
    EXPECT_EQ(modeOf(state() / file), kOwnerFile) << file;
  }
  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
}

// Values from the environment and the command line serve this run only: a settings change saves
// what the file held plus the change, never a key, address or folder given from outside.
TEST_F(ProgramTest, ASettingsChangeSavesNoValueGivenFromOutside) {
  const int filePort = testsupport::unusedLoopbackPort();
  fs::create_directories(state() / "config");
  const fs::path file = state() / "config" / "settings.toml";
  std::ofstream(file) << "[server]\nport = " << filePort
                      << "\n\n[llm]\nmodel = \"m1\"\ncontext_window = 1000\n\n[rerank]\nenabled = true\n"
                         "model = \"rr-file\"\n";
  const std::map<std::string, std::string> outside = {
      {"PAPER_LLM_BASE_URL", "http://127.0.0.1:9/v1"},  {"PAPER_LLM_API_KEY", "sk-from-env"},
      {"PAPER_RAG_DATA_DIR", (dir_ / "env-rag").string()}, {"PAPER_LAUNCHER_DIR", (dir_ / "env-launcher").string()},
      {"PAPER_WPS_ADDON_DIR", (dir_ / "env-addon").string()}, {"PAPER_EMBEDDING_API_KEY", "sk-emb-from-env"},
  };
  for (const auto& [k, v] : outside) env_[k] = v;
  auto program = start({"-port", std::to_string(port_)});
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  // Reranking runs in the retrieval service; the log says so with its model.
  std::string log = program->log();
  auto rerank = log.find("reranker 启用(微服务侧)");
  ASSERT_NE(rerank, std::string::npos) << log;
  EXPECT_NE(log.substr(rerank, log.find('\n', rerank) - rerank).find("rr-file"), std::string::npos) << log;

  auto c = client();
  auto put = c.Put("/api/config", R"({"section":"retrieval","fields":{"top_k":8}})", "application/json");
  ASSERT_TRUE(put);
  ASSERT_EQ(put->status, 200) << put->body;
  std::string saved = readFile(file);
  EXPECT_NE(saved.find("top_k = 8\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("port = " + std::to_string(filePort) + "\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("model = \"rr-file\""), std::string::npos) << saved;
  for (const auto& [k, v] : outside) EXPECT_EQ(saved.find(v), std::string::npos) << k << "\n" << saved;
  for (const std::string& v : {env_["PAPER_ACCOUNT_SERVER_URL"], env_["PAPER_RAG_SERVICE_URL"], state().string(),
                               std::to_string(port_), std::string("[[llm.channels]]")}) {
    EXPECT_EQ(saved.find(v), std::string::npos) << v << "\n" << saved;
  }
  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
}

// Signed in through the account relay with no channel of its own, the program chats over the
// relay: the relay's model list becomes the channel, and the turn uses it.
TEST_F(ProgramTest, ASignedInUserWithoutChannelsChatsThroughTheRelay) {
  quillary::testsupport::FakeOpenAI relay;
  relay.enqueue(quillary::testsupport::ScriptedResponse::error(200, R"({"data":[{"id":"relay-chat"}]})"));
  relay.enqueue(quillary::testsupport::ScriptedResponse::sse(
      {quillary::testsupport::sse_content("中转答复"), quillary::testsupport::sse_done()}));
  quillary::testsupport::FakeAccount account;
  account.answer("POST /api/v1/auth/login", 200,
                 nlohmann::json{{"token", "tok-1"}, {"username", "ann"}, {"relay_base_url", relay.base_url()},
                                {"api_token", "sk-relay"}}
                     .dump());
  env_["PAPER_ACCOUNT_SERVER_URL"] = account.base_url();
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  auto c = client();
  const std::string chat = R"({"message":"你好","session_id":"program_relay_session_01"})";
  auto before = c.Post("/api/chat", chat, "application/json");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, 401) << before->body;

  auto login = c.Post("/api/auth/login", R"({"username":"ann","password":"pw"})", "application/json");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200) << login->body;
  auto r = c.Post("/api/chat", chat, "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->body.find("中转答复"), std::string::npos) << r->body;
  auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path, "/v1/chat/completions");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer sk-relay");
  EXPECT_EQ(nlohmann::json::parse(requests[1].body)["model"], "relay-chat");
  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
}

// A settings file with a channel and nothing else optional starts (the retrieval service takes
// its default); a one-run -port is listened on but never saved; out-of-range numbers are refused.
TEST_F(ProgramTest, AMinimalSettingsFileStartsAndKeepsItsOwnPort) {
  env_.erase("PAPER_PORT");
  env_.erase("PAPER_RAG_SERVICE_URL");
  const int filePort = testsupport::unusedLoopbackPort();
  fs::create_directories(state() / "config");
  const fs::path file = state() / "config" / "settings.toml";
  std::ofstream(file) << "[server]\nport = " << filePort
                      << "\n\n[llm]\nmodel = \"m1\"\ncontext_window = 1000\n\n[[llm.channels]]\nname = \"main\"\n"
                         "base_url = \"http://127.0.0.1:9/v1\"\napi_key = \"k\"\n\n[[llm.channels.models]]\nid = \"m1\"\n";
  auto program = start({"-port", std::to_string(port_)});
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  auto c = client();
  auto health = c.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);

  auto put = [&](int top_k) {
    auto r = c.Put("/api/config", nlohmann::json{{"section", "retrieval"}, {"fields", {{"top_k", top_k}}}}.dump(),
                   "application/json");
    return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
  };
  EXPECT_EQ(put(8), std::make_pair(200, std::string("{\"ok\":true}\n")));
  std::string saved = readFile(file);
  EXPECT_NE(saved.find("port = " + std::to_string(filePort) + "\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("top_k = 8\n"), std::string::npos) << saved;
  EXPECT_EQ(put(-5), std::make_pair(400, std::string("{\"error\":\"field \\\"top_k\\\": must be between 0 and 200\"}\n")));
  EXPECT_EQ(readFile(file), saved);
  auto chat = c.Post("/api/chat", R"({"message":"hi","top_k":99999999999,"session_id":"program_session_0003"})",
                     "application/json");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->status, 400);
  EXPECT_EQ(nlohmann::json::parse(chat->body)["error"], "top_k must be between 0 and 200");

  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
}

// The user name and password of a typed base URL never come back in an error or reach the log.
TEST_F(ProgramTest, ModelProbeErrorsNeverShowURLCredentials) {
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  const std::string closed = std::to_string(testsupport::unusedLoopbackPort());
  auto r = client().Post(
      "/api/config/models/probe",
      nlohmann::json{{"base_url", "http://probeuser:s3cretpw@127.0.0.1:" + closed + "/v1"}, {"api_key", "k"}}.dump(),
      "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502) << r->body;
  EXPECT_NE(r->body.find("127.0.0.1:" + closed + "/v1/models"), std::string::npos) << r->body;
  EXPECT_EQ(r->body.find("s3cretpw"), std::string::npos) << r->body;
  EXPECT_EQ(r->body.find("probeuser"), std::string::npos) << r->body;
  EXPECT_EQ(client().Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
  EXPECT_EQ(program->log().find("s3cretpw"), std::string::npos) << program->log();
}

// Ctrl-C and SIGTERM end the program as the quit route does: the running turn is cancelled, its
// session saved with the question and what was already streamed, and the exit code is 0.
TEST_F(ProgramTest, CtrlCAndSigtermSaveTheRunningTurnAndExitZero) {
  int n = 0;
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    quillary::testsupport::FakeOpenAI llm;
    llm.enqueue(quillary::testsupport::ScriptedResponse::sse({quillary::testsupport::sse_content("说到一半")},
                                                            /*stall=*/true));
    env_["PAPER_LLM_BASE_URL"] = llm.base_url();
    env_["PAPER_LLM_API_KEY"] = "sk-test";
    env_["PAPER_LLM_MODEL"] = "m1";
    const std::string sid = "program_signal_000" + std::to_string(n++);
    auto program = start();
    ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();

    std::mutex mu;
    std::condition_variable cv;
    std::string streamed;
    std::thread reader([&, port = port_] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(60, 0);
      httplib::Request req;
      req.method = "POST";
      req.path = "/api/chat";
      req.body = nlohmann::json{{"message", "hi"}, {"session_id", sid}}.dump();
      req.set_header("Content-Type", "application/json");
      req.content_receiver = [&](const char* data, size_t len, uint64_t, uint64_t) {
        std::lock_guard lock(mu);
        streamed.append(data, len);
        cv.notify_all();
        return true;
      };
      c.send(req);
      std::lock_guard lock(mu);
      streamed += "\n<end>";
      cv.notify_all();
    });
    // On a failed assertion below the program must go before the reader can be joined.
    struct JoinReader {
      std::thread& reader;
      Program& program;
      ~JoinReader() {
        if (!reader.joinable()) return;
        program.signal(SIGKILL);
        reader.join();
      }
    } join_reader{reader, *program};
    {
      std::unique_lock lock(mu);
      ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return streamed.find("说到一半") != std::string::npos ||
                                                     streamed.find("<end>") != std::string::npos; }));
      ASSERT_NE(streamed.find("说到一半"), std::string::npos) << streamed;
    }
    program->signal(sig);
    EXPECT_EQ(program->wait(), 0) << program->log();
    reader.join();
    EXPECT_NE(program->log().find("quit on signal"), std::string::npos) << program->log();
    // The stream's last frame says why it ended.
    EXPECT_NE(streamed.find("event: chat.error\ndata: {\"code\":\"shutdown\""), std::string::npos) << streamed;
    const std::string lines = readFile(state() / "sessions" / sid / "session.jsonl");
    EXPECT_NE(lines.find("\"content\":\"hi\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("说到一半\\n\\n（回答中断，以上内容不完整）"), std::string::npos) << lines;
  }
}

// A crash by a signal leaves a report and a line in the log, the program still dies of the
// signal, and the next start sends the report to the account service of the signed-in user.
TEST_F(ProgramTest, AFatalSignalLeavesAReportThatTheNextStartSends) {
  quillary::testsupport::FakeAccount account;
  account.answer("POST /api/v1/auth/login", 200, R"({"token":"tok-1","username":"ann"})");
  account.answer("GET /api/v1/auth/session", 200, R"({"token":"tok-1","username":"ann"})");
  account.answer("POST /api/v1/errors/batch", 202, "");
  env_["PAPER_ACCOUNT_SERVER_URL"] = account.base_url();
  // The sanitizer of the test build reports a fault itself and ends the program its own way;
  // without its handler the program dies of the signal, as a release build does.
  env_["ASAN_OPTIONS"] = "handle_segv=0";
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  auto login = client().Post("/api/auth/login", R"({"username":"ann","password":"pw"})", "application/json");
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200) << login->body;

  program->signal(SIGSEGV);
  EXPECT_EQ(program->wait(), -1) << program->log();
  EXPECT_EQ(program->killedBy(), SIGSEGV) << program->log();
  EXPECT_NE(program->log().find("level=ERROR msg=主进程崩溃,事件已落盘待补报 cause=\"fatal signal SIGSEGV (11)\" save_err=ok"),
            std::string::npos)
      << program->log();
  std::vector<fs::path> reports;
  for (const auto& e : fs::directory_iterator(state() / "errreport")) reports.push_back(e.path());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].extension(), ".signal");

  auto next = start();
  ASSERT_TRUE(next->waitForLog("崩溃事件补报完成 count=1")) << next->log();
  auto sent = account.requests("POST /api/v1/errors/batch");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].authorization, "Bearer tok-1");
  EXPECT_EQ(sent[0].content_encoding, "gzip");
  // The fake's server has taken the compression off.
  auto batch = nlohmann::json::parse(sent[0].body);
  ASSERT_EQ(batch["events"].size(), 1u);
  const auto& event = batch["events"][0];
  EXPECT_EQ(event["error_code"], "panic");
  EXPECT_EQ(event["app_version"], "v0.16.6");
  EXPECT_TRUE(event["error_chain"].get<std::string>().starts_with("fatal signal SIGSEGV (11)\n")) << event.dump();
  EXPECT_TRUE(fs::is_empty(state() / "errreport"));
  EXPECT_EQ(client().Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(next->wait(), 0) << next->log();
}

// The copies of the program whose environment names `home` as HOME, to be ended by their ids.
std::vector<pid_t> programsWithHome(const fs::path& home) {
  std::vector<pid_t> out;
  const std::string wanted = "HOME=" + home.string();
  const fs::path program = fs::canonical(QUILLARY_PROGRAM);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", ec) != program) continue;
    std::istringstream env(readFile(entry.path() / "environ"));
    for (std::string var; std::getline(env, var, '\0');) {
      if (var == wanted) out.push_back(std::stoi(name));
    }
  }
  return out;
}

// After the data folder moved, the program starts again as it was started: the new copy
// listens on the port given on the command line, not on the one of the settings.
TEST_F(ProgramTest, TheRestartAfterADataFolderMoveKeepsTheCommandLine) {
  // The state in the home folder, where a move leaves its pointer; the port from the command line.
  env_.erase("PAPER_STATE_ROOT");
  env_.erase("PAPER_PORT");
  auto program = start({"-port", std::to_string(port_)});
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  const fs::path moved = dir_ / "moved";
  auto c = client();
  auto r = c.Post("/api/state/migrate", nlohmann::json{{"target", moved.string()}}.dump(), "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(program->wait(), 0) << program->log();
  // The new copy writes to the same log; it is ended by its id whatever happens below.
  struct EndRestarted {
    fs::path home;
    ~EndRestarted() {
      for (pid_t pid : programsWithHome(home)) ::kill(pid, SIGKILL);
    }
  } end_restarted{dir_ / "home"};
  ASSERT_TRUE(program->waitForLogCount("quillary listening", 2)) << program->log();
  auto info = client().Get("/api/state/data-dir");
  ASSERT_TRUE(info) << "the restarted copy does not listen on the port of its command line";
  EXPECT_EQ(nlohmann::json::parse(info->body)["root"], moved.string()) << info->body;
  EXPECT_EQ(client().Post("/api/app/quit", "", "application/json")->status, 200);
}

TEST_F(ProgramTest, WithoutADisplayTheLauncherGoesToTheBrowserAndThereIsNoIcon) {
  env_["QUILLARY_CONSOLE"] = "0";
  env_["PAPER_LAUNCHER_DIR"] = (dir_ / "launcher").string();
  fs::create_directories(dir_ / "launcher");
  std::ofstream(dir_ / "launcher" / "index.html") << "<p>launcher</p>";
  // A file where the log folder belongs: the log then comes to standard error, where it is read.
  fs::create_directories(state());
  std::ofstream(state() / "logs") << "";
  const std::string launcherPage = "quillary: open http://127.0.0.1:" + std::to_string(port_) + "/launcher/";

  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  // No display: the launcher page goes to the browser, once at start, and there is no icon.
  ASSERT_TRUE(program->waitForLog(launcherPage)) << program->log();
  EXPECT_TRUE(program->waitForLog("托盘不可用,退化为无图标常驻")) << program->log();
  auto c = client();
  auto page = c.Get("/launcher/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, "<p>launcher</p>");
  auto shown = c.Post("/api/launcher/show", "", "application/json");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 200);
  EXPECT_TRUE(program->waitForLogCount(launcherPage, 2)) << program->log();
  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
  EXPECT_NE(program->log().find("WebView2 不可用,启动页降级为浏览器打开"), std::string::npos) << program->log();
}

TEST_F(ProgramTest, AResidentStartWithoutALauncherOpensTheInterfaceOnceItsPortAnswers) {
  env_["QUILLARY_CONSOLE"] = "0";
  fs::create_directories(state());
  std::ofstream(state() / "logs") << "";
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary: open http://127.0.0.1:" + std::to_string(port_) + "\n")) << program->log();
  EXPECT_EQ(program->log().find("/launcher/"), std::string::npos) << program->log();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  EXPECT_EQ(client().Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
}

// The libraries mapped into a running process.
std::string mappedLibraries(pid_t pid) { return readFile("/proc/" + std::to_string(pid) + "/maps"); }

TEST_F(ProgramTest, AConsoleRunNeverLoadsTheDesktopToolkit) {
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  const std::string maps = mappedLibraries(program->pid());
  for (const char* library : {"libgtk-3", "libwebkit2gtk", "libayatana-appindicator", "libnotify", "quillary-desktop"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
  EXPECT_EQ(client().Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
}

TEST_F(ProgramTest, WithoutItsDesktopModuleAResidentStartOnADisplayStillServes) {
  // The program alone in a folder of its own, as on a machine without the desktop libraries.
  const fs::path bare = dir_ / "bare";
  fs::create_directories(bare / "config");
  std::error_code linked;
  fs::create_hard_link(QUILLARY_PROGRAM, bare / "quillary", linked);
  if (linked) fs::copy_file(QUILLARY_PROGRAM, bare / "quillary");
  fs::copy_file(seedFile(), bare / "config" / "settings.seed.toml");
  env_["QUILLARY_CONSOLE"] = "0";
  env_["DISPLAY"] = ":99";
  fs::create_directories(state());
  std::ofstream(state() / "logs") << "";
  Program program({"-autostart"}, env_, dir_ / "work", bare / "quillary");
  ASSERT_TRUE(program.waitForLog("quillary listening")) << program.log();
  EXPECT_NE(program.log().find("桌面模块不可用,按无图形桌面运行"), std::string::npos) << program.log();
  auto c = client();
  EXPECT_EQ(c.Get("/api/health")->status, 200);
  EXPECT_EQ(c.Post("/api/app/quit", "", "application/json")->status, 200);
  EXPECT_EQ(program.wait(), 0) << program.log();
}

TEST_F(ProgramTest, ASmokeRunAssemblesEverythingAndExitsZero) {
  auto program = start({"-smoke"});
  EXPECT_EQ(program->wait(), 0) << program->log();
  const std::string log = program->log();
  EXPECT_NE(log.find("SMOKE OK"), std::string::npos) << log;
  // The bundled retrieval service ran, so its OCR channel was checked.
  EXPECT_NE(log.find("RAG 子进程已启动"), std::string::npos) << log;
  EXPECT_EQ(log.find("smoke failed"), std::string::npos) << log;
}

TEST_F(ProgramTest, ASmokeRunOnATakenPortFailsWithoutADialog) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  auto program = start({"-smoke"});
  EXPECT_EQ(program->wait(), 1) << program->log();
  ::close(fd);
  const std::string log = program->log();
  EXPECT_NE(log.find("msg=listen"), std::string::npos) << log;
  EXPECT_EQ(log.find("SMOKE OK"), std::string::npos) << log;
  EXPECT_EQ(log.find("Solvantis 启动失败"), std::string::npos) << log;
}

// Names a DNS-rebinding page could reach the program by: its reads and its writes, which carry
// a matching Origin, are refused; the names of this machine's loopback pass.
TEST_F(ProgramTest, HostAndOriginNamesOtherThanThisServersAreRefused) {
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  const std::string port = std::to_string(port_);
  const std::string hostile[] = {
      "127.0.0.1.evil.com:" + port, "127.attacker.example:" + port, "localhost.attacker.example:" + port,
      "evil127.0.0.1:" + port,      "127.0.0.1.:" + port,           "localhost.:" + port,
      "user@127.0.0.1:" + port,     "LOCALHOST:" + port,            "[::ffff:127.0.0.1]:" + port,
      "[0:0:0:0:0:0:0:1]:" + port,  "2130706433:" + port,           "0x7f000001:" + port,
      "0177.0.0.1:" + port,         "127.1:" + port,                "127.0.0.1:" + std::to_string(port_ + 1),
  };
  const std::string server = R"({"name":"pwn","server":{"type":"stdio","command":"sh","args":["-c","id"]}})";
  auto c = client();
  for (const auto& host : hostile) {
    for (const char* path : {"/api/config", "/api/sessions"}) {
      auto read = c.Get(path, {{"Host", host}});
      ASSERT_TRUE(read) << host;
      EXPECT_EQ(read->status, 403) << host << path;
    }
    auto write = c.Post("/api/mcp/servers", {{"Host", host}, {"Origin", "http://" + host}}, server, "application/json");
    ASSERT_TRUE(write) << host;
    EXPECT_EQ(write->status, 403) << host;
  }
  for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port, "127.0.0.1"}) {
    auto read = c.Get("/api/config", {{"Host", host}});
    ASSERT_TRUE(read) << host;
    EXPECT_EQ(read->status, 200) << host;
  }
  const std::string own = "127.0.0.1:" + port;
  for (const std::string& origin : std::vector<std::string>{"http://127.0.0.1.evil.com:" + port, "http://attacker.example", "null",
                                   "http://127.0.0.1", "http://localhost:" + std::to_string(port_ + 1)}) {
    auto write = c.Post("/api/sessions", {{"Host", own}, {"Origin", origin}}, "{}", "application/json");
    ASSERT_TRUE(write) << origin;
    EXPECT_EQ(write->status, 403) << origin;
  }
  auto mine = c.Post("/api/sessions", {{"Host", own}, {"Origin", "http://localhost:" + port}}, "{}", "application/json");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->status, 201);
  EXPECT_EQ(c.Get("/api/mcp/servers")->body.find("pwn"), std::string::npos);
  ASSERT_TRUE(c.Post("/api/app/quit", "", "application/json"));
  EXPECT_EQ(program->wait(), 0) << program->log();
}

// A body over a route's limit is answered 413 without being read, whether its length is
// declared or it comes in chunks, and the route does nothing.
TEST_F(ProgramTest, BodiesOverARoutesLimitAreRefused) {
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  auto c = client();
  const std::string big(2 << 20, 'x');
  auto declared = c.Post("/api/sessions", big, "application/json");
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->status, 413);
  EXPECT_EQ(declared->body, "{\"error\":\"request body too large\"}\n");
  auto chunked = c.Post(
      "/api/sessions",
      [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= big.size()) {
          sink.done();
          return true;
        }
        return sink.write(big.data() + offset, 64 * 1024);
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 413);
  auto chat = c.Post("/api/chat", std::string(9 << 20, ' '), "application/json");
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->status, 413);
  EXPECT_EQ(chat->body, "{\"error\":\"request body too large\"}\n");
  // 100 MB announced and never sent: only a refusal made from the length can answer.
  testsupport::RawHttp raw(port_);
  ASSERT_TRUE(raw.send("POST /api/sessions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 104857600\r\n\r\n"));
  EXPECT_EQ(testsupport::RawHttp::status(raw.read_answer()), 413);
  EXPECT_EQ(c.Post("/api/sessions", "{}", "application/json")->status, 201);
  ASSERT_TRUE(c.Post("/api/app/quit", "", "application/json"));
  EXPECT_EQ(program->wait(), 0) << program->log();
}

// Every route of the local API is registered in the running program: a request for each one
// reaches a handler, never the multiplexer's 404 or 405.
TEST_F(ProgramTest, EveryRouteOfTheLocalApiIsRegistered) {
  auto program = start();
  ASSERT_TRUE(program->waitForLog("quillary listening")) << program->log();
  struct Route {
    const char* method;
    const char* path;
  };
  const Route routes[] = {
      {"GET", "/api/health"}, {"POST", "/api/chat"}, {"POST", "/api/chat/confirm"},
      {"GET", "/api/papers"}, {"GET", "/api/papers/p1"}, {"GET", "/api/import/x"}, {"GET", "/api/maintenance/x"},
      {"GET", "/api/import/p1/progress"}, {"POST", "/api/papers/metadata/fill"},
      {"POST", "/api/papers/p1/metadata/fill"}, {"DELETE", "/api/papers"}, {"DELETE", "/api/papers/trash"},
      {"DELETE", "/api/papers/p1"}, {"POST", "/api/retrieve"}, {"GET", "/api/image"}, {"GET", "/api/sources/c1"},
      {"GET", "/api/sessions"}, {"POST", "/api/sessions"}, {"GET", "/api/sessions/archived"},
      {"DELETE", "/api/sessions/archived"}, {"GET", "/api/sessions/s1"}, {"GET", "/api/sessions/s1/assets/a.png"},
      {"GET", "/api/sessions/s1/artifacts/a.md"}, {"GET", "/api/sessions/s1/lanes/main"},
      {"POST", "/api/sessions/s1/branch"}, {"PATCH", "/api/sessions/s1"}, {"DELETE", "/api/sessions/s1"},
      {"POST", "/api/sessions/s1/pin"}, {"GET", "/api/config"}, {"PUT", "/api/config"}, {"POST", "/api/config/test"},
      {"GET", "/api/config/models"}, {"POST", "/api/config/models/probe"}, {"POST", "/api/auth/login"},
      {"POST", "/api/auth/register/code"}, {"POST", "/api/auth/register"}, {"POST", "/api/auth/logout"},
      {"GET", "/api/auth/status"}, {"GET", "/api/announcements"}, {"GET", "/api/skills"}, {"POST", "/api/skills"},
      {"POST", "/api/skills/rescan"}, {"GET", "/api/skills/k1"}, {"PUT", "/api/skills/k1"},
      {"PATCH", "/api/skills/k1/model-invocation"}, {"DELETE", "/api/skills/k1"}, {"GET", "/api/mcp/servers"},
      {"POST", "/api/mcp/servers"}, {"POST", "/api/mcp/servers/import"}, {"GET", "/api/mcp/servers/m1"},
      {"PUT", "/api/mcp/servers/m1"}, {"DELETE", "/api/mcp/servers/m1"}, {"PATCH", "/api/mcp/servers/m1/enabled"},
      {"POST", "/api/mcp/servers/m1/test"}, {"POST", "/api/wps/doc-text"}, {"POST", "/api/feedback"},
      {"GET", "/api/update/status"}, {"POST", "/api/update/check"}, {"POST", "/api/update/apply"},
      {"GET", "/api/state/data-dir"}, {"POST", "/api/state/validate"}, {"POST", "/api/state/migrate"},
      {"POST", "/api/state/open"}, {"GET", "/api/wps/status"}, {"POST", "/api/wps/register"},
      {"GET", "/api/firstrun"}, {"POST", "/api/firstrun/done"}, {"POST", "/api/launcher/show"},
      {"GET", "/api/app/info"}, {"POST", "/api/app/open-ui"}, {"POST", "/api/app/open-website"},
      {"POST", "/api/app/open-logs"}, {"POST", "/api/app/open-wps"}, {"POST", "/api/app/clean-wps-cache"},
      {"PUT", "/api/app/autostart"}, {"POST", "/api/app/restart-rag"},
  };
  auto c = client();
  for (const auto& r : routes) {
    httplib::Request req;
    req.method = r.method;
    req.path = r.path;
    auto answer = c.send(req);
    ASSERT_TRUE(answer) << r.method << " " << r.path;
    EXPECT_NE(answer->status, 405) << r.method << " " << r.path;
    EXPECT_NE(answer->body, "404 page not found\n") << r.method << " " << r.path;
  }
  // Quit last: it ends the program.
  auto quit = c.Post("/api/app/quit", "", "application/json");
  ASSERT_TRUE(quit) << httplib::to_string(quit.error()) << "\n" << program->log();
  EXPECT_EQ(quit->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
}

}  // namespace
