// The metadata fill routes over real HTTP, with the fake retrieval service, a scripted model and
// a fake MCP server standing in for the "exa" web search.

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "fake_mcp/fake_mcp.h"
#include "fake_rag/fake_rag.h"
#include "httpd/transport.h"
#include "mcp/manager.h"
#include "rag/client.h"
#include "runtime/json.h"
#include "scripted_provider/scripted_provider.h"
#include "server/boot_gate.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "server/year_searcher.h"

namespace quillary::server {
namespace {

using nlohmann::json;

// Builds a fake retrieval chunk; the block type defaults to "text", and "heading" marks a title
// candidate in the tests.
fake_rag::FakeChunk chunk(std::string id, std::string content, std::string type = "text") {
  fake_rag::FakeChunk c;
  c.chunk.id = std::move(id);
  c.chunk.content = std::move(content);
  c.chunk.block_type = std::move(type);
  return c;
}

// Runs the server over real HTTP against the fake retrieval service started in `SetUp`. Each test
// calls `serve` once, choosing whether retrieval and an MCP manager exist.
class MetadataRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rag_.start()); }

  void serve(bool with_rag, std::shared_ptr<mcp::Manager> mgr = nullptr) {
    cfg_ = std::make_shared<config::Config>();
    // Four search results, which appear as "(4)" in the search text that the exa test expects the
    // model to see.
    cfg_->metadata.year_search_results = 4;
    ServerOptions options;
    options.cfg = cfg_;
    options.mgr = std::move(mgr);
    options.clock = &clock_;
    auto deps = std::make_shared<Deps>();
    deps->P = provider_;
    // Without `RT` the server has no metadata orchestrator, which is the 503 case.
    if (with_rag) deps->RT = std::make_shared<rag::Client>(rag_.base_url(), std::make_shared<rag::HttpClient>());
    options.deps = deps;
    server_ = Server::New(options);
    // Port 0 lets the system pick a free port, which the client then reads back from the listener.
    auto bound = httpd::Listener::Bind(apiListenerOptions("127.0.0.1", 0));
    ASSERT_TRUE(bound.has_value());
    listener_ = std::move(*bound);
    auto routes = server_->Routes();
    listener_->Serve([routes](httpd::Request& req, httpd::Response& res) {
      if (!httpd::admit_request(req, "127.0.0.1", res)) return;
      routes(req, res);
    });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", listener_->port());
  }
  // The listener stops first, so that no request is still reaching the fake service while it shuts
  // down.
  void TearDown() override {
    if (listener_) listener_->Stop();
    rag_.stop();
  }

  httplib::Result post(const std::string& path, const std::string& body) {
    return client_->Post(path, body, "application/json");
  }

  // The data lines of an event stream, decoded.
  static std::vector<json> events(const std::string& body) {
    std::vector<json> out;
    size_t pos = 0;
    // Each event's JSON lies between "data: " (6 characters) and the next blank line; searching
    // resumes at that blank line.
    while ((pos = body.find("data: ", pos)) != std::string::npos) {
      size_t end = body.find("\n\n", pos);
      out.push_back(json::parse(body.substr(pos + 6, end - pos - 6)));
      pos = end;
    }
    return out;
  }

  // The PATCH bodies the fake service received, which are the fields a fill wrote back to the
  // stored paper.
  std::vector<json> patches() const {
    std::vector<json> out;
    for (const auto& r : rag_.requests())
      if (r.method == "PATCH") out.push_back(json::parse(r.body));
    return out;
  }

  fake_rag::FakeRagService rag_;
  runtime::FakeClock clock_;
  std::shared_ptr<testsupport::ScriptedProvider> provider_ = std::make_shared<testsupport::ScriptedProvider>();
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<Server> server_;
  std::unique_ptr<httpd::Listener> listener_;
  std::unique_ptr<httplib::Client> client_;
};

// Both routes check for retrieval before reading the body, so the same body gets 503 on each.
TEST_F(MetadataRoutesTest, WithoutRetrievalBothRoutesAnswer503) {
  serve(false);
  for (const char* path : {"/api/papers/p1/metadata/fill", "/api/papers/metadata/fill"}) {
    auto r = post(path, R"({"paper_ids": ["p1"]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_EQ(json::parse(r->body), (json{{"error", "retrieval not configured"}}));
  }
}

// Covers the one-paper route: a default fill, a forced fill, an unknown paper and a paper without
// chunks.
TEST_F(MetadataRoutesTest, OnePaperFillAnswersTheStoredPaper) {
  rag::Paper p;
  p.paper_id = "p1";
  p.title = "Old";
  rag_.add_paper(p, {chunk("p1:0", "New Title", "heading"), chunk("p1:1", "Abstract: Short. Keywords: graphs; nets")});
  // Repeating lets every fill in this test get the same model answer.
  provider_->set_repeat(true);
  provider_->enqueue(testsupport::ScriptedAnswer().content(R"({"authors": "Ann Lee"})"));
  serve(true);

  auto r = post("/api/papers/p1/metadata/fill", "not json");  // a bad body means force off
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  json answer = json::parse(r->body);
  // Without force the stored title "Old" wins over the heading chunk, and the PATCH leaves the
  // title out.
  EXPECT_EQ(answer["title"], "Old");
  EXPECT_EQ(answer["authors"], "Ann Lee");
  EXPECT_EQ(answer["abstract"], "Short.");
  EXPECT_EQ(answer["metadata_source"], "ai-rag");
  auto sent = patches();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].contains("title"));
  // The "Keywords: graphs; nets" chunk text is stored as a two-item list.
  EXPECT_EQ(sent[0]["keywords"], json({"graphs", "nets"}));

  // With force the heading chunk's "New Title" replaces the stored title.
  auto forced = post("/api/papers/p1/metadata/fill", R"({"force": true})");
  ASSERT_TRUE(forced);
  EXPECT_EQ(json::parse(forced->body)["title"], "New Title");

  auto missing = post("/api/papers/nope/metadata/fill", "");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_TRUE(json::parse(missing->body)["error"].get<std::string>().starts_with("paper not found: ")) << missing->body;

  rag::Paper empty;
  empty.paper_id = "empty";
  rag_.add_paper(empty);
  // A paper with no chunks makes the fill fail, and the orchestrator's message is passed through
  // with status 500.
  auto failed = post("/api/papers/empty/metadata/fill", "");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(json::parse(failed->body)["error"], "metadata: 论文无分块数据,请删除后重新导入");
}

