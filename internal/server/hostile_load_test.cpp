// The server under hostile load, over real HTTP with few workers: a retrieval service that
// never answers, clients that give up, clients that pipeline and never read, and connections
// queued past the cap.

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>

#include "httpd/transport.h"
#include "loopback/raw_http.h"
#include "loopback/silent_service.h"
#include "ragservice/rag_proxy.h"
#include "runtime/json.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "session/manager.h"

namespace quillary::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct LoadEnvOptions {
  int workers = 2;
  int control_workers = 1;
  std::chrono::milliseconds control_write_stall{2'000};
  int max_connections = 256;
  ragservice::ProxyLimits proxy;
  std::size_t body_budget = 256u << 20;
  std::chrono::milliseconds body_budget_wait{10'000};
  std::string user_memory;  // part of every settings answer
  int rag_forward_limit = kRagForwardLimit;
};

// The real routes behind a listener with a handful of workers, the retrieval service a silent one.
class LoadEnv {
 public:
  explicit LoadEnv(LoadEnvOptions o = {}) {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("hostile-load-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    cfg = std::make_shared<config::Config>();
    cfg->rag.service_url = service.base_url();
    session::SessionManagerOptions so;
    so.dir = dir / "sessions";
    ServerOptions options;
    options.cfg = cfg;
    options.sessions = std::make_shared<session::SessionManager>(so);
    options.ragProxy = *ragservice::RagProxy::New(service.base_url(), o.proxy);
    options.userMemory = o.user_memory;
    options.ragForwardLimit = o.rag_forward_limit;
    srv = Server::New(options);
    httpd::ListenerOptions listening = apiListenerOptions("127.0.0.1", 0);
    listening.max_workers = o.workers;
    listening.control_workers = o.control_workers;
    listening.control_write_stall = o.control_write_stall;
    listening.max_connections = o.max_connections;
    listening.body_budget = o.body_budget;
    listening.body_budget_wait = o.body_budget_wait;
    listening.on_queued = [this](int n) { tell(queued, n); };
    listening.on_body_bytes = [this](std::size_t n) { tell(body_bytes, n); };
    auto bound = httpd::Listener::Bind(listening);
    if (!bound) throw std::runtime_error(bound.error().message());
    listener = std::move(*bound);
    listener->Serve(srv->Routes());
  }
  ~LoadEnv() {
    listener->Stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  int port() const { return listener->port(); }
  // The server's own state, as it tells it: ordinary requests queued for a worker, and the bytes
  // that bodies hold of the budget.
  bool wait_queued(int n) { return wait_until([&] { return queued == n; }); }
  bool wait_body_bytes(const std::function<bool(std::size_t)>& held) {
    return wait_until([&] { return held(body_bytes); });
  }
  std::unique_ptr<httplib::Client> client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port());
    c->set_read_timeout(10, 0);
    return c;
  }

  testsupport::SilentService service;
  fs::path dir;
  std::shared_ptr<config::Config> cfg;
  std::shared_ptr<Server> srv;
  std::unique_ptr<httpd::Listener> listener;
  std::mutex mu;
  std::condition_variable cv;
  int queued = 0;
  std::size_t body_bytes = 0;

 private:
  template <typename T>
  void tell(T& field, T value) {
    std::lock_guard lock(mu);
    field = value;
    cv.notify_all();
  }
  bool wait_until(const std::function<bool()>& reached) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, reached);
  }
};

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

TEST(HostileLoad, AbandonedProxyRequestsEndTheirTransferAndFreeTheirWorkers) {
  LoadEnv env;
  std::vector<std::unique_ptr<testsupport::RawHttp>> clients;
  for (int i = 0; i < 2; ++i) {
    clients.push_back(std::make_unique<testsupport::RawHttp>(env.port()));
    ASSERT_TRUE(clients.back()->send(get("/api/papers/p" + std::to_string(i))));
  }
  // Both workers wait on the service, which has the requests and says nothing.
  ASSERT_TRUE(env.service.wait_requests(2));
  for (auto& c : clients) c->close();
  EXPECT_TRUE(env.service.wait_closed(2)) << "the upstream transfers outlived their clients";
  auto created = env.client()->Post("/api/sessions");
  ASSERT_TRUE(created) << "no worker came free";
  EXPECT_EQ(created->status, 201);
}

// While clients still wait on a service that hangs, forwards past the limit are refused at once,
// so the rest of the API keeps workers.
TEST(HostileLoad, ForwardsPastTheLimitAreRefusedAsBusy) {
  LoadEnv env({.workers = 3, .rag_forward_limit = 1});
  testsupport::RawHttp waiting(env.port());
  ASSERT_TRUE(waiting.send(get("/api/papers/p0")));
  ASSERT_TRUE(env.service.wait_requests(1));
  testsupport::RawHttp refused(env.port());
  ASSERT_TRUE(refused.send(get("/api/papers/p1")));
  std::string busy = refused.read_answer();
  EXPECT_EQ(testsupport::RawHttp::status(busy), 503);
  EXPECT_EQ(testsupport::RawHttp::body(busy), "{\"error\":\"server busy\"}\n");
  auto created = env.client()->Post("/api/sessions");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201);
}

