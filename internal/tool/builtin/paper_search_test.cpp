/*
 * Tests for rag_search through the real client against the fake retrieval service. They cover the
 * exact result text and the request sent, and numbering that survives repeated searches. They also
 * cover the per-turn source limit, the rerank relevance gate, the truncation boundary, error
 * results, and the warm-up timeout text.
 */
#include "tool/builtin/paper_search.h"

#include "runtime/json.h"
#include "tool/builtin/test_fixture.h"

namespace quillary::tool::builtin {
namespace {

using namespace std::string_literals;

const std::string kRules(kCitationRules);

TEST_F(PaperToolTest, SearchNumbersPassagesAndWritesTheResult) {
  (*names)["p1"] = "Deep Nets (2020)";
  // The content is 12 characters against a 10-character snippet, so it is cut to 10 plus "…". Its
  // table_suspect flag adds "·表存疑" to the tag.
  auto table = hit("p2:4", "p2", "表格数据很多很多很多很多", 3, 0.4);
  table.quality_flags = {"table_suspect"};
  table.bbox = {1, 2, 3, 4};
  service.set_search_results({hit("p1:0", "p1", "alpha beta", 2, 0.8), table});
  // The second argument is the snippet length, 10 here.
  auto tool = search_tool({"p1", "p2"}, 10);

  // Spaces around the query do not make it blank and are kept in the request.
  auto result = run(*tool, R"({"query":"  nets  "})");
  EXPECT_FALSE(result.is_error);
  EXPECT_TRUE(result.images.empty());
  // p2 has no display name, so its passage line shows "论文" but the cite map shows an empty name,
  // leaving "[2] " with a trailing space.
  EXPECT_EQ(result.content,
            "本次检索:命中 2 篇论文、2 个片段\n\n"
            "[1] Deep Nets (2020)\nalpha beta\n\n"
            "[2] 论文·表存疑\n表格数据很多很多很多…\n"
            "(片段超长已截断;被截部分可能含前提或表格数据,需完整内容用 rag_read 翻页读取)\n\n"
            "本轮已收录的引用编号(正文只能引用其中之一): [1] Deep Nets (2020) [2] \n" +
                kRules);

  // The service got the query untrimmed, with the selected papers and top-k.
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(service.requests()[0].body, R"({"query":"  nets  ","paper_ids":["p1","p2"],"top_k":10})");

  auto sources = collector->Sources();
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[1].chunk_id, "p2:4");
  EXPECT_EQ(sources[1].paper_id, "p2");
  EXPECT_EQ(sources[1].page, 3);
  EXPECT_EQ(sources[1].bbox, (std::vector<double>{1, 2, 3, 4}));
  // rerank_score is copied from the hit, and score is the fixture's fixed 0.5. The tool leaves
  // paper_title and level empty.
  EXPECT_EQ(sources[1].rerank_score, 0.4);
  EXPECT_EQ(sources[1].score, 0.5);
  EXPECT_EQ(sources[1].cite_index, 2);
  EXPECT_EQ(sources[1].snippet, "表格数据很多很多很多…");
  EXPECT_EQ(sources[1].content, "表格数据很多很多很多很多");
  EXPECT_EQ(sources[1].paper_title, "");
  EXPECT_EQ(sources[1].level, "");
}

TEST_F(PaperToolTest, SearchOfPassagesNumberedBeforeListsTheEarlierNumbers) {
  service.set_search_results({hit("p1:0", "p1", "a"), hit("p1:1", "p1", "b")});
  auto tool = search_tool({"p1"});
  // The first search numbers p1:0 and p1:1 as [1] and [2].
  ASSERT_FALSE(run(*tool, R"({"query":"q"})").is_error);
  auto again = run(*tool, R"({"query":"q"})");
  EXPECT_FALSE(again.is_error);
  // Both hits are duplicates now, so no passage is listed, yet the cite map still shows [1] and
  // [2].
  EXPECT_EQ(again.content,
            "本次检索:命中 1 篇论文、2 个片段(2 个重复或超出本轮出处上限的片段不再编号,无需重复检索)\n\n"
            "本轮已收录的引用编号(正文只能引用其中之一): [1]  [2] \n" +
                kRules);
  EXPECT_EQ(collector->Sources().size(), 2u);
}

TEST_F(PaperToolTest, SearchAtTheTurnLimitNumbersNothing) {
  // Fifteen earlier sources fill the turn up to the limit of 15 used below.
  std::vector<rag::sources::Source> earlier(15);
  for (int i = 0; i < 15; ++i) earlier[i].chunk_id = "old:" + std::to_string(i);
  collector->AppendFragment(earlier, 15);
  service.set_search_results({hit("p1:0", "p1", "a"), hit("p1:1", "p1", "b"), hit("p1:2", "p1", "c")});
  // max_sources is 15 and the collector already holds 15, so all 3 hits are refused and the count
  // stays at 15.
  auto result = run(*search_tool({"p1"}, 0, 15), R"({"query":"q"})");
  EXPECT_TRUE(result.content.starts_with(
      "本次检索:命中 1 篇论文、3 个片段(3 个重复或超出本轮出处上限的片段不再编号,无需重复检索)\n\n本轮已收录"))
      << result.content;
  EXPECT_EQ(collector->Sources().size(), 15u);
}

TEST_F(PaperToolTest, RelevanceGate) {
  const std::string not_relevant =
      "未检索到与问题足够相关的正文片段。请换一组关键词再检索一次;若仍未命中,如实告知用户当前勾选论文未覆盖该问题,不要基于猜测作答。";
  struct Case {
    std::vector<rag::Result> results;
    bool passes;
  } cases[] = {
      {{hit("a", "p1", "x", 1, 0.05), hit("b", "p1", "y", 1, 0.1)}, true},  // highest equals the gate
      {{hit("a", "p1", "x", 1, 0.09), hit("b", "p1", "y")}, false},
      {{hit("a", "p1", "x"), hit("b", "p1", "y")}, true},  // no rerank scores: no gate
  };
  for (const auto& c : cases) {
    // Each case reuses chunk ids "a" and "b". Without the reset, later cases would see them as
    // duplicates and number nothing.
    collector->Reset();
    service.set_search_results(c.results);
    // Gate 0.1, with default snippet and no source limit.
    auto result = run(*search_tool({"p1"}, 0, 0, 0.1), R"({"query":"q"})");
    EXPECT_FALSE(result.is_error);
    if (c.passes) {
      EXPECT_TRUE(result.content.starts_with("本次检索")) << result.content;
      EXPECT_EQ(collector->Sources().size(), 2u);
    } else {
      EXPECT_EQ(result.content, not_relevant);
      EXPECT_TRUE(collector->Sources().empty());
    }
  }
}

TEST_F(PaperToolTest, SnippetOfExactlyTheLimitIsWhole) {
  // Snippet limit 5: a five-character passage stays whole, and a six-character one is cut to five
  // plus "…".
  service.set_search_results({hit("a", "p1", "一二三四五"), hit("b", "p1", "一二三四五六")});
  auto result = run(*search_tool({"p1"}, 5), R"({"query":"q"})");
  EXPECT_NE(result.content.find("[1] 论文\n一二三四五\n\n[2] 论文\n一二三四五…\n(片段超长已截断"), std::string::npos)
      << result.content;
  EXPECT_EQ(result.content.find("已截断"), result.content.rfind("已截断")) << "one truncation note";
}

TEST_F(PaperToolTest, SearchFailuresAreErrorResults) {
  // Empty search results make the last case a non-error "no passages" text.
  service.set_search_results({});
  struct Case {
    std::vector<std::string> papers;
    std::string args;
    std::string want;
    bool is_error;
  } cases[] = {
      {{"p1"}, R"({"query":" \t\n"})", "query 为空", true},
      {{"p1"}, R"({})", "query 为空", true},
      {{}, R"({"query":"q"})", "未选择论文。请先在论文库勾选要提问的论文后再提问。", true},
      {{"p1"}, R"({"query":"q"})", "未检索到相关论文段落。", false},
  };
  for (const auto& c : cases) {
    auto result = run(*search_tool(c.papers), c.args);
    EXPECT_EQ(result.content, c.want) << c.args;
    EXPECT_EQ(result.is_error, c.is_error) << c.args;
  }
  for (std::string args : {"{", R"({"query":5})", "[]"}) {
    auto result = run(*search_tool({"p1"}), args);
    EXPECT_TRUE(result.is_error);
    EXPECT_TRUE(result.content.starts_with("invalid args: ")) << result.content;
  }

  // The next request to /search gets status 422, and the error text carries the target and status.
  service.fail_next(1, 422, "/search");
  auto failed = run(*search_tool({"p1"}), R"({"query":"q"})");
  EXPECT_TRUE(failed.is_error);
  EXPECT_EQ(failed.content, "检索失败: rag: /search 422 Unprocessable Entity");
  EXPECT_TRUE(collector->Sources().empty());
}

TEST_F(PaperToolTest, SearchAfterTheWarmWaitTimedOut) {
  int grace = 0;
  rag::ClientHooks hooks;
  // grace_active is true only on its first call. With the service stopped, the client's failure is
  // one is_warm_wait_timeout recognises.
  hooks.grace_active = [&] { return ++grace <= 1; };
  service.stop();
  rag::Client down(service.base_url(), std::make_shared<rag::HttpClient>(), hooks);
  down.set_clock(clock);
  down.set_logger(runtime::Logger(std::make_shared<runtime::CaptureSink>()));
  // Arguments are top-k 10, snippet 0, max sources 0 and gate 0.
  auto tool = NewPaperSearch(ClientRetriever(down), 10, {"p1"}, 0, 0, collector, 0, names);
  auto result = run(*tool, R"({"query":"q"})");
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(result.content, std::string(kRetrievalWarmTimeout));
}

TEST_F(PaperToolTest, SearchDescriptionAndSchema) {
  auto tool = search_tool({"p1"});
  EXPECT_EQ(tool->Name(), "rag_search");
  EXPECT_TRUE(tool->Description().starts_with("检索勾选论文的正文片段,返回带 [n] 角标的片段。"));
  EXPECT_TRUE(tool->Description().ends_with("材料足够即停,不为凑数重检。"));
  auto schema = runtime::parse_ordered_json(tool->Parameters());
  ASSERT_TRUE(schema);
  EXPECT_EQ(runtime::to_api_json(*schema), tool->Parameters()) << "compact, keys in order";
  // The schema's only required key is the query.
  EXPECT_EQ((*schema)["required"], runtime::OrderedJson::array({"query"}));
}

}  // namespace
}  // namespace quillary::tool::builtin
