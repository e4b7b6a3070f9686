/*
 * Runs the Orchestrator against a fake retrieval HTTP service and a scripted model provider. Tests
 * check the PATCH bodies sent, the records a Stream emits, the retry waits recorded by a fake
 * clock and the number of model calls. The fixture starts the fake service for each test and
 * builds clients and orchestrators that share one clock and one log sink. patches() and drain()
 * read the results back in the order they were produced.
 */
#include "rag/metadata/orchestrator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include <nlohmann/json.hpp>

#include "fake_rag/fake_rag.h"
#include "scripted_provider/scripted_provider.h"

namespace quillary::rag::metadata {
namespace {

using nlohmann::json;
using testsupport::ScriptedAnswer;
using testsupport::ScriptedProvider;

// A fake clock whose waits can end the run, as a user leaving during a retry pause would.
class CancelOnSleepClock : public runtime::FakeClock {
 public:
  // When set, this context is cancelled at the first wait, before the wait is recorded.
  std::optional<runtime::Context> cancel_on_sleep;
  bool sleep(const runtime::Context& ctx, std::chrono::nanoseconds d) override {
    if (cancel_on_sleep) cancel_on_sleep->cancel();
    FakeClock::sleep(ctx, d);
    // Reports the wait as interrupted once the given context is done, which makes attempts stop as
    // canceled.
    return !ctx.done();
  }
};

// Every search fails. The counter is atomic because workers on several threads may search at once.
class FailingSearcher : public YearSearcher {
 public:
  mutable std::atomic<int> calls{0};
  runtime::Result<std::string> Search(const runtime::Context&, const std::string&, int) const override {
    ++calls;
    return runtime::fail("exa down");
  }
};

// Builds fake chunks with ids c0, c1, … from (content, block type) pairs.
std::vector<fake_rag::FakeChunk> chunks(std::initializer_list<std::pair<std::string, std::string>> items) {
  std::vector<fake_rag::FakeChunk> out;
  int i = 0;
  for (const auto& [content, type] : items) {
    fake_rag::FakeChunk c;
    c.chunk.id = "c" + std::to_string(i++);
    c.chunk.content = content;
    c.chunk.block_type = type;
    out.push_back(c);
  }
  return out;
}

// A Chinese paper whose first chunks hold a title, an author with affiliation, an abstract with
// keywords and a DOI.
std::vector<fake_rag::FakeChunk> chinesePaperChunks() {
  // The fourth chunk's DOI lies past the three chunks searched for a year, so its 2011 must not
  // win over 2019.
  return chunks({{"基于深度学习的图像识别研究", "heading"},
                 {"张二（北京大学）", "text"},
                 {"摘要：本文研究图像识别。关键词：图像；识别\nDOI: 10.1016/j.x.2019.05.002", "text"},
                 {"DOI 10.1016/j.y.2011.01.001 is past the first three chunks", "text"}});
}

// Only the id and the file path are set; every other field keeps its default.
Paper paper(std::string id, std::string file_path = "") {
  Paper p;
  p.paper_id = std::move(id);
  p.file_path = std::move(file_path);
  return p;
}

class OrchestratorTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp stops the test if the fake service cannot start.
  void SetUp() override { ASSERT_TRUE(service.start()); }

  std::shared_ptr<const Client> client() {
    auto c = std::make_shared<Client>(service.base_url(), std::make_shared<HttpClient>());
    // Any waits the client makes go through the same fake clock the tests inspect.
    c->set_clock(clock);
    return c;
  }

  // Defaults to one worker and no year lookup.
  Orchestrator make(std::shared_ptr<const provider::Provider> p, int concurrency = 1,
                    std::optional<YearFiller> year = std::nullopt) {
    return Orchestrator(client(), std::move(p), concurrency, std::move(year), clock, runtime::Logger(log));
  }

  // PATCH bodies in the order the service received them.
  std::vector<json> patches() const {
    std::vector<json> out;
    for (const auto& r : service.requests())
      if (r.method == "PATCH") out.push_back(json::parse(r.body));
    return out;
  }

  // Stops at the first empty Receive.
  std::vector<json> drain(FillStream& run) {
    std::vector<json> out;
    while (auto r = run.Receive(runtime::Context())) out.push_back(*r);
    return out;
  }

