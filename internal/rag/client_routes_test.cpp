// Each route: what the client sends and how it reads the answer.

#include <nlohmann/json.hpp>

#include "rag/records_json.h"
#include "rag/test_fixture.h"

namespace quillary::rag {
namespace {

// Tests that drive a Client against the ClientTest fixture's service and check both sides of each
// route. For requests, they check the method, target, content type and body recorded by
// service.requests(). For answers, they check how the client decodes them. Each test sets up the
// service state first, then creates the client with make_client, makes its calls, and reads the
// recorded requests in call order. Further cases cover malformed answers, the body cap,
// percent-escaping of identifiers and paper_id_of_chunk. The helpers paper and chunk build the
// records the service stores.
Paper paper(std::string id, std::string title, int year = 0) {
  Paper p;
  p.paper_id = std::move(id);
  p.title = std::move(title);
  p.year = year;
  p.status = "ready";
  return p;
}

// The second member of the returned pair is the disabled flag. In ChunkRoutes, a chunk built with
// true still counts in GetChunksByPaper and in total, but it is left out of the readable chunks
// and counted in disabled_total.
fake_rag::FakeChunk chunk(std::string id, std::string content, int page, bool disabled = false) {
  Chunk c;
  c.id = std::move(id);
  c.content = std::move(content);
  c.page = page;
  return {c, disabled};
}

// Every optional member of hit is set, so comparing the whole Result by equality proves that each
// member survives the round trip.
TEST_F(ClientTest, SearchSendsQueryWithOptionalMembersAndDecodesResults) {
  Result hit;
  hit.chunk_id = "p1:3";
  hit.paper_id = "p1";
  hit.content = "text";
  hit.score = 0.75;
  hit.rerank_score = 0.5;
  hit.page = 2;
  hit.bbox = {1, 2.5, 3, 4};
  hit.block_type = "table";
  hit.section_title = "Results";
  hit.quality_flags = {"table_suspect"};
  hit.quality_reasons = {"ragged"};
  service.set_search_results({hit});
  auto client = make_client();

  // The query holds "<&>" so the test shows it reaches the body unchanged inside JSON. The options
  // {5, {"p1","p2"}} become top_k and paper_ids.
  auto results = client.Search(ctx, "q <&>", {5, {"p1", "p2"}});
  ASSERT_TRUE(results) << results.error().message();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ(results->front(), hit);
  ASSERT_TRUE(client.Search(ctx, "only", {}));

  auto reqs = service.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/search");
  EXPECT_EQ(reqs[0].content_type, "application/json");
  // This body is compared as parsed JSON, so member order does not matter. The second body is
  // compared as raw text, which proves that empty options send no top_k or paper_ids member at
  // all.
  EXPECT_EQ(nlohmann::json::parse(reqs[0].body),
            nlohmann::json::parse(R"({"query":"q <&>","paper_ids":["p1","p2"],"top_k":5})"));
  EXPECT_EQ(reqs[1].body, R"({"query":"only"})");
}

TEST_F(ClientTest, ChunkRoutes) {
  service.add_paper(paper("p1", "One"), {chunk("p1:0", "alpha", 1), chunk("p1:1", "beta", 2, true),
                                         chunk("p1:2", "gamma", 3)});
  auto client = make_client();

  // The unknown "nope" is dropped without an error. Results follow request order: p1:2 (content
  // "gamma") comes first and p1:0 (page 1) second.
  auto batch = client.GetChunks(ctx, {"p1:2", "p1:0", "nope"});
  ASSERT_TRUE(batch) << batch.error().message();
  ASSERT_EQ(batch->size(), 2u);
  EXPECT_EQ((*batch)[0].content, "gamma");
  EXPECT_EQ((*batch)[1].page, 1);

  auto all = client.GetChunksByPaper(ctx, "p1");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 3u);

