/*
 * Tests the model-backed metadata helpers: turning model answers into an Extraction, merging model
 * and rule results, the single-request extraction call, year detection in text, first-author
 * splitting, year-answer parsing and the year lookup that searches the web and then asks the
 * model. The ScriptedProvider serves queued answers in order and records every request, so tests
 * check both the prompt that was sent and how refusals and mid-stream errors are reported.
 * CountingSearcher replays canned search results and records each query, and a fake clock records
 * the waits between search retries.
 */
#include "rag/metadata/llm.h"

#include <gtest/gtest.h>

#include "rag/metadata/year.h"
#include "runtime/clock.h"
#include "scripted_provider/scripted_provider.h"

namespace quillary::rag::metadata {
namespace {

using Strings = std::vector<std::string>;

// The cases expect parseLLMJSON to strip code fences, bold markers and chatter around the object,
// and to ignore non-string values (authors 7, keyword 3). It should drop keywords such as "x",
// "of" and "the", and recover titles that contain unescaped inner quotes. In "newline after comma"
// the recovered title swallows the text of the next field, yet authors still comes out as "C".
TEST(ParseAnswerTest, FencedChattyAndBrokenAnswers) {
  struct Case {
    std::string name, answer, title, authors;
    Strings keywords;
  } cases[] = {
      {"fenced", "```json\n{\"title\": \" **Deep Nets** \", \"authors\": \"A, B\", \"keywords\": [\"x\", \"Deep learning\", \"**GAN**\", \"of\", 3]}\n```",
       "Deep Nets", "A, B", {"Deep learning", "GAN"}},
      {"chatty", "Sure! Here it is: {\"title\": \"T\", \"authors\": 7} Hope that helps.", "T", "", {}},
      {"broken", "{\"title\":\"The \"Best\" Paper\", \"authors\":\"Ann\"}", "The \"Best\" Paper", "Ann", {}},
      {"broken keywords", "{\"title\":\"A\"B\",\"keywords\":[\"**one**\", \"two\", \"x\", \"the\"]}", "A\"B", "", {"one", "two"}},
      {"newline after comma", "{\"title\":\"A\"B\",\n\"authors\":\"C\"}", "A\"B\",\n\"authors\":\"C", "C", {}},
      {"no object", "I could not find anything.", "", "", {}},
      {"reversed braces", "} nothing {", "", "", {}},
  };
  for (const auto& c : cases) {
    Extraction e = parseLLMJSON(c.answer);
    // Each expectation streams the case name, so a failure shows which answer broke.
    EXPECT_EQ(e.Title, c.title) << c.name;
    EXPECT_EQ(e.Authors, c.authors) << c.name;
    EXPECT_EQ(e.Keywords, c.keywords) << c.name;
  }
}

// Merge takes a model field only where it is non-empty, so an empty model Extraction returns the
// rule extraction unchanged, including its 0.6 confidence. Once one model field is present,
// confidence becomes 0.85, while Lang and Year still come from the rule.
TEST(MergeTest, ModelFieldsWinOnlyWhenNonEmpty) {
  Extraction rule{"RT", "RA", "RAbs", {"rk"}, "zh", 2001, 0.6};
  Extraction none = Merge(Extraction{}, rule);
  EXPECT_EQ(none, rule);
  Extraction onlyKeywords = Merge(Extraction{.Keywords = {"mk"}}, rule);
  EXPECT_EQ(onlyKeywords.Title, "RT");
  EXPECT_EQ(onlyKeywords.Keywords, Strings{"mk"});
  EXPECT_DOUBLE_EQ(onlyKeywords.Confidence, 0.85);
  EXPECT_EQ(onlyKeywords.Lang, "zh");
  EXPECT_EQ(onlyKeywords.Year, 2001);
}

// The answer arrives as two content pieces that split a Chinese word, and the test expects them to
// be joined before parsing. Exactly one request is expected. It should have a non-empty system
// message, a user message that puts a fixed Chinese label before the front-matter text, and no
// model name.
TEST(ExtractWithLLMTest, SendsPromptAndReadsAnswer) {
  auto p = std::make_shared<testsupport::ScriptedProvider>();
  p->enqueue(testsupport::ScriptedAnswer().content("{\"title\": \"机器").content("学习\"}"));
  ProviderAdapter caller(p);
  auto e = ExtractWithLLM(runtime::Context(), "zh", "封面文本", &caller);
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->Title, "机器学习");
  // The language argument is copied onto the result, even though the answer carries no language.
  EXPECT_EQ(e->Lang, "zh");
  auto reqs = p->requests();
  ASSERT_EQ(reqs.size(), 1u);
  ASSERT_EQ(reqs[0].messages.size(), 2u);
  EXPECT_EQ(reqs[0].messages[0].role, "system");
  EXPECT_FALSE(reqs[0].messages[0].content.empty());
  EXPECT_EQ(reqs[0].messages[1].content, "论文前置部分文本(封面/目录/摘要):\n封面文本");
  EXPECT_TRUE(reqs[0].model.empty());
}

// Answers are used in queue order: the first call meets a refusal before any stream, and the
// second meets an error after a complete object has already arrived. They get different prefixes
// ("llm stream" and "llm"). The content received before the error is not returned.
TEST(ExtractWithLLMTest, Errors) {
  auto p = std::make_shared<testsupport::ScriptedProvider>();
  p->enqueue(testsupport::ScriptedAnswer{.refuse = runtime::Error("down")});
  p->enqueue(testsupport::ScriptedAnswer().content("{\"title\":\"x\"}").error(runtime::Error("cut")));
  ProviderAdapter caller(p);
  auto refused = ExtractWithLLM(runtime::Context(), "en", "t", &caller);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "metadata: llm stream: down");
  auto cut = ExtractWithLLM(runtime::Context(), "en", "t", &caller);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "metadata: llm: cut");
  // A null caller is not an error; it yields an empty Extraction.
  auto none = ExtractWithLLM(runtime::Context(), "en", "t", nullptr);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, Extraction{});
}