  fake_rag::FakeRagService service;
  CancelOnSleepClock clock;
  std::shared_ptr<runtime::CaptureSink> log = std::make_shared<runtime::CaptureSink>();
};

// Rules only: a field patch, then a year patch. Confidence falls back to 0.6, and the author "张二"
// is corrected to "张三" from the file name. The DOI year 2019 comes from the first three chunks, so
// the file name's 2015 goes unused. The abstract and keywords are split out of the "摘要"/"关键词"
// chunk.
TEST_F(OrchestratorTest, RulesOnlyFillWritesFieldsThenYearFromText) {
  service.add_paper(paper("p1", "uploads/0a1b2c3d4e_张三 - 2015 - 图像.pdf"), chinesePaperChunks());
  auto filled = make(nullptr).FillExisting(runtime::Context(), false, paper("p1", "uploads/0a1b2c3d4e_张三 - 2015 - 图像.pdf"));
  ASSERT_TRUE(filled) << filled.error().message();
  auto sent = patches();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (json{{"metadata_source", "ai-rag"},
                           {"metadata_confidence", 0.6},
                           {"metadata_completion", "complete"},
                           {"title", "基于深度学习的图像识别研究"},
                           {"authors", "张三"},  // one character repaired from the file name
                           {"abstract", "本文研究图像识别。"},
                           {"keywords", {"图像", "识别"}}}));
  // The DOI in the text beats the file name's year.
  EXPECT_EQ(sent[1], (json{{"year", 2019}}));
  EXPECT_EQ(filled->year, 2019);
  EXPECT_EQ(filled->metadata_source, "ai-rag");
}

// A single heading chunk gives neither a year nor an abstract, so the file name supplies authors
// and year, and completion stays incomplete.
TEST_F(OrchestratorTest, FileNameYearWhenTextHasNone) {
  service.add_paper(paper("p1"), chunks({{"Some Title", "heading"}}));
  auto filled = make(nullptr).FillExisting(runtime::Context(), false, paper("p1", "x/Smith - 2015 - Some Title.pdf"));
  ASSERT_TRUE(filled) << filled.error().message();
  auto sent = patches();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["metadata_completion"], "incomplete");  // a title without an abstract
  EXPECT_EQ(sent[0]["authors"], "Smith");
  EXPECT_EQ(sent[1], (json{{"year", 2015}}));
}

// A repeating answer serves both calls. Without force, only authors is written: the stored title
// and keywords stay, and the model and rules give no abstract. With force, title and keywords are
// overwritten, but the empty abstract is still left out. The stored year 2001 prevents any year
// patch. The model's presence lifts confidence to 0.85.
TEST_F(OrchestratorTest, ForceDecidesWhetherStoredFieldsAreOverwritten) {
  auto p = std::make_shared<ScriptedProvider>();
  p->set_repeat(true);
  p->enqueue(ScriptedAnswer().content(R"({"title": "Model Title", "authors": "Ann", "abstract": "", "keywords": ["k1"]})"));
  Paper stored = paper("p1");
  stored.title = "Stored Title";
  stored.keywords = {"old"};
  stored.year = 2001;
  service.add_paper(stored, chunks({{"Rule Title", "heading"}}));
  auto orch = make(p);

  ASSERT_TRUE(orch.FillExisting(runtime::Context(), false, stored));
  ASSERT_TRUE(orch.FillExisting(runtime::Context(), true, stored));
  auto sent = patches();
  ASSERT_EQ(sent.size(), 2u);  // a stored year means no year update
  EXPECT_EQ(sent[0], (json{{"metadata_source", "ai-rag"},
                           {"metadata_confidence", 0.85},
                           {"metadata_completion", "incomplete"},
                           {"authors", "Ann"}}));
  EXPECT_EQ(sent[1]["title"], "Model Title");
  EXPECT_EQ(sent[1]["keywords"], json({"k1"}));
  EXPECT_FALSE(sent[1].contains("abstract"));
}

// Both entry points leave a manual paper alone: FillExisting returns it as given, and Stream emits
// one skip record. No PATCH is sent and no model call is made.
TEST_F(OrchestratorTest, ManualPapersAreNeverChanged) {
  Paper manual = paper("m1");
  manual.metadata_source = "manual";
  service.add_paper(manual, chinesePaperChunks());
  auto p = std::make_shared<ScriptedProvider>();
  auto orch = make(p);
  auto filled = orch.FillExisting(runtime::Context(), true, manual);
  ASSERT_TRUE(filled);
  EXPECT_EQ(*filled, manual);
  auto run = orch.Stream(runtime::Context(), {"m1"}, true);
  EXPECT_EQ(drain(*run), std::vector<json>{json({{"type", "skipped"}, {"paper_id", "m1"}, {"reason", "manual_edited"}})});
  EXPECT_TRUE(patches().empty());
  EXPECT_EQ(p->calls(), 0);
}