  // The disabled p1:1 is skipped, so index 1 is p1:2. The totals are 3 in all, 2 available and 1
  // disabled.
  auto readable = client.GetReadableChunksByPaper(ctx, "p1");
  ASSERT_TRUE(readable);
  ASSERT_EQ(readable->chunks.size(), 2u);
  EXPECT_EQ(readable->chunks[1].id, "p1:2");
  EXPECT_EQ(readable->total, 3);
  EXPECT_EQ(readable->available_total, 2);
  EXPECT_EQ(readable->disabled_total, 1);

  auto reqs = service.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method + " " + reqs[0].target, "POST /api/internal/chunks:batchGet");
  EXPECT_EQ(reqs[0].body, R"({"chunk_ids":["p1:2","p1:0","nope"]})");
  EXPECT_EQ(reqs[1].method + " " + reqs[1].target, "GET /api/internal/papers/p1/chunks");
  EXPECT_EQ(reqs[2].method + " " + reqs[2].target, "GET /api/internal/papers/p1/chunks?available_only=true");
  // GET routes carry no request body.
  EXPECT_TRUE(reqs[1].body.empty());
}

TEST_F(ClientTest, PaperRoutes) {
  service.add_paper(paper("p1", "One", 2020));
  service.add_paper(paper("p2", "Two"));
  service.add_paper(paper("p3", "Three"));
  auto client = make_client();

  auto got = client.GetPaper(ctx, "p1");
  ASSERT_TRUE(got) << got.error().message();
  // The decoded paper must equal the stored record in every member, including status "ready" and
  // year 2020.
  EXPECT_EQ(*got, paper("p1", "One", 2020));

  auto updated = client.UpdatePaper(ctx, "p2", nlohmann::json{{"title", "Renamed"}, {"year", 1999}});
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->title, "Renamed");
  EXPECT_EQ(updated->year, 1999);
  EXPECT_FALSE(client.UpdatePaper(ctx, "p2", nlohmann::json::array()));  // not an object: nothing sent

  // Only p2 exists, so 1 paper is moved with permanent false. EmptyTrash then removes that one
  // trashed paper, and DeletePaperPermanent removes p3, leaving only p1.
  auto deleted = client.BatchDeletePapers(ctx, {"p2", "missing"}, false);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 1);
  auto emptied = client.EmptyTrash(ctx);
  ASSERT_TRUE(emptied);
  EXPECT_EQ(*emptied, 1);
  ASSERT_TRUE(client.DeletePaperPermanent(ctx, "p3"));

  auto reqs = service.requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0].method + " " + reqs[0].target, "GET /api/papers/p1");
  EXPECT_EQ(reqs[1].method + " " + reqs[1].target, "PATCH /api/papers/p2");
  EXPECT_EQ(nlohmann::json::parse(reqs[1].body), nlohmann::json::parse(R"({"title":"Renamed","year":1999})"));
  EXPECT_EQ(reqs[2].method + " " + reqs[2].target, "POST /api/papers/batch-delete");
  EXPECT_EQ(reqs[2].body, R"({"paper_ids":["p2","missing"],"permanent":false})");
  EXPECT_EQ(reqs[3].method + " " + reqs[3].target, "DELETE /api/papers/trash/empty");
  EXPECT_EQ(reqs[4].method + " " + reqs[4].target, "DELETE /api/papers/p3/permanent");
  ASSERT_EQ(service.papers().size(), 1u);
}