// With 2025 as the current year, years come from DOI segments such as ".2019.", a DOI registrant
// code such as 10.2000, arXiv YYMM ids, and Chinese issue markers. arXiv 2703 gives 1927, because
// 2027 would lie after 2025, and 9503 gives 1995. A year after the current one (2030) gives 0, and
// so does a bare four-digit number with no signal.
TEST(YearInTextTest, Signals) {
  struct Case {
    std::string text;
    int current, want;
  } cases[] = {
      {"doi 10.1016/j.xxx.2019.05.002", 2025, 2019},
      {"10.1000/abc.def and arXiv:2103.01234v2", 2025, 2021},
      {"10.2000/x registrant code counts", 2025, 2000},
      {"arXiv 2703.01234", 2025, 1927},
      {"arXiv 9503.01234", 2025, 1995},
      {"2018年第3期", 2025, 2018},
      {"2017. 5上", 2025, 2017},
      {"2016 年/ 4 月", 2025, 2016},
      {"2030年第3期", 2025, 0},
      {"no year here 1234", 2025, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractYearInText(c.text, c.current), c.want) << c.text;
}

// The expected splits: the first author ends at a comma, a space or a full-width semicolon, but
// not at an ASCII semicolon. A leading comma leaves the whole string, and a blank input gives "".
TEST(FirstAuthorTest, Cases) {
  EXPECT_EQ(firstAuthor("A; B, C"), "A; B");
  EXPECT_EQ(firstAuthor("张三 李四；王五"), "张三");
  EXPECT_EQ(firstAuthor(",Smith"), ",Smith");
  EXPECT_EQ(firstAuthor("  "), "");
}

// parseYearJSON should accept fenced JSON and numeric strings with spaces, and truncate fractions
// (2019.7 gives 2019). It should give 0 for null, non-digit strings, numbers far outside int
// range, and text with no JSON object.
TEST(YearAnswerTest, Cases) {
  EXPECT_EQ(parseYearJSON("```json\n{\"year\": 2020}\n```"), 2020);
  EXPECT_EQ(parseYearJSON("{\"year\": null}"), 0);
  EXPECT_EQ(parseYearJSON("{\"year\": \" 2020 \"}"), 2020);
  EXPECT_EQ(parseYearJSON("{\"year\": \"20x0\"}"), 0);
  EXPECT_EQ(parseYearJSON("{\"year\": 2019.7}"), 2019);
  EXPECT_EQ(parseYearJSON("{\"year\": 1e300}"), 0);
  EXPECT_EQ(parseYearJSON("year 2020"), 0);
}

// Search records each query and result count, then answers by call index; once the list runs out,
// the last answer repeats.
class CountingSearcher : public YearSearcher {
 public:
  std::vector<runtime::Result<std::string>> answers;
  // Mutable because Search is const.
  mutable std::vector<std::pair<std::string, int>> calls;
  runtime::Result<std::string> Search(const runtime::Context&, const std::string& query, int n) const override {
    calls.emplace_back(query, n);
    return answers.at(std::min(calls.size() - 1, answers.size() - 1));
  }
};

// The first search fails and the second succeeds, with one 2-second wait recorded between them.
// The query joins the title with the first author only ("Ann Lee" out of "Ann Lee, Bo") and asks
// for 5 results. The model prompt carries the full author string and the raw search text.
TEST(LookupYearTest, SearchesThenVerifiesWithModel) {
  auto searcher = std::make_shared<CountingSearcher>();
  searcher->answers = {runtime::fail("busy"), std::string("Deep Nets (2018) arXiv 1801.00001")};
  YearFiller filler{searcher, 0};
  auto p = std::make_shared<testsupport::ScriptedProvider>();
  p->enqueue(testsupport::ScriptedAnswer().content("{\"year\": 2018}"));
  ProviderAdapter caller(p);
  runtime::FakeClock clock;
  auto y = LookupYear(runtime::Context(), "Deep Nets", "Ann Lee, Bo", "en", &filler, &caller, clock);
  ASSERT_TRUE(y) << y.error().message();
  EXPECT_EQ(*y, 2018);
  ASSERT_EQ(searcher->calls.size(), 2u);
  EXPECT_EQ(searcher->calls[0], (std::pair<std::string, int>{"Deep Nets Ann Lee", 5}));
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>{std::chrono::seconds(2)});
  EXPECT_EQ(p->requests().at(0).messages.at(1).content,
            "Paper title: Deep Nets\nAuthors: Ann Lee, Bo\n\nWeb search results:\nDeep Nets (2018) arXiv 1801.00001");
}