TEST(HostileLoad, AServiceThatSendsNoHeadInTimeAnswers502) {
  LoadEnv env({.proxy = {.connect_timeout = 300ms, .head_timeout = 200ms}});
  // Without a body the bound counts from the start; with one, from its last byte.
  for (const std::string& request :
       {get("/api/papers"), std::string("POST /api/papers/batch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}")}) {
    testsupport::RawHttp client(env.port());
    ASSERT_TRUE(client.send(request));
    EXPECT_EQ(testsupport::RawHttp::status(client.read_answer()), 502) << request;
  }
  EXPECT_TRUE(env.service.wait_closed(2));
}

// Holds the one ordinary worker with a body that trickles: once the body holds its share of the
// budget, the worker is reading it.
std::unique_ptr<testsupport::RawHttp> holdWorker(LoadEnv& env) {
  auto held = std::make_unique<testsupport::RawHttp>(env.port());
  EXPECT_TRUE(held->send("POST /api/sessions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n{"));
  EXPECT_TRUE(env.wait_body_bytes([](std::size_t held) { return held > 0; }));
  return held;
}

TEST(HostileLoad, APipeliningClientThatNeverReadsCannotStarveTheControlLane) {
  // Settings answers of 6 MB each: one fills both sockets of a client that reads nothing.
  LoadEnv env({.workers = 1, .control_workers = 1, .control_write_stall = 200ms, .user_memory = std::string(6 << 20, 'm')});
  auto held = holdWorker(env);
  testsupport::RawHttp pipeliner(env.port(), 4096);
  std::string requests;
  for (int i = 0; i < 20; ++i) requests += get("/api/config");
  ASSERT_TRUE(pipeliner.send(requests));
  for (int round = 0; round < 3; ++round) {
    testsupport::RawHttp control(env.port());
    ASSERT_TRUE(control.send(get("/api/app/info")));
    EXPECT_EQ(testsupport::RawHttp::status(control.read_answer()), 200) << round;
  }
}

TEST(HostileLoad, ControlRequestsGetInWhileOrdinaryOnesQueueAtTheConnectionCap) {
  LoadEnv env({.workers = 1, .control_workers = 1, .max_connections = 3});
  auto held = holdWorker(env);
  const std::string create = "POST /api/sessions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}";
  // Two more connections wait for the busy worker: with the one served, the cap is reached. The
  // second asks for the settings first, which a worker of their own answers meanwhile.
  testsupport::RawHttp first(env.port());
  ASSERT_TRUE(first.send(create));
  ASSERT_TRUE(env.wait_queued(1));
  testsupport::RawHttp second(env.port());
  ASSERT_TRUE(second.send(get("/api/config") + create));
  ASSERT_EQ(testsupport::RawHttp::status(second.read_answer()), 200);
  ASSERT_TRUE(env.wait_queued(2));
  testsupport::RawHttp control(env.port());
  ASSERT_TRUE(control.send(get("/api/config")));
  EXPECT_EQ(testsupport::RawHttp::status(control.read_answer()), 200);
  // The request queued longest made room, and was told so.
  std::string refused = first.read_answer();
  EXPECT_EQ(testsupport::RawHttp::status(refused), 503);
  EXPECT_EQ(testsupport::RawHttp::body(refused), "{\"error\":\"server busy\"}\n");
}

std::string chatHead(std::size_t length) {
  return "POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Flat chat bodies near the budget: one holds its share while it arrives, the next waits and
// is refused as busy, and once the first is answered its share serves the next.
TEST(HostileLoad, BodiesHeldAtOnceStayWithinTheBudget) {
  LoadEnv env({.workers = 4, .body_budget = 1u << 20, .body_budget_wait = 100ms});
  const std::string text(400'000, 'x');
  const std::string body = R"({"message":")" + text + R"("})";
  testsupport::RawHttp first(env.port());
  ASSERT_TRUE(first.send(chatHead(body.size()) + body.substr(0, 1000)));
  ASSERT_TRUE(env.wait_body_bytes([](std::size_t held) { return held > 0; }));
  testsupport::RawHttp second(env.port());
  ASSERT_TRUE(second.send(chatHead(body.size()) + body));
  std::string busy = second.read_answer();
  EXPECT_EQ(testsupport::RawHttp::status(busy), 503);
  EXPECT_EQ(testsupport::RawHttp::body(busy), "{\"error\":\"server busy\"}\n");
  // Read whole and judged: without a session the chat refuses it.
  ASSERT_TRUE(first.send(body.substr(1000)));
  EXPECT_EQ(testsupport::RawHttp::status(first.read_answer()), 400);
  // Its share goes back once its handler is done, which may come just after the answer.
  ASSERT_TRUE(env.wait_body_bytes([](std::size_t held) { return held == 0; }));
  testsupport::RawHttp third(env.port());
  ASSERT_TRUE(third.send(chatHead(body.size()) + body));
  EXPECT_EQ(testsupport::RawHttp::status(third.read_answer()), 400);
}

}  // namespace
}  // namespace quillary::server