// The no-chunks error ends the paper on the first try: no wait, no model call, no write.
TEST_F(OrchestratorTest, NoChunksFailsAtOnceAndWritesNothing) {
  service.add_paper(paper("p1"));
  auto p = std::make_shared<ScriptedProvider>();
  auto filled = make(p).FillExisting(runtime::Context(), false, paper("p1"));
  ASSERT_FALSE(filled);
  EXPECT_TRUE(isNoChunks(filled.error()));
  EXPECT_EQ(filled.error().message(), kNoChunksText);
  EXPECT_TRUE(patches().empty());
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(p->calls(), 0);
}

// The fake service fails the chunk reads for both the direct fill and the streamed one. Each
// reports an error, and nothing is written.
TEST_F(OrchestratorTest, FailedChunkReadsWriteNothing) {
  service.add_paper(paper("p1"), chinesePaperChunks());
  service.fail_next(100, 500, "/api/internal/papers/p1/chunks");
  auto orch = make(nullptr);
  auto filled = orch.FillExisting(runtime::Context(), false, paper("p1"));
  ASSERT_FALSE(filled);
  auto run = orch.Stream(runtime::Context(), {"p1"}, false);
  auto records = drain(*run);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].contains("error"));
  EXPECT_TRUE(patches().empty());
}

// Three refusals give three calls with waits of 1 s and 2 s. The rule title is then written at the
// rule confidence of 0.6.
TEST_F(OrchestratorTest, ModelFailureFallsBackToRulesAfterThreeAttempts) {
  service.add_paper(paper("p1"), chinesePaperChunks());
  auto p = std::make_shared<ScriptedProvider>();
  p->set_repeat(true);
  p->enqueue(ScriptedAnswer{.refuse = runtime::Error("model down")});
  auto filled = make(p).FillExisting(runtime::Context(), false, paper("p1"));
  ASSERT_TRUE(filled) << filled.error().message();
  EXPECT_EQ(p->calls(), 3);
  auto sleeps = clock.sleeps();
  EXPECT_EQ(sleeps, (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(1), std::chrono::seconds(2)}));
  auto sent = patches();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0]["title"], "基于深度学习的图像识别研究");
  EXPECT_EQ(sent[0]["metadata_confidence"], 0.6);
}

// One worker runs the papers in order. p0–p3 fail and count up to four. p4's failure makes five,
// and noteFailure sends circuit_open before p4's own result, so that record comes fifth and p4's
// result sixth. p5 and p6 are then skipped: eight records for seven papers.
TEST_F(OrchestratorTest, CircuitOpensAfterFiveFailuresInARow) {
  std::vector<std::string> ids;
  for (int i = 0; i < 7; ++i) {
    ids.push_back("p" + std::to_string(i));
    service.add_paper(paper(ids.back()), chunks({{"Title " + std::to_string(i), "heading"}}));
  }
  auto p = std::make_shared<ScriptedProvider>();
  p->set_repeat(true);
  p->enqueue(ScriptedAnswer{.refuse = runtime::Error("model down")});
  auto run = make(p, 1).Stream(runtime::Context(), ids, false);
  auto records = drain(*run);
  ASSERT_EQ(records.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(records[static_cast<size_t>(i)]["paper_id"], ids[static_cast<size_t>(i)]);
    EXPECT_EQ(records[static_cast<size_t>(i)]["had_llm_error"], true);
  }
  EXPECT_EQ(records[4], (json{{"type", "circuit_open"}, {"reason", "连续 5 次失败"}}));
  EXPECT_EQ(records[5]["paper_id"], "p4");
  EXPECT_EQ(records[5]["type"], "result");
  for (size_t i = 6; i < 8; ++i)
    EXPECT_EQ(records[i], (json{{"type", "skipped"}, {"paper_id", ids[i - 1]}, {"reason", "circuit_open"}}));
}

// Twelve refusals fail p0–p3, p4 succeeds and resets the count, and nine more refusals fail p5–p7.
// No run reaches five, so every record is a result.
TEST_F(OrchestratorTest, SuccessResetsTheFailureCount) {
  std::vector<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back("p" + std::to_string(i));
    service.add_paper(paper(ids.back()), chunks({{"Title", "heading"}}));
  }
  auto p = std::make_shared<ScriptedProvider>();
  auto refuse = [&] {
    for (int a = 0; a < 3; ++a) p->enqueue(ScriptedAnswer{.refuse = runtime::Error("down")});
  };
  for (int i = 0; i < 4; ++i) refuse();
  p->enqueue(ScriptedAnswer().content(R"({"title": "ok"})"));
  for (int i = 0; i < 3; ++i) refuse();
  auto records = drain(*make(p, 1).Stream(runtime::Context(), ids, false));
  ASSERT_EQ(records.size(), 8u);
  for (const auto& r : records) EXPECT_EQ(r["type"], "result") << r.dump();
  EXPECT_EQ(records[4]["had_llm_error"], false);
}

