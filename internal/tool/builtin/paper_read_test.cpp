/*
 * Tests for the rag_read tool, run through the real client against the fake retrieval service.
 * They cover paging a paper's readable passages by offset and page size, and counting disabled
 * chunks without showing them. They check citation numbers that continue across calls through the
 * shared collector, and the error results for bad selection or arguments. Each test builds its
 * tool from the fixture, so all tools in a test share one collector and one names map.
 */
#include "tool/builtin/paper_read.h"

#include "runtime/json.h"
#include "tool/builtin/test_fixture.h"

namespace quillary::tool::builtin {
namespace {

const std::string kRules(kCitationRules);

class PaperReadTest : public PaperToolTest {
 protected:
  // Paper p1 holds four chunks, one of them disabled, so three are readable. Paper p2 holds one
  // chunk, which lets the two-paper cases tell the papers apart.
  void SetUp() override {
    PaperToolTest::SetUp();
    rag::Paper p;
    p.paper_id = "p1";
    service.add_paper(p, {stored_chunk("p1:0", "first", 1), stored_chunk("p1:1", "hidden", 1, true),
                          stored_chunk("p1:2", "second", 2), stored_chunk("p1:3", "third", 3)});
    rag::Paper other;
    other.paper_id = "p2";
    service.add_paper(other, {stored_chunk("p2:0", "other", 1)});
  }
};

TEST_F(PaperReadTest, PagesThroughReadablePassages) {
  (*names)["p1"] = "Paper One";
  // With a page size of 2 over three readable passages, the first page stops at offset 2 and the
  // second page holds the last passage.
  auto tool = read_tool({"p1"}, 2);

  // With one selected paper, empty arguments read that paper from offset 0; the disabled chunk
  // "hidden" is skipped, not numbered.
  auto first = run(*tool, "{}");
  EXPECT_FALSE(first.is_error);
  EXPECT_EQ(first.content,
            "本次读取:论文 1 篇、收录 2 个片段\n"
            R"({"action":"read","paper_id":"p1","offset":0,"returned":2,"total_chunks":4,"total_available_chunks":3,)"
            R"("disabled_skipped":1,"next_offset":2,"complete":false})"
            "\n"
            "\n[1] Paper One\nfirst\n"
            "\n[2] Paper One\nsecond\n"
            "\n本轮已收录的引用编号(正文只能引用其中之一): [1] Paper One [2] Paper One\n" +
                kRules);
  // Only readable chunks are requested, which is why total_available_chunks is 3 while
  // total_chunks is 4.
  EXPECT_EQ(service.requests().back().target, "/api/internal/papers/p1/chunks?available_only=true");

  // The offset counts readable passages only: offset 2 lands on "third" and numbering resumes at
  // [3].
  auto second = run(*tool, R"({"paper_id":"p1","offset":2})");
  EXPECT_NE(second.content.find(R"("offset":2,"returned":1,"total_chunks":4,"total_available_chunks":3,)"
                                R"("disabled_skipped":1,"complete":true})"),
            std::string::npos)
      << second.content;
  EXPECT_NE(second.content.find("\n[3] Paper One\nthird\n"), std::string::npos);

  // Sources gather across both calls: 2 + 1 = 3. A read passage carries score 0 and no rerank
  // score.
  auto sources = collector->Sources();
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[2].chunk_id, "p1:3");
  EXPECT_EQ(sources[2].paper_id, "p1");
  EXPECT_EQ(sources[2].page, 3);
  EXPECT_EQ(sources[2].score, 0);
  EXPECT_FALSE(sources[2].rerank_score);
}

TEST_F(PaperReadTest, OffsetAtTheEndReturnsNothingAndIsComplete) {
  // Offset 3 equals the readable count, so it is still valid. The page is empty, next_offset is
  // left out, and the cite-map line is absent because nothing was collected.
  auto result = run(*read_tool({"p1"}), R"({"offset":3})");
  EXPECT_FALSE(result.is_error);
  EXPECT_EQ(result.content,
            "本次读取:论文 1 篇、收录 0 个片段\n"
            R"({"action":"read","paper_id":"p1","offset":3,"returned":0,"total_chunks":4,"total_available_chunks":3,)"
            R"("disabled_skipped":1,"complete":true})"
            "\n\n" +
                kRules);
}

TEST_F(PaperReadTest, AlreadyNumberedPassagesAreReported) {
  auto tool = read_tool({"p1"});
  // The page size falls back to top-k 10, so offset 1 numbers "hidden"-free passages "second" and
  // "third" as [1] and [2].
  ASSERT_FALSE(run(*tool, R"({"offset":1})").is_error);
  // Rereading from 0 returns all three passages, but only "first" is new: it becomes [3], and the
  // header reports the 2 already numbered.
  auto again = run(*tool, "{}");
  EXPECT_TRUE(again.content.starts_with("本次读取:论文 1 篇、收录 1 个片段(2 个重复或超出本轮出处上限的片段不再编号)\n"))
      << again.content;
  // No display name is set, so the tag falls back to "论文".
  EXPECT_NE(again.content.find("\n[3] 论文\nfirst\n"), std::string::npos);
}

TEST_F(PaperReadTest, FailuresAreErrorResults) {
  struct Case {
    std::vector<std::string> papers;
    std::string args;
    std::string want;
  } cases[] = {
      {{}, "{}", "未选择论文。请先在论文库勾选要提问的论文后再提问。"},
      {{"p1", "p2"}, "{}", "read 需要 paper_id"},
      {{"p1", "p2"}, R"({"paper_id":"p3"})", "paper_id 未勾选,不能读取"},
      {{"p1"}, R"({"paper_id":"P1"})", "paper_id 未勾选,不能读取"},
      {{"p1"}, R"({"paper_id":"../p1"})", "paper_id 未勾选,不能读取"},
      {{"p1"}, R"({"offset":-1})", "offset 不能小于 0"},
      {{"p1"}, R"({"offset":4})", "offset 超出范围: 4 > 3"},
      {{"missing"}, "{}", "读取失败: rag: /api/internal/papers/missing/chunks?available_only=true 404 Not Found"},
  };
  for (const auto& c : cases) {
    auto result = run(*read_tool(c.papers), c.args);
    EXPECT_TRUE(result.is_error) << c.args;
    EXPECT_EQ(result.content, c.want) << c.args;
  }
  // A wrongly typed or non-JSON argument fails while decoding, before any lookup.
  for (std::string args : {R"({"offset":"1"})", R"({"offset":1.5})", R"({"paper_id":7})", "nope"}) {
    auto result = run(*read_tool({"p1"}), args);
    EXPECT_TRUE(result.is_error);
    EXPECT_TRUE(result.content.starts_with("invalid args: ")) << result.content;
  }
  // No failure may leave sources in the collector.
  EXPECT_TRUE(collector->Sources().empty());
}

TEST_F(PaperReadTest, TwoSelectedPapersReadTheNamedOne) {
  auto result = run(*read_tool({"p1", "p2"}), R"({"paper_id":"p2"})");
  EXPECT_FALSE(result.is_error);
  EXPECT_NE(result.content.find("\n[1] 论文\nother\n"), std::string::npos) << result.content;
}

TEST_F(PaperReadTest, PageSizeFallsBackToTopK) {
  // Arguments are top-k 1, snippet 0, max sources 0 and page size 0. The page size takes top-k and
  // the snippet takes 2000.
  auto tool = NewPaperRead(ClientRetriever(*client), 1, {"p1"}, 0, 0, 0, collector, names);
  EXPECT_EQ(tool->core().read_page_size, 1);
  EXPECT_EQ(tool->core().snippet, 2000);
  auto result = run(*tool, "{}");
  EXPECT_NE(result.content.find(R"("returned":1,)"), std::string::npos);
  EXPECT_NE(result.content.find(R"("next_offset":1,)"), std::string::npos);
}

TEST_F(PaperReadTest, ReadDescriptionAndSchema) {
  auto tool = read_tool({"p1"});
  EXPECT_EQ(tool->Name(), "rag_read");
  EXPECT_TRUE(tool->Description().starts_with("从勾选论文的 offset 起连续读取正文"));
  auto schema = runtime::parse_ordered_json(tool->Parameters());
  ASSERT_TRUE(schema);
  EXPECT_EQ(runtime::to_api_json(*schema), tool->Parameters());
  // Both parameters are optional, so no "required" list is present.
  EXPECT_FALSE(schema->contains("required"));
  EXPECT_EQ((*schema)["properties"]["offset"]["minimum"], 0);
}

}  // namespace
}  // namespace quillary::tool::builtin