TEST_F(ClientTest, AnswerDecoding) {
  auto client = make_client();
  struct Case {
    std::string body;
    bool ok;
    std::string title;
  } cases[] = {
      {"", true, ""},  // an empty 200 body keeps the zero value
      {R"({"title":"T","unknown":{"x":1},"keywords":null,"year":null})", true, "T"},
      {"{not json", false, ""},
      {R"({"title":5})", false, ""},
  };
  // Each case installs its own raw 200 answer. Unknown members and null values are tolerated.
  // Malformed JSON and a title of the wrong type fail with the "rag: read <path>: " prefix.
  for (const auto& c : cases) {
    service.clear_requests();
    service.set_raw_answer("GET", "/api/papers/p1", 200, c.body, 1);
    auto got = client.GetPaper(ctx, "p1");
    EXPECT_EQ(got.has_value(), c.ok) << c.body;
    if (got) {
      EXPECT_EQ(got->title, c.title);
    } else {
      EXPECT_TRUE(got.error().message().starts_with("rag: read /api/papers/p1: ")) << got.error().message();
    }
    EXPECT_EQ(service.requests().size(), 1u) << "a decode failure is not retried";
  }
  // The clock recorded no sleeps, so no failure led to a back-off.
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(ClientTest, AnswerBodyIsCapped) {
  // The cap is 64 bytes. The 1002-byte answer is larger, so the read fails with the cap in the
  // message, and only one request is made.
  auto client = make_client({.timeout = std::chrono::seconds(30), .max_body_bytes = 64});
  service.set_raw_answer("GET", "/api/papers", 200, "[" + std::string(1000, ' ') + "]");
  auto got = client.GetSelectedPapers(ctx, {"a"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "rag: read /api/papers: answer larger than 64 bytes");
  EXPECT_EQ(service.requests().size(), 1u);
}

// Each id must arrive as a single escaped path segment. "." and ".." become %2E so they are not
// collapsed as dot segments. Slash, backslash, "?", "#", space and "%" are escaped. Non-ASCII text
// is escaped byte by byte in UTF-8. Letters, digits and ".", "_", "-", "~" pass unchanged.
TEST_F(ClientTest, UnsafeIdsStayOneSegment) {
  struct Case {
    std::string id;
    std::string target;
  } cases[] = {
      {"..", "/api/papers/%2E%2E"},
      {".", "/api/papers/%2E"},
      {"../health", "/api/papers/..%2Fhealth"},
      {"a/b", "/api/papers/a%2Fb"},
      {"a\\b", "/api/papers/a%5Cb"},
      {"x?available_only=false", "/api/papers/x%3Favailable_only%3Dfalse"},
      {"x#frag", "/api/papers/x%23frag"},
      {"p 1%", "/api/papers/p%201%25"},
      {"论文", "/api/papers/%E8%AE%BA%E6%96%87"},
      {"v1.2_a-b~c", "/api/papers/v1.2_a-b~c"},
  };
  for (const auto& c : cases) service.add_paper(paper(c.id, "title of " + c.id));
  auto client = make_client();
  for (const auto& c : cases) {
    service.clear_requests();
    auto got = client.GetPaper(ctx, c.id);
    ASSERT_TRUE(got) << c.id << ": " << got.error().message();
    // A matching title shows the service decoded the escaped segment back to the original id.
    EXPECT_EQ(got->title, "title of " + c.id) << "the service saw the same id";
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].target, c.target);
  }

  service.clear_requests();
  // The "?" inside the id is escaped, so the route's own available_only=true stays the only query.
  auto readable = client.GetReadableChunksByPaper(ctx, "x?available_only=false");
  ASSERT_TRUE(readable);
  EXPECT_EQ(service.requests()[0].target, "/api/internal/papers/x%3Favailable_only%3Dfalse/chunks?available_only=true");

  // An empty id would address the whole library.
  service.clear_requests();
  // Every route with an empty paper id fails before sending, which the empty request list
  // confirms.
  EXPECT_EQ(client.GetPaper(ctx, "").error().message(), "rag: empty paper id");
  EXPECT_FALSE(client.GetChunksByPaper(ctx, ""));
  EXPECT_FALSE(client.UpdatePaper(ctx, "", nlohmann::json::object()));
  EXPECT_FALSE(client.DeletePaperPermanent(ctx, ""));
  EXPECT_TRUE(service.requests().empty());
}

// The result is the text before the last colon. Without a colon, or with a colon only at the
// start, the input is returned whole, so ":7" stays ":7".
TEST(ChunkPaperId, TextBeforeLastColon) {
  EXPECT_EQ(paper_id_of_chunk("p1:12"), "p1");
  EXPECT_EQ(paper_id_of_chunk("a:b:3"), "a:b");
  EXPECT_EQ(paper_id_of_chunk("plain"), "plain");
  EXPECT_EQ(paper_id_of_chunk(":7"), ":7");
}

}  // namespace
}  // namespace quillary::rag
