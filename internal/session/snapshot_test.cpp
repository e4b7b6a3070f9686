// The token estimate and the request built from the active path within a budget.
#include "session/test_helpers.h"
#include "session/tokens.h"

namespace quillary::session {
namespace {

using namespace testing;
using provider::Message;

// Non-ideograph characters count 4 per token and ideographs 1.5 per token; the total is truncated.
// For example, "中" is 1 / 1.5, which truncates to 0. The full-width punctuation case gives 1, so
// it counts four characters, not its UTF-8 bytes.
TEST(Tokens, Estimates) {
  struct Case {
    std::string text;
    std::int64_t want;
  } cases[] = {
      {"", 0},
      {"中文中文", 2},           // 4 / 1.5
      {"中", 0},
      {"中文", 1},
      {"hello world", 2},        // 11 / 4
      {"abc", 0},
      {"abcd", 1},
      {"，，，，", 1},           // full-width punctuation is not an ideograph
      {"\xff\xfe\xfd\xfc", 1},   // bytes that are not UTF-8 count one each
      {"中文中文abcd", 3},       // 2.67 + 1, truncated once
  };
  for (const auto& c : cases) EXPECT_EQ(estimateTokens(c.text), c.want) << c.text;

  // The call's name and arguments are estimated separately: "abcd" gives 1 and "12345678" gives 2,
  // for 3.
  Message call;
  call.tool_calls = {{"id", "abcd", "12345678"}};
  EXPECT_EQ(messageTokens(call), 3);
  call.thinking = std::string(400, 'x');  // not counted
  call.content = "abc";
  // Thinking adds nothing, and the content "abc" estimates to 0, so the total stays 3.
  EXPECT_EQ(messageTokens(call), 3);
}

struct SnapshotCase : ::testing::Test {
  std::vector<prompt::Section> sections;
  SessionEnv env;

