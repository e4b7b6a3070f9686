// Paper routes the server answers itself, over real HTTP against the fake retrieval service.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <ranges>

#include <nlohmann/json.hpp>

#include "errreport/reporter.h"
#include "fake_rag/fake_rag.h"
#include "httpd/transport.h"
#include "rag/client.h"
#include "rag/http_client.h"
#include "ragservice/rag_proxy.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "session/manager.h"

namespace quillary::server {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own temp folder, named from the process id and the test name, and a fake
// service holding papers p1 and p2. Each paper has one chunk "<id>:0" on page 3 reading "alpha
// beta". The config points at the fake, with the data folder under the test folder.
class PaperRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("paper_routes_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that used the same name before recreating the folder.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_TRUE(rag_.start().has_value());
    for (const char* id : {"p1", "p2"}) {
      rag::Paper paper;
      paper.paper_id = id;
      paper.title = std::string("Title ") + id;
      rag::Chunk chunk;
      chunk.id = std::string(id) + ":0";
      chunk.content = "alpha beta";
      chunk.page = 3;
      rag_.add_paper(paper, {{chunk, false}});
    }
    cfg_ = std::make_shared<config::Config>();
    cfg_->rag.service_url = rag_.base_url();
    cfg_->rag.data_dir = (dir_ / "rag").string();
  }
  // Kept apart from SetUp so a test can prepare raw answers or files first and choose whether Deps
  // gets a client. The proxy is always wired to the fake, so passthrough routes work either way.
  // Port 0 lets the system choose a port, which the test client then reads back from the listener.
  void start(bool with_client = true) {
    session::SessionManagerOptions so;
    so.dir = dir_ / "sessions";
    ServerOptions options;
    options.cfg = cfg_;
    options.sessions = std::make_shared<session::SessionManager>(so);
    auto deps = std::make_shared<Deps>();
    if (with_client) deps->RT = std::make_shared<rag::Client>(rag_.base_url(), std::make_shared<rag::HttpClient>());
    options.deps = deps;
    options.ragProxy = *ragservice::RagProxy::New(rag_.base_url());
    server_ = Server::New(options);
    listener_ = std::move(*httpd::Listener::Bind(apiListenerOptions("127.0.0.1", 0)));
    listener_->Serve(server_->Routes());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", listener_->port());
  }
  // The listener is stopped before the fake service, so no handler is still forwarding when the
  // service goes away.
  void TearDown() override {
    if (listener_) listener_->Stop();
    rag_.stop();
    fs::remove_all(dir_);
  }
  // Parsing without exceptions yields a discarded value for bad JSON, and a failed request yields
  // null, so a broken answer fails the comparisons instead of throwing.
  static json body(const httplib::Result& r) { return r ? json::parse(r->body, nullptr, false) : json(); }
  // Walks the fake's request log newest first and returns the target of the latest request with
  // this method, or "" when there is none.
  std::string lastTarget(const std::string& method) {
    for (const auto& r : std::views::reverse(rag_.requests())) {
      if (r.method == method) return r.target;
    }
    return "";
  }

  fs::path dir_;
  fake_rag::FakeRagService rag_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<Server> server_;
  std::unique_ptr<httpd::Listener> listener_;
  std::unique_ptr<httplib::Client> client_;
};

