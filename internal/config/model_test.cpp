/*
 * Tests the capability table, the effort snapshot and the resolution rules on Config, using small
 * hand-built channel lists. LogCapture swaps the process logger for a capturing sink for the life
 * of one test, so the window fallback's warning can be counted and inspected. Table-driven cases
 * use SCOPED_TRACE so a failure names its model id or case.
 */
#include <set>

#include <gtest/gtest.h>

#include "config/model.h"
#include "runtime/log.h"

namespace quillary::config {
namespace {

using Levels = std::vector<std::string>;

// Every test channel carries the same base URL and the key "sk-x", which the warning test checks
// never reaches the log.
ChannelConfig channel(std::string name, std::vector<ChannelModelConfig> models) {
  return ChannelConfig{.name = std::move(name), .base_url = "https://api.test", .api_key = "sk-x", .models = std::move(models)};
}

// Captures the process logger's lines for one test.
class LogCapture {
 public:
  // Saves the current logger and installs one that writes to sink_. The destructor puts the saved
  // logger back, so later tests see the normal one even if this test fails.
  LogCapture() : saved_(runtime::logger()), sink_(std::make_shared<runtime::CaptureSink>()) {
    runtime::set_logger(runtime::Logger(sink_));
  }
  ~LogCapture() { runtime::set_logger(saved_); }
  std::vector<std::string> lines() const { return sink_->lines(); }