  // sections and env are copied when make runs, so a test can change them between calls to make.
  std::unique_ptr<Session> make(std::vector<Message> messages, std::string leaf = "") {
    env.random = counting_random();
    return std::make_unique<Session>(SessionMeta{.id = "session-aaaaaaaaaaa", .active_leaf_id = leaf},
                                     std::move(messages), sections, env);
  }
};

// Each of these weighs exactly `tokens` (4 ASCII characters per token).
Message sized(std::string role, std::string id, std::string parent, int tokens) {
  // The content is `tokens` times 4 ASCII characters, so it estimates to exactly `tokens`.
  Message m = msg(std::move(role), std::string(static_cast<size_t>(tokens) * 4, 'x'), std::move(id), std::move(parent));
  m.kind = "msg";
  return m;
}

std::vector<std::string> roles_and_ids(const std::vector<Message>& out) {
  std::vector<std::string> r;
  for (const auto& m : out) r.push_back(m.role + ":" + m.id);
  return r;
}

using Strings = std::vector<std::string>;

TEST_F(SnapshotCase, BudgetKeepsTheNewestAndToolResultsWithTheirCall) {
  sections = {{"system", "系统提示词", std::string(40, 's')}, {"skills", "技能", std::string(40, 'k')}};
  // system text: 40 + "\n\n" + 40 = 82 characters = 20 tokens
  Message call = sized("assistant", "a1", "q1", 10);
  call.tool_calls = {{"c1", "rag_search", "{}"}, {"c2", "rag_search", "{}"}};  // + (2 + 0) per call
  auto s = make({sized("user", "q1", "", 10), call, sized("tool", "t1", "a1", 10), sized("tool", "t2", "t1", 10),
                 sized("assistant", "a2", "t2", 10)});

  // A budget of 0 means no limit: every message on the path is sent, with the system text first.
  EXPECT_EQ(roles_and_ids(s->Snapshot(0)),
            (Strings{"system:", "user:q1", "assistant:a1", "tool:t1", "tool:t2", "assistant:a2"}));
  // Only the third member of each section reaches the system text, joined by a blank line.
  EXPECT_EQ(s->Snapshot(0)[0].content, std::string(40, 's') + "\n\n" + std::string(40, 'k'));
  // 20 + a2 10 + t2 10 = 40 fits; t1 makes 50: the cut falls among the results, so their call
  // comes along past the budget.
  EXPECT_EQ(roles_and_ids(s->Snapshot(45)), (Strings{"system:", "assistant:a1", "tool:t1", "tool:t2", "assistant:a2"}));
  // 20 + a2 10 = 30 fits. Adding t2 makes 40, which exceeds 30, so the cut starts at a2; a2 is not
  // a tool result, so it is sent alone.
  EXPECT_EQ(roles_and_ids(s->Snapshot(30)), (Strings{"system:", "assistant:a2"}));
  // A system text over the budget still sends the newest message.
  EXPECT_EQ(roles_and_ids(s->Snapshot(5)), (Strings{"system:", "assistant:a2"}));
  EXPECT_EQ(s->Messages().size(), 5u);  // nothing changed
}

// With a budget of 1, t is kept as the newest message. Because t is a tool result, the start moves
// back one to its call a, and q is dropped. No sections means no system message.
TEST_F(SnapshotCase, NewestToolResultPullsInItsCall) {
  auto s = make({sized("user", "q", "", 10), sized("assistant", "a", "q", 10), sized("tool", "t", "a", 10)});
  EXPECT_EQ(roles_and_ids(s->Snapshot(1)), (Strings{"assistant:a", "tool:t"}));
}

// An empty path still yields the system message when there is system text.
TEST_F(SnapshotCase, EmptySessions) {
  sections = {{"system", "系统提示词", "be brief"}};
  auto s = make({});
  EXPECT_EQ(roles_and_ids(s->Snapshot(0)), (Strings{"system:"}));
  sections.clear();
  // Without sections no system message is added, so the question comes first.
  EXPECT_TRUE(make({msg("user", "q", "q")})->Snapshot(0)[0].role == "user");
}

// The path is q1 a1 q2 a2 s q3. first_kept_id q2 keeps q2 and a2 from before the summary, followed
// by q3. The summary itself is sent as a user message without an id.
TEST_F(SnapshotCase, SummaryStandsInForWhatItCovers) {
  Message summary = sized("", "s", "a2", 1);
  summary.kind = "summary";
  summary.content = "earlier";
  summary.first_kept_id = "q2";
  auto s = make({sized("user", "q1", "", 1), sized("assistant", "a1", "q1", 1), sized("user", "q2", "a1", 1),
                 sized("assistant", "a2", "q2", 1), summary, sized("user", "q3", "s", 1)});
  auto out = s->Snapshot(0);
  EXPECT_EQ(roles_and_ids(out), (Strings{"user:", "user:q2", "assistant:a2", "user:q3"}));
  EXPECT_EQ(out[0].content, "<compaction-summary>\n更早的对话已压缩为以下摘要:\nearlier\n</compaction-summary>");
  EXPECT_EQ(out[0].timestamp, summary.timestamp);
  EXPECT_TRUE(out[0].id.empty());

  // Without a usable first kept id only what follows the summary is sent.
  for (std::string kept : {"", "q3", "nowhere"}) {
    auto messages = s->Messages();
    messages[4].first_kept_id = kept;
    EXPECT_EQ(roles_and_ids(make(messages)->Snapshot(0)), (Strings{"user:", "user:q3"})) << kept;
  }
}

// Only the newest summary on the path, s2, is used. Its kept id q2 brings in q2, and a3 follows.
TEST_F(SnapshotCase, OnlyTheLaterOfTwoSummariesCounts) {
  Message first = sized("", "s1", "a1", 1);
  first.kind = "summary";
  Message second = sized("", "s2", "q2", 1);
  second.kind = "summary";
  second.content = "second";
  second.first_kept_id = "q2";
  auto s = make({sized("user", "q1", "", 1), sized("assistant", "a1", "q1", 1), first, sized("user", "q2", "s1", 1),
                 second, sized("assistant", "a3", "s2", 1)});
  auto out = s->Snapshot(0);
  EXPECT_EQ(roles_and_ids(out), (Strings{"user:", "user:q2", "assistant:a3"}));
  EXPECT_NE(out[0].content.find("second"), std::string::npos);

  // The later summary reaching back past the earlier one brings it along as a plain message.
  auto messages = s->Messages();
  // Kept id a1 takes a1, s1 and q2 from before s2. s1 has an empty role, so it shows as ":s1".
  messages[4].first_kept_id = "a1";
  EXPECT_EQ(roles_and_ids(make(messages)->Snapshot(0)), (Strings{"user:", "assistant:a1", ":s1", "user:q2", "assistant:a3"}));
}

// No sections, so the fixed cost is the summary's 30. With budget 45, a makes 40 and q would make
// 50, so only a is sent. With budget 50, 50 is not over the limit, so q fits.
TEST_F(SnapshotCase, SummaryCountsAgainstTheBudget) {
  Message summary = sized("", "s", "", 30);
  summary.kind = "summary";
  auto s = make({summary, sized("user", "q", "s", 10), sized("assistant", "a", "q", 10)});
  EXPECT_EQ(roles_and_ids(s->Snapshot(45)), (Strings{"user:", "assistant:a"}));
  EXPECT_EQ(roles_and_ids(s->Snapshot(50)), (Strings{"user:", "user:q", "assistant:a"}));
}

// Only assistant messages with sources go through anchorify. The stored answer stays unchanged
// because Snapshot rewrites a copy.
TEST_F(SnapshotCase, PastAnswersWithSourcesAreAnchoredInTheRequestOnly) {
  env.anchorify = [](const std::string& text, const std::vector<rag::sources::Source>& sources) {
    return text + " <" + std::to_string(sources.size()) + " anchored>";
  };
  Message answer = msg("assistant", "see [1]", "a", "q");
  answer.sources = {rag::sources::Source{.chunk_id = "c", .paper_id = "p", .paper_title = "T", .cite_index = 1}};
  Message question = msg("user", "q [1]", "q");
  question.sources = answer.sources;  // only answers are rewritten
  auto s = make({question, answer});
  auto out = s->Snapshot(0);
  EXPECT_EQ(out[0].content, "q [1]");
  EXPECT_EQ(out[1].content, "see [1] <1 anchored>");
  EXPECT_EQ(s->Messages()[1].content, "see [1]");
}

// With no anchorify set, withDefaults uses the citation guard. [2] matches the source with
// cite_index 2 and becomes its title and page; [9] has no source and stays as written.
TEST_F(SnapshotCase, CitationAnchorsByDefault) {
  Message answer = msg("assistant", "see [2] and [9]", "a");
  answer.sources = {rag::sources::Source{.chunk_id = "c", .paper_id = "p", .paper_title = "Short", .page = 3,
                                         .cite_index = 2}};
  auto out = make({answer})->Snapshot(0);
  EXPECT_EQ(out[0].content, "see （Short·p3） and [9]");
}

// The zero and negative reports do not replace 1200.
TEST_F(SnapshotCase, PromptTokensKeepTheLastPositiveReport) {
  auto s = make({});
  EXPECT_EQ(s->PromptTokens(), 0);
  s->SetPromptTokens(1200);
  s->SetPromptTokens(0);
  s->SetPromptTokens(-5);
  EXPECT_EQ(s->PromptTokens(), 1200);
}

}  // namespace
}  // namespace quillary::session