// Complete papers skip extraction. "done" keeps its stored year. "noyear" goes to a web lookup
// that fails twice and is reported as search_error with year 0. No PATCH is sent. Records are
// sorted because two workers finish in any order.
TEST_F(OrchestratorTest, CompletePapersOnlyGetTheYearStep) {
  Paper withYear = paper("done");
  withYear.title = "T";
  withYear.metadata_completion = "complete";
  withYear.year = 2010;
  Paper noYear = withYear;
  noYear.paper_id = "noyear";
  noYear.year = 0;
  service.add_paper(withYear, chinesePaperChunks());
  service.add_paper(noYear, chinesePaperChunks());
  auto searcher = std::make_shared<FailingSearcher>();
  auto p = std::make_shared<ScriptedProvider>();
  auto records = drain(*make(p, 2, YearFiller{searcher, 5}).Stream(runtime::Context(), {"done", "noyear"}, false));
  ASSERT_EQ(records.size(), 2u);
  std::sort(records.begin(), records.end(), [](const json& a, const json& b) { return a["paper_id"] < b["paper_id"]; });
  EXPECT_EQ(records[0], (json{{"type", "result"}, {"paper_id", "done"}, {"completion", "complete"}, {"year", 2010},
                              {"year_status", "filled"}}));
  EXPECT_EQ(records[1], (json{{"type", "result"}, {"paper_id", "noyear"}, {"completion", "complete"}, {"year", 0},
                              {"year_status", "search_error"}}));
  EXPECT_EQ(searcher->calls.load(), 2);
  EXPECT_TRUE(patches().empty());
}

// Three workers, six papers and one unknown id: every id gets exactly one record. The unknown id
// gets an error record, and the others are complete (heading plus abstract) with no year filler,
// so their year is unresolved.
TEST_F(OrchestratorTest, ConcurrentWorkersReportEveryPaper) {
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) {
    ids.push_back("p" + std::to_string(i));
    service.add_paper(paper(ids.back()), chunks({{"Title", "heading"}, {"Abstract: text", "text"}}));
  }
  ids.push_back("missing");
  auto records = drain(*make(nullptr, 3).Stream(runtime::Context(), ids, false));
  ASSERT_EQ(records.size(), 7u);
  std::set<std::string> seen;
  for (const auto& r : records) {
    seen.insert(r["paper_id"].get<std::string>());
    if (r["paper_id"] == "missing") {
      EXPECT_TRUE(r.contains("error"));
    } else {
      EXPECT_EQ(r["completion"], "complete");
      EXPECT_EQ(r["year_status"], "unresolved");
    }
  }
  EXPECT_EQ(seen.size(), 7u);
}

// Cancelling the caller's context during the first retry wait ends the paper after one model call,
// with no record and no write, so drain returns nothing.
TEST_F(OrchestratorTest, CancelDuringRetryWaitEndsPaperWithoutRecord) {
  service.add_paper(paper("p1"), chinesePaperChunks());
  auto p = std::make_shared<ScriptedProvider>();
  p->set_repeat(true);
  p->enqueue(ScriptedAnswer{.refuse = runtime::Error("down")});
  runtime::Context ctx = runtime::Context().with_cancel();
  clock.cancel_on_sleep = ctx;
  auto run = make(p).Stream(ctx, {"p1"}, false);
  EXPECT_TRUE(drain(*run).empty());
  EXPECT_EQ(p->calls(), 1);
  EXPECT_TRUE(patches().empty());
}

// A blank chunk gives no blocks. A marker-free chunk flagged as a heading gets level 1. Markers
// split a chunk, and text before the first marker stays unlevelled.
TEST(ChunkBlocksTest, SplitsAtHeadingMarkers) {
  EXPECT_TRUE(chunkToBlocks("  \n", true).empty());
  EXPECT_EQ(chunkToBlocks(" plain ", true), (std::vector<Block>{{{"type", "text"}, {"text", "plain"}, {"page_idx", 0}, {"text_level", 1}}}));
  auto blocks = chunkToBlocks("intro\n# One\nbody\n## Two", false);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0]["text"], "intro");
  EXPECT_FALSE(blocks[0].contains("text_level"));
  EXPECT_EQ(blocks[1]["text"], "# One\nbody");
  EXPECT_EQ(blocks[2]["text_level"], 1);
}

}  // namespace
}  // namespace quillary::rag::metadata
