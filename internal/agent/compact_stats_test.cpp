/*
 * Tests the compaction helpers (command parsing, option defaults, the choice of cut, the text sent
 * for summary, character-based truncation) and the context breakdown of computeContextStats with
 * its tool helpers. Each test builds small messages and compares exact results, so the expected
 * numbers depend on the token estimate, which counts 4 Latin characters as one token (40
 * characters are 10 tokens, 36000 are 9000).
 */
#include <gtest/gtest.h>

#include "agent/compact.h"
#include "agent/stats.h"
#include "session/tokens.h"

namespace quillary::agent {
namespace {

// Only role and content are set; every other field keeps its default, so serialisation and token
// counts see plain text messages.
provider::Message msg(std::string role, std::string content) {
  provider::Message m;
  m.role = std::move(role);
  m.content = std::move(content);
  return m;
}

// A focus is returned only for the bare command or the command plus a space: a longer word, a
// leading space or a tab after the command give no command at all, and the focus is trimmed on
// both sides.
TEST(ParseCompactCommand, OnlyTheCommandFollowedByASpace) {
  struct Case {
    const char* text;
    std::optional<std::string> focus;
  } cases[] = {
      {"/compact", ""},
      {"/compact   keep the tables  ", "keep the tables"},
      {"/compacted", std::nullopt},
      {" /compact", std::nullopt},
      {"/compact\tx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCompactCommand(c.text), c.focus) << c.text;
}

TEST(CompactOptions, TriggerAndKeepDefaults) {
  // Fields in order: window 100000, both ratios 0. With KeepRatio 0 the keep budget falls back to
  // half the window, 50000; a ratio of 1 gives the same fallback, while 0.3 gives 30000.
  CompactOptions o{100000, 0, 0, "m", 0};
  EXPECT_EQ(o.keepBudget(), 50000);
  o.KeepRatio = 1;
  EXPECT_EQ(o.keepBudget(), 50000);
  o.KeepRatio = 0.3;
  EXPECT_EQ(o.keepBudget(), 30000);
  EXPECT_DOUBLE_EQ(o.trigger(), 0.85);
  // A trigger ratio above 1 is used as given; only a ratio of 0 or below falls back to 0.85.
  o.TriggerRatio = 1.2;
  EXPECT_DOUBLE_EQ(o.trigger(), 1.2);
  // With no window every budget is 0.
  EXPECT_EQ(CompactOptions{}.keepBudget(), 0);
}

TEST(CompactCut, KeepsTheBudgetAndNeverStartsWithAToolResult) {
  // 40 characters of Latin text estimate as 10 tokens each.
  std::string ten(40, 'x');
  // Five messages of 10 tokens each. With a budget of 25 the kept tail would begin at the tool
  // result at index 3, so the cut moves back to index 1, the assistant message that made the
  // calls.
  std::vector<provider::Message> path = {msg("user", ten), msg("assistant", ten), msg("tool", ten), msg("tool", ten),
                                         msg("assistant", ten)};
  // The keep budget is reached inside the tool results: the cut moves back to the caller.
  EXPECT_EQ(compactCut(path, 25), 1u);
  // Budget 10 keeps only the last assistant message (cut 4); budget 1000 keeps everything (cut 0,
  // nothing to summarise).
  EXPECT_EQ(compactCut(path, 10), 4u);
  EXPECT_EQ(compactCut(path, 1000), 0u);
  EXPECT_EQ(compactCut({msg("user", ten)}, 1), 0u);  // a single message is never cut
}

TEST(SerializeForSummary, LabelsAndTruncation) {
  // 2500 characters: the serialised result keeps 2000 and the marker reports the other 500.
  std::string long_result(2500, 'r');
  provider::Message image_only = msg("user", "");
  image_only.images = {"a.png"};
  provider::Message calls = msg("assistant", "");
  calls.tool_calls = {{"1", "rag_search", "{}"}, {"2", "rag_read", "{}"}};
  provider::Message result = msg("tool", long_result);
  result.name = "rag_read";
  // The system message is left out; the image-only user message gets a placeholder, tool calls are
  // listed by name joined with "; ", and the tool result is labelled with its tool name. Each
  // entry ends with a blank line.
  std::string text = serializeForSummary({msg("system", "s"), image_only, calls, result});
  EXPECT_EQ(text, "[User]: [图片]\n\n[Assistant tool calls]: rag_search; rag_read\n\n[Tool result rag_read]: " +
                      std::string(2000, 'r') + "\n[... 500 更多字符已截断 ...]\n\n");
  // truncateRunes counts characters, not bytes: three CJK characters fit a limit of 3 unchanged,
  // and a limit of 2 keeps two and reports 1 dropped.
  EXPECT_EQ(truncateRunes("短文本", 3), "短文本");
  EXPECT_EQ(truncateRunes("短文本", 2), "短文\n[... 1 更多字符已截断 ...]");
}

TEST(ContextStats, OverheadAndPercentages) {
  std::vector<prompt::Section> sections = {{"system", "系统提示词", std::string(36000, 'x')}};  // 9000 tokens
  // Provider usage of 12000 prompt tokens against a 9000 estimate: the total is 12000, the gap of
  // 3000 becomes the overhead segment, and the section is 9000 of 12000, 75 percent.
  auto stats = computeContextStats({}, sections, {}, {}, provider::Usage{12000, 0, 0, 0}, 0);
  EXPECT_EQ(stats.total_tokens, 12000);
  ASSERT_EQ(stats.segments.size(), 2u);
  EXPECT_EQ(stats.segments[1].key, "overhead");
  EXPECT_EQ(stats.segments[1].tokens, 3000);
  EXPECT_DOUBLE_EQ(stats.segments[0].percent, 75.0);
  EXPECT_EQ(stats.context_window, 0);

  // No usage: the estimate is the total, no overhead; an estimate above the usage: no overhead.
  auto none = computeContextStats({}, sections, {}, {}, {}, 8000);
  EXPECT_EQ(none.total_tokens, 9000);
  EXPECT_EQ(none.segments.size(), 1u);
  EXPECT_EQ(none.context_window, 8000);
  // Usage 100 below the 9000 estimate: the total is 100 and no overhead is added, but percentages
  // are taken over the segments' own sum, so the one section shows 100 percent.
  auto above = computeContextStats({}, sections, {}, {}, provider::Usage{100, 0, 0, 0}, 0);
  EXPECT_EQ(above.total_tokens, 100);
  EXPECT_DOUBLE_EQ(above.segments[0].percent, 100.0);
}

TEST(ContextStats, ThirdsAndToolGroups) {
  provider::ToolDef mcp;
  mcp.function = {"mcp", "", "{}"};
  provider::ToolDef search;
  search.function = {"rag_search", "", "{}"};
  std::vector<provider::ToolDef> sys, ext;
  // Only the tool named "mcp" goes to the external group.
  splitToolsBySource({search, mcp}, sys, ext);
  ASSERT_EQ(sys.size(), 1u);
  ASSERT_EQ(ext.size(), 1u);
  EXPECT_EQ(ext[0].function.name, "mcp");
  EXPECT_EQ(toolDefTokens({}), 0);
  EXPECT_GT(toolDefTokens(sys), 0);

  std::vector<prompt::Section> sections = {{"a", "A", "xxxx"}, {"b", "B", "yyyy"}, {"c", "C", ""}};
  // Section "c" is empty and so has no segment, and the system message is not counted: three
  // segments of one token each are 33.3 percent each.
  auto stats = computeContextStats({msg("system", "ignored"), msg("user", "zzzz")}, sections, {}, {}, {}, 0);
  ASSERT_EQ(stats.segments.size(), 3u);
  EXPECT_EQ(stats.segments[2].key, "messages");
  for (const auto& seg : stats.segments) EXPECT_DOUBLE_EQ(seg.percent, 33.3);
}

}  // namespace
}  // namespace quillary::agent