// When every search fails, two searches are made and the error gets the "metadata: year search:"
// prefix, which isYearSearchError recognises.
TEST(LookupYearTest, FailuresAndSkips) {
  auto searcher = std::make_shared<CountingSearcher>();
  searcher->answers = {runtime::fail("exa down")};
  YearFiller filler{searcher, 3};
  auto p = std::make_shared<testsupport::ScriptedProvider>();
  ProviderAdapter caller(p);
  runtime::FakeClock clock;
  auto failed = LookupYear(runtime::Context(), "T", "", "en", &filler, &caller, clock);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "metadata: year search: exa down");
  EXPECT_TRUE(isYearSearchError(failed.error()));
  EXPECT_EQ(searcher->calls.size(), 2u);

  searcher->calls.clear();
  // A blank title, a null filler and a null caller each return 0 without any search.
  for (auto [title, f, c] : {std::tuple{"  ", &filler, &caller}, std::tuple{"T", static_cast<YearFiller*>(nullptr), &caller},
                             std::tuple{"T", &filler, static_cast<ProviderAdapter*>(nullptr)}}) {
    auto y = LookupYear(runtime::Context(), title, "", "en", f, c, clock);
    ASSERT_TRUE(y);
    EXPECT_EQ(*y, 0);
  }
  EXPECT_TRUE(searcher->calls.empty());

  // The first queued answer (2999, a future year) is turned into 0. The refusal then surfaces
  // wrapped in both the year-llm and llm-stream prefixes.
  searcher->answers = {std::string("results")};
  p->enqueue(testsupport::ScriptedAnswer().content("{\"year\": 2999}"));
  p->enqueue(testsupport::ScriptedAnswer{.refuse = runtime::Error("model off")});
  auto future = LookupYear(runtime::Context(), "T", "", "en", &filler, &caller, clock);
  ASSERT_TRUE(future);
  EXPECT_EQ(*future, 0);
  auto llmFailed = LookupYear(runtime::Context(), "T", "", "en", &filler, &caller, clock);
  ASSERT_FALSE(llmFailed);
  EXPECT_EQ(llmFailed.error().message(), "metadata: year llm: metadata: llm stream: model off");

  // Even with a failing search, a context cancelled beforehand is reported with the canceled code
  // rather than as a search error.
  runtime::Context cancelled;
  cancelled.cancel();
  searcher->answers = {runtime::fail("x")};
  auto stopped = LookupYear(cancelled, "T", "", "en", &filler, &caller, clock);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(runtime::kCanceledCode));
}

}  // namespace
}  // namespace quillary::rag::metadata