 private:
  runtime::Logger saved_;
  std::shared_ptr<runtime::CaptureSink> sink_;
};

// A nullopt want means no family row may match that id. Ids are matched case-insensitively from
// their first character.
TEST(LookupCapability, FamilyRowsInOrder) {
  struct Case {
    const char* id;
    std::optional<Capability> want;
  } cases[] = {
      {"o3-pro", Capability{200000, true}},
      {"O4-MINI", Capability{200000, true}},
      {"o1", Capability{200000, true}},
      {"o1-preview", Capability{200000, true}},
      {"o3-mini-high", std::nullopt},  // row 1 ends after the suffix
      {"o2", std::nullopt},
      {"gpt-5.2-codex", Capability{400000, true}},
      {"gpt-4.1-mini", Capability{1047576, false}},
      {"gpt-4o-mini", Capability{128000, false}},
      {"gpt-4-turbo-preview", Capability{128000, false}},
      {"gpt-4", Capability{8192, false}},
      {"gpt-4-0613", std::nullopt},
      {"gpt-3.5-turbo", Capability{16385, false}},
      {"gpt-3x5", std::nullopt},  // the dot is literal
      {"Gemini-2.5-Pro", Capability{1048576, false}},
      {"claude-sonnet-4-5", Capability{200000, false}},
      {"deepseek-v4-pro", Capability{1000000, false}},
      {"deepseek-ai/deepseek-v4-pro", Capability{1000000, false}},
      {"deepseek-chat", Capability{128000, false}},
      {"qwen3-32b", Capability{131072, false}},
      {"Qwen-Max", Capability{131072, false}},
      {"glm-4.5", Capability{200000, false}},
      {"glm-5", std::nullopt},
      {"mistral-large", std::nullopt},
      {"openai/gpt-5", std::nullopt},  // anchored at the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = LookupCapability(c.id);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->context_window, c.want->context_window);
      EXPECT_EQ(got->takes_effort, c.want->takes_effort);
    }
  }
}

// Each known id maps to its whole level list, and order matters because the vectors are compared
// whole.
TEST(LookupSnapshotEfforts, KnownRows) {
  struct Case {
    const char* id;
    Levels want;
  } cases[] = {
      {"gpt-5", {"low", "medium", "high"}},
      {"gpt-5.2", {"none", "low", "medium", "high"}},
      {"gpt-5.6", {"low", "medium", "high", "xhigh", "max"}},
      {"o3-mini", {"low", "medium", "high"}},
      {"claude-code", {"none", "low", "medium", "high", "xhigh", "max"}},
      {"deepseek-chat", {"none", "low", "high"}},
      {"deepseek-ai/deepseek-v4-pro", {"high"}},
      {"qwen3-32b", {"none", "high"}},
      {"glm-4.5", {"none", "high"}},
      {"gemini-3-5-flash-lite", {"minimal", "low", "medium", "high"}},
      {"kimi-k2-thinking", {"high"}},
      {"qwen/qwen3.6-27b", {"none", "default"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto got = LookupSnapshotEfforts(c.id);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.want);
  }
}

// The lookup tries the lower-cased id, then only the part after the last slash. "Vendor/GPT-5.2"
// hits through "gpt-5.2", "gpt-5/" leaves an empty last part, and the empty id finds nothing.
TEST(LookupSnapshotEfforts, LowerCasesAndFallsBackToFinalSegmentOnly) {
  EXPECT_EQ(LookupSnapshotEfforts("Vendor/GPT-5.2"), (Levels{"none", "low", "medium", "high"}));
  EXPECT_EQ(LookupSnapshotEfforts("vendor/gpt-5"), (Levels{"low", "medium", "high"}));
  EXPECT_EQ(LookupSnapshotEfforts("ACCOUNTS/FIREWORKS/MODELS/GLM-5P3"), (Levels{"none", "high"}));
  // "qwen/qwen3.6-27b" is known, but only the whole id and its last segment are tried.
  EXPECT_FALSE(LookupSnapshotEfforts("proxy/qwen/qwen3.6-27b").has_value());
  EXPECT_FALSE(LookupSnapshotEfforts("gpt-5/").has_value());
  EXPECT_FALSE(LookupSnapshotEfforts("mistral-large").has_value());
  EXPECT_FALSE(LookupSnapshotEfforts("").has_value());
}

// The table is hand-kept data: catch a duplicate, an upper-case id or a bad list number.
TEST(LookupSnapshotEfforts, DataIsWellFormed) {
  const std::set<std::string_view> vocabulary = {"none", "minimal", "low", "medium", "high", "xhigh", "max", "default"};
  auto lists = SnapshotEffortLists();
  // The snapshot must hold exactly 50 effort lists. Each must be non-empty, use only the fixed
  // vocabulary and differ from every other list.
  ASSERT_EQ(lists.size(), 50u);
  std::set<std::vector<std::string_view>> distinct;
  for (auto list : lists) {
    ASSERT_FALSE(list.empty());
    for (std::string_view level : list) EXPECT_TRUE(vocabulary.contains(level)) << level;
    EXPECT_TRUE(distinct.emplace(list.begin(), list.end()).second);
  }
  std::set<std::string_view> ids;
  for (const SnapshotRow& row : SnapshotRows()) {
    EXPECT_TRUE(ids.insert(row.id).second) << "duplicate " << row.id;
    for (char c : row.id) EXPECT_FALSE(c >= 'A' && c <= 'Z') << row.id;
    // row.list indexes into the lists, so it must be below their count.
    EXPECT_LT(row.list, lists.size()) << row.id;
  }
}

// The cases walk EntryEfforts' precedence. gpt-5 hits the snapshot, while acme-1 hits nothing and
// gets the default list only when effort is true.
TEST(EntryEfforts, Precedence) {
  struct Case {
    const char* name;
    ChannelModelConfig entry;
    Levels want;
  } cases[] = {
      {"snapshot before default list", {.id = "gpt-5"}, {"low", "medium", "high"}},
      {"declared list first", {.id = "gpt-5", .efforts = {"high"}, .discovered_efforts = {"low"}}, {"high"}},
      {"discovered when none declared", {.id = "gpt-5", .discovered_efforts = {"max"}}, {"max"}},
      {"unknown id, effort true", {.id = "acme-1", .effort = true}, {"low", "high", "max"}},
      {"unknown id, effort absent", {.id = "acme-1"}, {}},
      {"effort false beats lists", {.id = "gpt-5", .effort = false, .efforts = {"low"}}, {}},
      {"family takes effort", {.id = "o1-preview"}, {"low", "high", "max"}},
      {"family without effort", {.id = "gpt-4o"}, {}},
      {"map plays no part", {.id = "acme-1", .effort_map = {{"low", "x"}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EntryEfforts(c.entry), c.want);
  }
}

// Two channels share "gpt-4o", so an unnamed lookup of it is ambiguous; "only-a" exists in channel
// a alone.
TEST(ResolveModel, ChannelAndModelRules) {
  Config cfg;
  cfg.llm.context_window = 32000;
  cfg.llm.channels = {channel("a", {{.id = "gpt-4o", .context_window = 1000}, {.id = "only-a"}}),
                      channel("b", {{.id = "gpt-4o", .context_window = 2000}})};

  auto ambiguous = cfg.ResolveModel("", "gpt-4o");
  ASSERT_FALSE(ambiguous.has_value());
  EXPECT_EQ(ambiguous.error().message(), "模型 \"gpt-4o\" 在多个渠道下存在,请求须带 channel 消歧");

  auto named = cfg.ResolveModel("b", "gpt-4o");
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->channel, cfg.llm.channels[1]);
  EXPECT_EQ(named->entry.context_window, 2000);
  EXPECT_EQ(named->context_window, 2000);

  auto unique = cfg.ResolveModel("", "only-a");
  ASSERT_TRUE(unique.has_value());
  EXPECT_EQ(unique->channel.name, "a");

  // Channel and model names are compared case-sensitively, so "A" and "GPT-4O" both fail.
  struct Case {
    const char* channel;
    const char* model;
    const char* want;
  } errors[] = {
      {"A", "gpt-4o", "channel \"A\" 不存在"},
      {"a", "GPT-4O", "channel \"a\" 下无模型 \"GPT-4O\""},
      {"", "missing", "任何渠道下都无模型 \"missing\""},
  };
  for (const auto& c : errors) {
    auto r = cfg.ResolveModel(c.channel, c.model);
    ASSERT_FALSE(r.has_value()) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }

  // The channel list given wins over the record's own.
  auto other = cfg.ResolveModelIn({channel("x", {{.id = "gpt-4o"}})}, "", "gpt-4o");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->channel.name, "x");
  // This entry declares no window, and 128000 is not the global 32000, so the value came from the
  // family table.
  EXPECT_EQ(other->context_window, 128000);
}

TEST(ResolveModel, WindowFallsBackThroughFamilyThenGlobalWithWarning) {
  Config cfg;
  cfg.llm.context_window = 32000;
  cfg.llm.channels = {channel("a", {{.id = "o3-pro"}, {.id = "mistral-large"}, {.id = "gpt-5", .context_window = 7}})};

  LogCapture log;
  auto family = cfg.ResolveModel("", "o3-pro");
  ASSERT_TRUE(family.has_value());
  EXPECT_EQ(family->context_window, 200000);
  // The window comes from the family row, but the efforts come from the snapshot, which
  // EntryEfforts prefers over the family default.
  EXPECT_EQ(family->efforts, (Levels{"low", "medium", "high"}));
  auto declared = cfg.ResolveModel("a", "gpt-5");
  ASSERT_TRUE(declared.has_value());
  EXPECT_EQ(declared->context_window, 7);
  // Declared and family windows log nothing.
  EXPECT_TRUE(log.lines().empty());

  auto global = cfg.ResolveModel("", "mistral-large");
  ASSERT_TRUE(global.has_value());
  EXPECT_EQ(global->context_window, 32000);
  EXPECT_TRUE(global->efforts.empty());
  auto lines = log.lines();
  // Exactly one warning is expected, with the model, channel and fallback fields and without the
  // channel's key.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("level=WARN"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("模型窗口未声明,回退全局 llm.context_window"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("model=mistral-large"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("channel=a"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("fallback=32000"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("sk-x"), std::string::npos);

  // No window anywhere: zero, and nothing to warn about.
  cfg.llm.context_window = 0;
  // With the global also zero, the window stays 0 and the log still holds one line.
  auto none = cfg.ResolveModel("", "mistral-large");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->context_window, 0);
  EXPECT_EQ(log.lines().size(), 1u);
}

// Only names, base URLs and model ids are checked, so an empty api_key and repeated ids within one
// channel both pass.
TEST(ValidateChannels, EmptyListAndUncheckedKeysPass) {
  EXPECT_TRUE(ValidateChannels({}).has_value());
  // Empty key and duplicate ids within a channel are allowed.
  ChannelConfig ch{.name = "a", .base_url = "u", .models = {{.id = "m"}, {.id = "m"}}};
  EXPECT_TRUE(ValidateChannels({ch}).has_value());
}

// An entry map value wins, and an empty one ("max") falls through to the settings' "high". An
// empty setting ("high"), or a level the settings leave unset ("medium", "xhigh"), returns the
// level itself.
TEST(EffortValueFor, EntryMapThenSettingsThenLevel) {
  Config cfg;
  cfg.llm.effort = {.low = "l-val", .high = "", .max = "high"};
  ChannelModelConfig plain{.id = "m"};
  ChannelModelConfig mapped{.id = "m", .effort_map = {{"low", "entry-low"}, {"max", ""}}};
  struct Case {
    const ChannelModelConfig* entry;
    const char* level;
    const char* want;
  } cases[] = {
      {&plain, "medium", "medium"},  {&plain, "max", "high"},      {&plain, "low", "l-val"},
      {&plain, "high", "high"},      {&mapped, "low", "entry-low"}, {&mapped, "max", "high"},
      {&plain, "xhigh", "xhigh"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cfg.EffortValueFor(*c.entry, c.level), c.want) << c.level;
  }
}

}  // namespace
}  // namespace quillary::config