// Each case is refused before streaming: malformed JSON, a string instead of a list, an empty
// list, and a missing list.
TEST_F(MetadataRoutesTest, BatchChecksItsBody) {
  serve(true);
  struct Case {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"{", 400, "invalid json"},
      {R"({"paper_ids": "p1"})", 400, "invalid json"},
      {R"({"paper_ids": []})", 400, "paper_ids required"},
      {R"({"force": true})", 400, "paper_ids required"},
  };
  for (const auto& c : cases) {
    auto r = post("/api/papers/metadata/fill", c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_EQ(json::parse(r->body)["error"], c.error) << c.body;
  }
}

// Covers the batch route with a web search server present. A fake MCP server stands in for "exa";
// it is reached over loopback, so private networks are allowed.
TEST_F(MetadataRoutesTest, BatchStreamsOneEventPerPaperWithTheWebYear) {
  testsupport::FakeMcpHttp exa;
  mcp::Config mc;
  mc.servers["exa"] = mcp::ServerConfig{.transport = "streamable-http", .url = exa.streamable_url(),
                                        .allow_insecure_private_network = true};
  auto mgr = std::make_shared<mcp::Manager>(mc);
  rag::Paper done;
  done.paper_id = "done";
  done.title = "Graph Nets";
  done.authors = "Ann Lee, Bo";
  done.metadata_completion = "complete";
  rag::Paper manual;
  manual.paper_id = "manual";
  manual.metadata_source = "manual";
  rag_.add_paper(done, {chunk("done:0", "x")});
  rag_.add_paper(manual, {chunk("manual:0", "x")});
  // One model answer for the one paper that reaches year lookup.
  provider_->enqueue(testsupport::ScriptedAnswer().content(R"({"year": 2018})"));
  serve(true, mgr);

  // "done" is filled with a year, "manual" was edited by hand and is skipped, and "gone" does not
  // exist in the fake service and yields an error event.
  auto r = post("/api/papers/metadata/fill", R"({"paper_ids": ["done", "manual", "gone"]})");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/event-stream");
  auto got = events(r->body);
  // The events are matched by paper id, since the stream need not keep the request order.
  ASSERT_EQ(got.size(), 3u) << r->body;
  std::map<std::string, json> byId;
  for (auto& e : got) byId[e["paper_id"].get<std::string>()] = e;
  EXPECT_EQ(byId["done"], (json{{"type", "result"}, {"paper_id", "done"}, {"completion", "complete"}, {"year", 2018},
                                {"year_status", "filled"}}));
  EXPECT_EQ(byId["manual"], (json{{"type", "skipped"}, {"paper_id", "manual"}, {"reason", "manual_edited"}}));
  EXPECT_TRUE(byId["gone"].contains("error"));
  // Only the year is written, and only for "done"; the skipped and missing papers cause no PATCH.
  EXPECT_EQ(patches(), std::vector<json>{json({{"year", 2018}})});

  // The model saw what the search tool returned for the title and first author.
  auto requests = provider_->requests();
  ASSERT_EQ(requests.size(), 1u);
  // The model's second message carries the search text for title plus first author, with the
  // configured count of 4.
  EXPECT_NE(requests[0].messages.at(1).content.find("results for Graph Nets Ann Lee (4): published 2018"),
            std::string::npos);
}

// With a manager that has no "exa" server, the year stays unresolved and the model is never asked.
TEST_F(MetadataRoutesTest, WithoutExaTheFillRunsWithoutWebLookup) {
  rag::Paper done;
  done.paper_id = "done";
  done.title = "Graph Nets";
  done.metadata_completion = "complete";
  rag_.add_paper(done, {chunk("done:0", "x")});
  serve(true, std::make_shared<mcp::Manager>(mcp::Config{}));
  auto r = post("/api/papers/metadata/fill", R"({"paper_ids": ["done"]})");
  ASSERT_TRUE(r);
  auto got = events(r->body);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["year_status"], "unresolved");
  EXPECT_EQ(provider_->calls(), 0);
}

// The invalid byte makes the JSON encoding fail, so `Search` returns the marshal error without
// calling any tool; the manager has no servers at all.
TEST(McpYearSearcherTest, UnencodableQueryIsAnError) {
  mcpYearSearcher searcher(std::make_shared<mcp::Manager>(mcp::Config{}));
  auto r = searcher.Search(runtime::Context(), std::string("bad \xff byte"), 5);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("server: marshal year search args: ")) << r.error().message();
}

}  // namespace
}  // namespace quillary::server
