/*
 * Provides a gtest fixture that builds a Server against a fake account service, a fake clock and a
 * temporary directory of its own for each test. SetUp makes that directory, a config with one
 * local channel and model, and a session store inside the directory. A test then calls start() to
 * get the route handler, and call() to push one request through it and read back the JSON answer.
 * The relay model fetch and the creds hook are wrapped so that they record every argument under
 * fetchMu_, letting tests check which bases, keys and creds the server used. scriptLogin sets the
 * fake service's login answer.
 */
#pragma once
// A server wired to the fake account service, for the account, relay, announcement and
// feedback tests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "account/client.h"
#include "account/session_store.h"
#include "fake_account/fake_account.h"
#include "runtime/clock.h"
#include "runtime/file.h"
#include "runtime/json.h"
#include "server/server.h"

namespace quillary::server {

struct Answer {
  int status = 0;
  runtime::Json body;
};

class AccountServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name joins the process id and the test name, so separate tests and concurrent
    // test processes never share files. The remove_all first clears anything left by an earlier
    // run that had the same name.
    dir_ = std::filesystem::temp_directory_path() /
           ("account_server_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    cfg_ = std::make_shared<config::Config>();
    // The "-local" values come only from the config, so a test can tell them apart from what a
    // scripted login supplies, such as "sk-relay" or "emb-1".
    config::ChannelConfig mine{"mine", "https://api.example.com/v1", "sk-local", {}};
    mine.models.push_back(config::ChannelModelConfig{.id = "m-local"});
    cfg_->llm.channels = {mine};
    cfg_->llm.model = "m-local";
    cfg_->embedding.api_key = "emb-local";
    cfg_->rerank.api_key = "rr-local";
    // The session file sits under dir_/data and goes away with dir_ in TearDown.
    store_ = std::make_shared<account::SessionStore>(dir_ / "data" / "cloud_session.json");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Builds the server; `url` empty means the fake service.
  httpd::Handler start(bool withCloud = true, std::string url = "") {
    ServerOptions options;
    options.cfg = cfg_;
    options.version = version_;
    options.clock = &clock_;
    // With withCloud false, options.cloud stays unset. A non-empty url points the client somewhere
    // other than the fake service.
    if (withCloud) {
      auto client = account::Client::New(url.empty() ? fake_.base_url() : url);
      EXPECT_TRUE(client.has_value());
      options.cloud = std::make_shared<const account::Client>(*client);
    }
    // The store is handed over even without cloud, and a token saved after start() is still seen
    // by the routes; the announcement test saves one mid-test.
    options.cloudSession = store_;
    // Each call's base and key are recorded before the call goes on to fetch_. A test may replace
    // fetch_ before start() to change the answer.
    options.relayModelFetch = [this](const runtime::Context& ctx, const std::string& base, const std::string& key) {
      {
        std::lock_guard lock(fetchMu_);
        fetchBases_.push_back(base);
        fetchKeys_.push_back(key);
      }
      // fetch_ runs outside the lock, so a slow or blocking fake never holds fetchMu_ while
      // credsCalls() waits for it.
      return fetch_(ctx, base, key);
    };
    // Every state file resolves inside dir_. For example, the first-run marker becomes
    // dir_/"firstrun.json".
    options.statePath = [this](const std::filesystem::path& p) { return dir_ / p; };
    // The requested line count is ignored; whatever the test put in logLines_ comes back.
    options.logTail = [this](std::size_t) { return logLines_; };
    server_ = Server::New(std::move(options));
    // The hook copies the pointee, so later changes to the creds can't rewrite the history. A null
    // pointer is recorded as nullopt.
    server_->SetCredsHook([this](std::shared_ptr<const relay::RelayCreds> creds) {
      std::lock_guard lock(fetchMu_);
      credsCalls_.push_back(creds ? std::optional<relay::RelayCreds>(*creds) : std::nullopt);
    });
    return server_->Routes();
  }

  // Runs the handler synchronously, then runs on_finish the way a transport would after writing
  // the answer, which is how the quit route's deferred work starts. An empty body leaves req.body
  // unset. A non-JSON answer yields an empty Json but keeps its status.
  Answer call(httpd::Handler& h, const std::string& method, const std::string& path, const std::string& body = "") {
    httpd::Request req;
    req.method = method;
    req.path = path;
    req.raw_path = path;
    if (!body.empty()) {
      req.body = [body](const std::function<bool(const char*, std::size_t)>& sink) {
        sink(body.data(), body.size());
        return true;
      };
    }
    httpd::Response res;
    h(req, res);
    if (res.on_finish) res.on_finish();
    auto parsed = runtime::parse_json(res.body);
    return {res.status, parsed ? *parsed : runtime::Json()};
  }

  // Each id becomes a RelayModel with its second member empty, wrapped as a successful Result.
  static runtime::Result<std::vector<relay::RelayModel>> models(std::initializer_list<const char*> ids) {
    std::vector<relay::RelayModel> out;
    for (const char* id : ids) out.push_back({id, {}});
    return out;
  }

  // The default fragment ends in a comma, so it splices in just before "token" and forms one
  // object. Passing "" scripts a login answer with no relay fields.
  void scriptLogin(const std::string& relay = R"("relay_base_url":"https://relay.example.com/","api_token":"sk-relay",)"
                                              R"("embedding_model":"emb-1","rerank_model":"rr-1",)") {
    fake_.answer("POST /api/v1/auth/login", 200, R"({)" + relay + R"("token":"tok-1","username":"srv-name"})");
  }

  // Returns a copy taken under the lock, so the caller never shares the vector with the hook.
  std::vector<std::optional<relay::RelayCreds>> credsCalls() {
    std::lock_guard lock(fetchMu_);
    return credsCalls_;
  }

  std::filesystem::path dir_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<account::SessionStore> store_;
  testsupport::FakeAccount fake_;
  runtime::FakeClock clock_;
  std::string version_ = "1.2.0";
  std::vector<std::string> logLines_;
  relay::RelayModelFetch fetch_ = [](const runtime::Context&, const std::string&, const std::string&) {
    return models({"chat-a", "bge-m3", "emb-1", "chat-b"});
  };
  std::mutex fetchMu_;
  std::vector<std::string> fetchBases_;
  std::vector<std::string> fetchKeys_;
  std::vector<std::optional<relay::RelayCreds>> credsCalls_;
  std::shared_ptr<Server> server_;
};

}  // namespace quillary::server