// Three non-"true" values are forwarded with their original target. The exact "true" reaches the
// service's /permanent endpoint and removes p1 for good. Then a soft batch delete moves p2 to the
// trash ("nope" is not counted), and emptying the trash removes it.
TEST_F(PaperRoutesTest, DeletionsGoThroughTheClientOnlyWhenAskedForGood) {
  start();
  // Any other permanent value is the service's own soft delete, passed through unchanged.
  for (const char* query : {"", "?permanent=1", "?permanent=True"}) {
    client_->Delete(std::string("/api/papers/p1") + query);
    EXPECT_EQ(lastTarget("DELETE"), std::string("/api/papers/p1") + query);
  }
  auto r = client_->Delete("/api/papers/p1?permanent=true");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(body(r), json({{"ok", true}}));
  EXPECT_EQ(lastTarget("DELETE"), "/api/papers/p1/permanent");
  EXPECT_EQ(rag_.papers().size(), 1u);

  r = client_->Delete("/api/papers", R"({"ids":["p2","nope"],"permanent":false})", "application/json");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(body(r), json({{"deleted", 1}}));
  // "trash" is the route, not a paper of that name.
  r = client_->Delete("/api/papers/trash");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(body(r), json({{"emptied", 1}}));
  EXPECT_TRUE(rag_.papers().empty());
  // "ids" given as a string instead of a list is rejected by stringList.
  EXPECT_EQ(client_->Delete("/api/papers", "{\"ids\":\"p1\"}", "application/json")->status, 400);
}

// Both papers contain "alpha", so a single result shows that the paper_ids filter reached the
// service. 99999999999 fits in neither an int nor the range, and it gets the range message rather
// than "invalid json". The source check reads title and page from fake data; an unknown chunk
// stops at the chunk lookup.
TEST_F(PaperRoutesTest, SearchAndSourcePositions) {
  start();
  auto r = client_->Post("/api/retrieve", R"({"query":"alpha","paper_ids":["p1"],"top_k":3})", "application/json");
  ASSERT_EQ(r->status, 200) << r->body;
  auto list = body(r);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["chunk_id"], "p1:0");
  EXPECT_EQ(body(client_->Post("/api/retrieve", R"({"query":""})", "application/json"))["error"], "query required");
  auto huge = client_->Post("/api/retrieve", R"({"query":"alpha","top_k":99999999999})", "application/json");
  EXPECT_EQ(huge->status, 400);
  EXPECT_EQ(body(huge)["error"], "top_k must be between 0 and 200");

  r = client_->Get("/api/sources/p2:0");
  ASSERT_EQ(r->status, 200) << r->body;
  auto pos = body(r);
  EXPECT_EQ(pos["paper_id"], "p2");
  EXPECT_EQ(pos["paper_title"], "Title p2");
  EXPECT_EQ(pos["page"], 3);
  r = client_->Get("/api/sources/p9:0");
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(body(r)["error"], "chunk not found");
}

// Without a client, all four client-backed routes answer 503, while the soft delete still reaches
// the service through the proxy.
TEST_F(PaperRoutesTest, WithoutAClientOnlyTheSoftDeletePassesThrough) {
  start(false);
  std::vector<httplib::Result> answers;
  answers.push_back(client_->Delete("/api/papers/trash"));
  answers.push_back(client_->Delete("/api/papers/p1?permanent=true"));
  answers.push_back(client_->Post("/api/retrieve", R"({"query":"a"})", "application/json"));
  answers.push_back(client_->Get("/api/sources/p1:0"));
  for (const auto& r : answers) {
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(body(r)["error"], "retrieval not configured");
  }
  client_->Delete("/api/papers/p1");
  EXPECT_EQ(lastTarget("DELETE"), "/api/papers/p1");
}

