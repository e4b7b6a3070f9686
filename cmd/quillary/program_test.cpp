// The real quillary program, started as a child process in console mode with a state folder of
// its own and ephemeral ports: single instance and wake, settings recovery, log rotation at start
// and a chat turn read as server-sent events.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fake_openai/fake_openai.h"

#include "loopback/free_port.h"
#include "loopback/raw_http.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One run of the program. Its standard error (the log in console mode) is collected by a thread
// so the child never blocks on a full pipe.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, const fs::path& cwd) {
    int pipefd[2];
    EXPECT_EQ(::pipe2(pipefd, O_CLOEXEC), 0);
    std::vector<std::string> argv_s{QUILLARY_PROGRAM};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s;
    for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(pipefd[1], STDERR_FILENO);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDIN_FILENO);
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv, envp;
      for (auto& a : argv_s) argv.push_back(a.data());
      for (auto& e : env_s) envp.push_back(e.data());
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipefd[1]);
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    reader_ = std::thread([this, fd = pipefd[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        std::lock_guard lock(mu_);
        log_.append(buf, static_cast<size_t>(n));
        cv_.notify_all();
      }
      ::close(fd);
      std::lock_guard lock(mu_);
      eof_ = true;
      cv_.notify_all();
    });
  }
  ~Program() {
    if (!exited_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      wait(30s);
    }
    if (reader_.joinable()) reader_.join();
    if (pidfd_ >= 0) ::close(pidfd_);
  }

  // True once the log holds `text`; false when the program's log ended or the time ran out first.
  bool waitForLog(const std::string& text, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return log_.find(text) != std::string::npos || eof_; }) &&
           log_.find(text) != std::string::npos;
  }
  // True once the log holds `text` `n` times.
  bool waitForLogCount(const std::string& text, std::size_t n, std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mu_);
    auto count = [&] {
      std::size_t found = 0;
      for (auto at = log_.find(text); at != std::string::npos; at = log_.find(text, at + 1)) ++found;
      return found;
    };
    return cv_.wait_for(lock, limit, [&] { return count() >= n || eof_; }) && count() >= n;
  }
  std::string log() {
    std::lock_guard lock(mu_);
    return log_;
  }
  // The exit code, or -1 when the program did not end within `limit` (or ended by a signal).
  int wait(std::chrono::seconds limit = 60s) {
    if (exited_) return code_;
    pollfd p{pidfd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) != 1) return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code_;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string log_;
  bool eof_ = false;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillary_program_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "work");
    port_ = testsupport::unusedLoopbackPort();
    env_ = {{"PATH", "/usr/bin:/bin"},
            {"HOME", (dir_ / "home").string()},
            {"PAPER_STATE_ROOT", state().string()},
            {"QUILLARY_CONSOLE", "1"},
            {"PAPER_UPDATE_FORCE", "0"},
            {"PAPER_PORT", std::to_string(port_)},
            {"PAPER_RAG_SERVICE_URL", "http://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort())},
            // The start-up probe of the account service stays on this machine.
            {"PAPER_ACCOUNT_SERVER_URL", "http://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort())}};
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path state() const { return dir_ / "state"; }
  std::unique_ptr<Program> start(std::vector<std::string> args = {}) {
    return std::make_unique<Program>(args, env_, dir_ / "work");
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    return c;
  }
  static fs::path seedFile() { return fs::path(QUILLARY_PROGRAM).parent_path() / "config" / "settings.seed.toml"; }

  fs::path dir_;
  int port_ = 0;
  std::map<std::string, std::string> env_;
};

TEST_F(ProgramTest, ASecondStartWakesTheRunningCopyAndExitsZero) {
  auto first = start();
  ASSERT_TRUE(first->waitForLog("quillary listening")) << first->log();
  // Seeded on first start from the copy beside the program.
  EXPECT_EQ(readFile(state() / "config" / "settings.toml"), readFile(seedFile()));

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
  EXPECT_EQ(readFile(state() / "config" / "settings.toml"), readFile(seedFile()));
  auto health = client().Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(nlohmann::json::parse(health->body)["model"], "gpt-4o-mini");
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
  EXPECT_TRUE(fs::exists(state() / "sessions" / "program_session_0001"));
}

TEST_F(ProgramTest, AResidentStartShowsTheLauncherAndQuitsThroughTheIconsPath) {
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
  // No embedded web view here: the launcher page goes to the browser, once at start.
  ASSERT_TRUE(program->waitForLog(launcherPage)) << program->log();
  EXPECT_TRUE(program->waitForLog("托盘无图标运行")) << program->log();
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
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->status, 200);
  EXPECT_EQ(program->wait(), 0) << program->log();
}

}  // namespace