// The fake returns two progress frames verbatim, the second a failure carrying error code bad_pdf.
// Submit records events under a mutex and Drain is called before they are checked. The body must
// match byte for byte, proving that the scanner does not alter the stream.
TEST_F(PaperRoutesTest, TheImportProgressStreamIsPassedOnAndWatchedForFailures) {
  const std::string stream =
      "event: progress\ndata: {\"stage\":\"parse\"}\n\n"
      "event: progress\ndata: {\"stage\":\"failed\",\"retry_attempt\":0,\"error_code\":\"bad_pdf\"}\n\n";
  rag_.set_raw_answer("GET", "/api/import/p1/progress", 200, stream);
  start();
  auto reporter = std::make_shared<errreport::Reporter>();
  std::mutex mu;
  std::vector<errreport::Event> sent;
  reporter->Token = [] { return std::string("t"); };
  reporter->Trail = errreport::NewTrail(10);
  reporter->Submit = [&](const runtime::Context&, const std::string&, const errreport::Event& e) -> runtime::Result<void> {
    std::lock_guard lock(mu);
    sent.push_back(e);
    return {};
  };
  server_->SetErrReport(reporter);
  auto r = client_->Get("/api/import/p1/progress");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, stream);
  reporter->Drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].error_code, "bad_pdf");
  EXPECT_EQ(sent[0].paper_id, "p1");
  std::vector<std::string> actions;
  for (const auto& c : errreport::Snapshot(reporter->Trail.get())) actions.push_back(c.action);
  // One trail entry per frame, named from each frame's stage.
  EXPECT_EQ(actions, (std::vector<std::string>{"import_parse", "import_failed"}));
  // The count drops after the last byte has gone out, which the client may see first; once
  // the listener has stopped, every handler has returned.
  listener_->Stop();
  EXPECT_FALSE(server_->ImportActive());
}

// The uppercase ".PNG" checks that the extension is lowercased. The three links are: out.png to a
// file outside images, p2 as a folder link to the parent of images, and same.png to a file in the
// same paper folder.
TEST_F(PaperRoutesTest, PageImagesAreServedOnlyFromInsideTheirPaperFolder) {
  fs::create_directories(dir_ / "rag" / "images" / "p1");
  std::ofstream(dir_ / "rag" / "images" / "p1" / "page1.PNG", std::ios::binary) << "png-bytes";
  std::ofstream(dir_ / "rag" / "secret.txt") << "secret";
  // Links that lead out of the image folder are never followed; one that stays inside is.
  fs::create_symlink(dir_ / "rag" / "secret.txt", dir_ / "rag" / "images" / "p1" / "out.png");
  fs::create_directory_symlink(dir_ / "rag", dir_ / "rag" / "images" / "p2");
  fs::create_symlink(dir_ / "rag" / "images" / "p1" / "page1.PNG", dir_ / "rag" / "images" / "p1" / "same.png");
  start();
  auto r = client_->Get("/api/image?paper_id=p1&name=page1.PNG");
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->body, "png-bytes");
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
  EXPECT_EQ(r->get_header_value("Cache-Control"), "public, max-age=86400");

  // In order, the cases are: a missing name; an encoded "../"; a backslash; a paper_id that
  // normalises to the parent of images; a paper_id that climbs out through p1; and "." (which
  // leaves only an empty trailing element). After those come a missing file and the two links
  // leading outside, which answer exactly like a missing file.
  struct Case {
    std::string query;
    int status;
    std::string error;
  } cases[] = {
      {"paper_id=p1", 400, "paper_id and name required"},
      {"paper_id=p1&name=..%2Fsecret.txt", 400, "invalid name"},
      {"paper_id=p1&name=a%5Cb.png", 400, "invalid name"},
      {"paper_id=..&name=secret.txt", 400, "invalid path"},
      {"paper_id=p1%2F..%2F..&name=secret.txt", 400, "invalid path"},
      {"paper_id=.&name=x.png", 400, "invalid path"},
      {"paper_id=p1&name=missing.png", 404, "image not found"},
      {"paper_id=p1&name=out.png", 404, "image not found"},
      {"paper_id=p2&name=secret.txt", 404, "image not found"},
  };
  for (const auto& c : cases) {
    r = client_->Get("/api/image?" + c.query);
    EXPECT_EQ(r->status, c.status) << c.query;
    EXPECT_EQ(body(r)["error"], c.error) << c.query;
  }
  r = client_->Get("/api/image?paper_id=p1&name=same.png");
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "png-bytes");

  // cfg_ is the same object the server reads, so clearing it here changes the very next request.
  cfg_->rag.data_dir.clear();
  r = client_->Get("/api/image?paper_id=p1&name=page1.PNG");
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(body(r)["error"], "data dir not configured");
}

}  // namespace
}  // namespace quillary::server
